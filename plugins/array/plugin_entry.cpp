// The plug-in's only export: hands the host the function table, then registers the four array
// object types (bool, int, int64, double, in this order). No float type is registered.
#include "element_types.h"
#include "function_table.h"
#include "object_callbacks.h"
#include "vyx/host.h"

namespace vyx::array {
namespace {

template <class Tag>
void register_array_type() {
    const char* name = ElementTraits<Tag>::type_name;
    AnyManager* manager = VYX_NewAnyMan(name, &array_create<Tag>, &array_destroy<Tag>,
                                        &array_member<Tag>, &array_operator<Tag>, nullptr);
    VYX_RegisterAnyMan(name, manager);
}

}  // namespace
}  // namespace vyx::array

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void* /*user*/) {
    using namespace vyx::array;
    reg(ctx, kFunctionCount, kFunctionTable);
    register_array_type<XTBool>();
    register_array_type<XTInt>();
    register_array_type<XTInt64>();
    register_array_type<XTDouble>();
    return 1;
}
