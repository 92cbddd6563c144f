// Matrices: `cols` header cells, then rows x cols data cells, row by row.
#include "kernel/matrix_store.h"

#include <cstdlib>
#include <cstring>

#include "kernel/value_ops.h"

namespace vyx::kernel {

// Largest matrix made: 2^26 cells (1.2 GB of records). A larger request fails cleanly instead
// of committing memory the machine may not have.
constexpr size_t kMaxCells = size_t{1} << 26;

// Returns null for a negative size, too many cells or failed memory. The new matrix has every cell
// nil.
MatrixData* matrix_create(VYX_State* owner, int32_t rows, int32_t cols) {
    if (rows < 0 || cols < 0) return nullptr;
    // The added row is the header: 2 rows by 3 columns need (2 + 1) * 3 = 9 cells. Widening before
    // the addition keeps the largest int32 row count from overflowing.
    size_t cells = (static_cast<size_t>(rows) + 1) * static_cast<size_t>(cols);
    if (cells > kMaxCells) return nullptr;
    auto* m = static_cast<MatrixData*>(std::calloc(1, sizeof(MatrixData)));
    if (!m) return nullptr;
    m->rows = rows;
    m->cols = cols;
    m->owner = owner;
    // Zero columns give zero cells, and malloc(0) may return null, which would look like a
    // failure; one cell is requested instead.
    m->cells = static_cast<TObject*>(std::malloc(sizeof(TObject) * (cells ? cells : 1)));
    if (!m->cells) {
        std::free(m);
        return nullptr;
    }
    // malloc leaves the cells undefined; nil makes them valid for release_content even if nobody
    // ever writes them.
    for (size_t i = 0; i < cells; ++i) vyx_init_nil(&m->cells[i]);
    return m;
}

// Frees at once without looking at extra_refs. The cell count and pointer are taken first, since m
// is freed before its cells are released.
void matrix_destroy(VYX_State* L, MatrixData* m) {
    if (!m) return;
    size_t cells = (static_cast<size_t>(m->rows) + 1) * static_cast<size_t>(m->cols);
    TObject* cell = m->cells;
    std::free(m);
    if (!cell) return;
    for (size_t i = 0; i < cells; ++i) release_content(L, &cell[i]);
    std::free(cell);
}

// Drops one hold and destroys the matrix only when vyx_hold_drop reports that no other remains.
void matrix_release(VYX_State* L, MatrixData* m) {
    if (!m) return;
    if (vyx_hold_drop(&m->extra_refs)) matrix_destroy(L, m);
}

MatrixData* matrix_clone(VYX_State* owner, const MatrixData* m) {
    MatrixData* copy = matrix_create(owner, m->rows, m->cols);
    if (!copy) return nullptr;
    size_t cells = (static_cast<size_t>(m->rows) + 1) * static_cast<size_t>(m->cols);
    // Covers the header cells as well as the data, as both lie in one array.
    for (size_t i = 0; i < cells; ++i) copy_into_fresh(owner, &copy->cells[i], &m->cells[i], true);
    return copy;
}

}  // namespace vyx::kernel

extern "C" {

VYX_API MatrixData* VYX_NewMatrix(VYX_State* L, int32_t rows, int32_t cols) {
    return vyx::kernel::matrix_create(L, rows, cols);
}

VYX_API TObject* VYX_Matrix_Get2(VYX_State*, const TObject* matrix, int32_t row, int32_t col) {
    if (vyx_type(matrix) != VT_MATRIX) return nullptr;
    auto* m = static_cast<MatrixData*>(vyx_payload_ptr(matrix));
    if (!m || !m->cells || row < 0 || col < 0 || row >= m->rows || col >= m->cols) return nullptr;
    // Skips the header row: with 3 columns, row 1, column 2 is cell (1 + 1) * 3 + 2 = 8. The
    // result points into the matrix and dies with it.
    return &m->cells[(static_cast<size_t>(row) + 1) * static_cast<size_t>(m->cols) +
                     static_cast<size_t>(col)];
}

VYX_API void VYX_FreeMatrix(VYX_State* L, MatrixData* m) { vyx::kernel::matrix_destroy(L, m); }

}  // extern "C"
