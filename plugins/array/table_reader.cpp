// Host tables as array data: every element in the order of a selector over the whole table;
// nested tables are rows, every other element must be a number. Rows must agree in length and
// kind at every depth (NestedShape).
#include "array_readers.h"
#include "value/table_selector.h"
#include "vyx/value.h"

namespace vyx::array {
namespace {

template <class T>
void walk_table(Hash* table, std::size_t depth, ArrayBuffer<T>& buffer) {
    buffer.shape.enter(depth);
    vyx::TableSelector selector;
    const vyx::SelectorKeys all{};
    vyx::selector_parse(selector, table, &all);
    std::int32_t count = 0;
    ListKind kind = ListKind::empty;
    // Every element must be of the first element's kind: all rows or all numbers.
    const auto take = [&](ListKind k) {
        if (kind != ListKind::empty && kind != k) throw_mixed_rows(depth);
        kind = k;
    };
    while (auto step = vyx::selector_next(selector)) {
        HashNode* node = *step;
        if (!node) continue;
        ++count;
        const TObject* value = &node->value;
        if (vyx_type(value) == VT_TABLE) {
            auto* inner = static_cast<Hash*>(vyx_payload_ptr(value));
            if (!inner) throw_bad_element<T>();
            take(ListKind::rows);
            walk_table(inner, depth + 1, buffer);
        } else if (VYX_NumberCheck(value)) {
            take(ListKind::numbers);
            buffer.elements.push_back(convert_number<T>(value));
        } else {
            throw_bad_element<T>();
        }
    }
    buffer.shape.finish(depth, count, kind);
}

}  // namespace

template <class T>
void table_to_buffer(VYX_State*, Hash* table, ArrayBuffer<T>& buffer) {
    walk_table(table, 0, buffer);
}

template void table_to_buffer<bool>(VYX_State*, Hash*, ArrayBuffer<bool>&);
template void table_to_buffer<std::int32_t>(VYX_State*, Hash*, ArrayBuffer<std::int32_t>&);
template void table_to_buffer<std::int64_t>(VYX_State*, Hash*, ArrayBuffer<std::int64_t>&);
template void table_to_buffer<double>(VYX_State*, Hash*, ArrayBuffer<double>&);

}  // namespace vyx::array
