// dbi_copy, dbi_copy_raw and dbi_meta are registered but not available in this build.
#include "common.h"
#include "functions.h"

namespace sqldb {

int dbi_copy(VYX_State* L, TObject*, int, TObject* result) {
    set_pair(L, result, -1, "dbi_copy is not available");
    return 1;
}
int dbi_copy_raw(VYX_State* L, TObject*, int, TObject* result) {
    set_pair(L, result, -1, "dbi_copy_raw is not available");
    return 1;
}

}  // namespace sqldb
