// Create and destroy callbacks of the array object types.
#include "array_value.h"
#include "object_callbacks.h"
#include "value/boundary.h"

namespace vyx::array {

template <class Tag>
void* array_create(VYX_State* L, TObject*, int) {
    return vyx::guarded_create(L, [] { return new ObjectOf<Tag>(); });
}

template <class Tag>
void array_destroy(VYX_State* L, void* object) {
    if (!object) return;
    // The void pointer carries no type, so Tag must be the one array_create allocated with;
    // deleting as another ObjectOf is undefined behaviour.
    vyx::guarded_destroy(L, [object] { delete static_cast<ObjectOf<Tag>*>(object); });
}

// The template bodies are visible only in this file, so an element type without a line below fails
// to link.
#define NDARRAY_INSTANTIATE_LIFETIME(TAG)                           \
    template void* array_create<TAG>(VYX_State*, TObject*, int); \
    template void array_destroy<TAG>(VYX_State*, void*);

NDARRAY_INSTANTIATE_LIFETIME(XTBool)
NDARRAY_INSTANTIATE_LIFETIME(XTInt)
NDARRAY_INSTANTIATE_LIFETIME(XTInt64)
NDARRAY_INSTANTIATE_LIFETIME(XTDouble)

}  // namespace vyx::array
