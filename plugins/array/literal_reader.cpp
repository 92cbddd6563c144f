// Array literals captured in a call, e.g. xarray(@double, @[[1, 2.5], [3, x]]).
//
// A list is a head cell (kind 106) followed by chain cells (kind 105); each cell holds an
// element in its first operand and the link to the next cell in its second. A list whose first
// element is a list is a list of rows, every one of which must be a list; any other list holds
// numbers: literals of any numeric kind or variables holding numbers, converted to the element
// type. Rows must agree in length and kind at every depth (NestedShape).
#include "array_readers.h"
#include "value/expr_evaluator.h"
#include "value/parse_tree.h"
#include "vyx/value.h"

namespace vyx::array {
namespace {

const ExprNode* next_cell(const ExprNode* cell) {
    return vyx::operand_node_of_kind(&cell->second, NK_CHAIN);
}

template <class T>
class LiteralWalk {
public:
    LiteralWalk(VYX_State* L, std::int32_t base, ArrayBuffer<T>& buffer)
        : leaf_{L, base}, buffer_(buffer) {}

    void walk(const ExprNode* head, std::size_t depth) {
        buffer_.shape.enter(depth);
        if (vyx::operand_node_of_kind(&head->first, NK_LIST)) {
            std::int32_t rows = 0;
            for (const ExprNode* cell = head; cell; cell = next_cell(cell)) {
                const ExprNode* row = vyx::operand_node_of_kind(&cell->first, NK_LIST);
                if (!row) throw_mixed_rows(depth);
                walk(row, depth + 1);
                ++rows;
            }
            buffer_.shape.finish(depth, rows, ListKind::rows);
            return;
        }
        std::int32_t count = 0;
        const bool empty_list = head->first.tag == OPND_NONE && !next_cell(head);
        if (!empty_list) {
            for (const ExprNode* cell = head; cell; cell = next_cell(cell)) {
                if (vyx::operand_node_of_kind(&cell->first, NK_LIST)) throw_mixed_rows(depth);
                store(&cell->first);
                ++count;
            }
        }
        buffer_.shape.finish(depth, count, count ? ListKind::numbers : ListKind::empty);
    }

private:
    void store(const ExprOperand* operand) {
        vyx::TypedValue value;
        vyx::evaluate_leaf(leaf_, value, operand);
        TObject record;
        vyx_init_nil(&record);
        record.ownership = VYX_BORROWED;
        switch (value.index()) {
            case vyx::kTypedInt32:
                record.type = VT_INT;
                vyx_set_payload_int64(&record, 0);
                vyx_set_payload_int(&record, std::get<std::int32_t>(value));
                break;
            case vyx::kTypedInt64:
                record.type = VT_INT64;
                vyx_set_payload_int64(&record, std::get<std::int64_t>(value));
                break;
            case vyx::kTypedDouble:
                record.type = VT_REAL;
                vyx_set_payload_real(&record, std::get<double>(value));
                break;
            case vyx::kTypedHostValue: {
                const TObject* host = std::get<TObject*>(value);
                if (!host || !VYX_NumberCheck(host)) throw_bad_element<T>();
                buffer_.elements.push_back(convert_number<T>(host));
                return;
            }
            case vyx::kTypedEmpty:
                // Nothing to read: a bool array takes false, other types refuse it.
                if constexpr (std::is_same_v<T, bool>) {
                    buffer_.elements.push_back(false);
                    return;
                }
                throw_bad_element<T>();
            default: throw_bad_element<T>();
        }
        buffer_.elements.push_back(convert_number<T>(&record));
    }

    vyx::LeafContext leaf_;
    ArrayBuffer<T>& buffer_;
};

}  // namespace

template <class T>
bool literal_to_buffer(VYX_State* L, const TObject* argument, ArrayBuffer<T>& buffer) {
    std::int32_t base = 0;
    const ExprNode* top = vyx::captured_top(argument, &base);
    if (!top) return false;
    const ExprNode* head = vyx::operand_node_of_kind(&top->first, NK_LIST);
    if (!head) return false;
    LiteralWalk<T>(L, base, buffer).walk(head, 0);
    return true;
}

template bool literal_to_buffer<bool>(VYX_State*, const TObject*, ArrayBuffer<bool>&);
template bool literal_to_buffer<std::int32_t>(VYX_State*, const TObject*,
                                              ArrayBuffer<std::int32_t>&);
template bool literal_to_buffer<std::int64_t>(VYX_State*, const TObject*,
                                              ArrayBuffer<std::int64_t>&);
template bool literal_to_buffer<double>(VYX_State*, const TObject*, ArrayBuffer<double>&);

}  // namespace vyx::array
