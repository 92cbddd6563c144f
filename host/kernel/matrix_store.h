// Matrices (type 17 payload).
#pragma once

#include "vyx/abi.h"

namespace vyx::kernel {

MatrixData* matrix_create(VYX_State* owner, int32_t rows, int32_t cols);
// Frees the matrix whatever its extra_refs; a holder that shares it calls matrix_release instead.
void matrix_destroy(VYX_State* L, MatrixData* m);
void matrix_release(VYX_State* L, MatrixData* m);
MatrixData* matrix_clone(VYX_State* owner, const MatrixData* m);

}  // namespace vyx::kernel
