// Subscripts of table variables and table constructors inside argument expressions.
#include <vector>

#include "value/dyn_array.h"
#include "value/expr_evaluator.h"
#include "value/parse_tree.h"
#include "value/table_selector.h"
#include "value/value_ops.h"

namespace vyx {

namespace {

// Key values of a subscript, freed with the host when the subscript is done.
class KeyValues {
public:
    explicit KeyValues(VYX_State* L) : L_(L) {}
    ~KeyValues() {
        for (TObject* v : made_) VYX_FreeObj(L_, v);
    }
    KeyValues(const KeyValues&) = delete;
    KeyValues& operator=(const KeyValues&) = delete;

    TObject* from_literal(ExprEvaluator& e, const ExprOperand* operand) {
        made_.reserve(made_.size() + 1);
        TObject* v = VYX_NewObject(L_);
        if (!v) throw std::bad_alloc();
        made_.push_back(v);
        literal_to_value(e, operand, v);
        return v;
    }

private:
    VYX_State* L_;
    std::vector<TObject*> made_;
};

}  // namespace

void evaluate_subscript(ExprEvaluator& e, const ExprNode* subscript, TObject* out) {
    if (!subscript || subscript->first.tag != OPND_SLOT) return;
    TObject* cell = slot_cell(e.ctx, operand_int(&subscript->first), e.base);
    // Only tables are subscripted here: a matrix payload is not a table and the selectors
    // would read it as one.
    if (!cell || vyx_type(cell) != VT_TABLE) return;
    Hash* table = static_cast<Hash*>(vyx_payload_ptr(cell));
    if (!table) return;

    KeyValues keys(e.ctx);
    std::vector<SelectorKeys> pairs;
    for (const ExprNode* item = operand_node(&subscript->second); item;
         item = operand_node(&item->second)) {
        SelectorKeys pair;
        if (item->kind != NK_CHAIN) {
            pair.first = keys.from_literal(e, &item->first);
        } else {
            if (const ExprNode* range = operand_node_of_kind(&item->first, NK_RANGE)) {
                pair.first = keys.from_literal(e, &range->first);
                pair.second = keys.from_literal(e, &range->second);
            } else {
                pair.first = keys.from_literal(e, &item->first);
            }
            const ExprNode* link = operand_node(&item->second);
            if (link && link->kind != NK_CHAIN) pair.second = keys.from_literal(e, &link->second);
        }
        pairs.push_back(pair);
    }

    bool whole_selection = pairs.size() > 1;
    if (pairs.size() == 1) {
        TableSelector s;
        selector_parse(s, table, &pairs[0]);
        if (s.mode == SEL_TEXT_KEY || s.mode == SEL_NUMBER_KEY) {
            SelectorStep step = selector_next(s);
            if (step && *step) VYX_DupObject(e.ctx, out, &(*step)->value, 1);
        } else {
            // A single range selects every element in it, as the same subscript does when the
            // script evaluates it, not only the range's first element.
            whole_selection = s.mode != SEL_NONE;
        }
    }
    if (whole_selection) {
        try {
            select_into_table(e.ctx, table, out, pairs.data(), pairs.data() + pairs.size());
        } catch (const invalid_array_object&) {
            // a level met something that is not a table: out keeps what was built
        }
    }
}

namespace {

// Stores a new empty table into slot (a table member being made).
Hash* make_child_table(VYX_State* L, TObject* slot) {
    if (vyx_type(slot) != VT_NIL) VYX_FreeObjectContent(L, slot);
    Hash* child = VYX_NewHash(L, 4);
    slot->type = VT_TABLE;
    vyx_set_payload_ptr(slot, child);
    slot->ownership = VYX_OWNED;
    return child;
}

// Assigns the literal value in local to slot: copied text moves, constant text is duplicated.
void store_element(VYX_State* L, TObject* local, TObject* slot) {
    if (!slot) {
        value_free_content(L, local);
        return;
    }
    if (vyx_type(slot) != VT_NIL) VYX_FreeObjectContent(L, slot);
    value_assign(L, local, slot, local->ownership != VYX_OWNED);
    if (local->ownership == VYX_OWNED) value_release_buffer(local);
}

}  // namespace

void build_table_literal(ExprEvaluator& e, const ExprNode* constructor, TObject* out) {
    VYX_State* L = e.ctx;
    // A table is null below a member that could not be made (a key of no usable type); its
    // elements are skipped, but its tokens still balance.
    DynArray<Hash*> tables;
    DynArray<int32_t> next;
    value_free_content(L, out);  // a record that still owns something would leak it
    Hash* root = VYX_NewHash(L, 4);
    out->type = VT_TABLE;
    vyx_set_payload_ptr(out, root);
    tables.push(root);
    next.push(0);
    int64_t d = 0;

    for (const ExprNode* cell = constructor ? operand_node(&constructor->second) : nullptr;
         cell && cell->kind == NK_CHAIN; cell = operand_node(&cell->second)) {
        const ExprNode* token = operand_node(&cell->first);
        if (!token) continue;
        switch (token->kind) {
            case NK_TBL_OPEN: {
                if (d + 1 >= kMaxConstructorDepth) return;  // what was built stays in out
                Hash* parent = tables[d];
                Hash* child = nullptr;
                if (parent) {
                    child = make_child_table(L, VYX_HashSetInt(L, parent, next[d]));
                    ++next[d];
                }
                tables.push(child);
                next.push(0);
                ++d;
                break;
            }
            case NK_TBL_CLOSE:
                if (d == 0) break;  // a close without an open is ignored
                tables.pop_back();
                next.pop_back();
                --d;
                break;
            case NK_TBL_ELEM: {
                const ExprNode* holder = operand_node(&token->first);
                if (token->second.tag == OPND_NONE) {
                    if (!holder) break;
                    TObject local;
                    vyx_init_nil(&local);
                    literal_to_value(e, &holder->second, &local);
                    TObject* slot = nullptr;
                    if (tables[d]) {
                        slot = VYX_HashSetInt(L, tables[d], next[d]);
                        ++next[d];
                    }
                    store_element(L, &local, slot);
                    break;
                }
                TObject key;
                vyx_init_nil(&key);
                if (holder) literal_to_value(e, &holder->second, &key);
                if (vyx_type(&key) == VT_REAL) {
                    const double k = vyx_payload_real(&key);
                    if (k > -2147483649.0 && k < 2147483648.0 && static_cast<int32_t>(k) == next[d])
                        ++next[d];
                }
                const bool usable_key = vyx_type(&key) != VT_NIL;
                if (operand_node_of_kind(&token->second, NK_TBL_OPEN)) {
                    Hash* parent = tables[d];
                    Hash* child = nullptr;
                    if (parent && usable_key)
                        if (TObject* slot = VYX_HashSet(L, parent, &key)) child = make_child_table(L, slot);
                    tables.push(child);
                    next.push(0);
                    ++d;
                } else {
                    TObject local;
                    vyx_init_nil(&local);
                    literal_to_value(e, &token->second, &local);
                    TObject* slot = tables[d] && usable_key ? VYX_HashSet(L, tables[d], &key) : nullptr;
                    store_element(L, &local, slot);
                }
                value_release_buffer(&key);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace vyx
