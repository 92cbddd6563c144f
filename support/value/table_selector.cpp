/*
 * Turns a pair of key values into a walk over a host table and copies what the walk meets into a
 * result. selector_parse picks the mode and resets all cursors, then selector_next advances them
 * one step per call until it returns an empty step. select_into_table runs one such walk per level
 * and recurses into the nested tables it finds. Selectors borrow the table, its nodes and the key
 * objects, so these must stay in place until the walk ends.
 */
#include "value/table_selector.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace vyx {

namespace {

// Lookups return a pointer to the value inside a node; stepping back by the field's offset gives
// the node and thus its key. The host's global nil object lies in no node, so it has to be ruled
// out before the subtraction.
HashNode* node_of_value(TObject* value) {
    if (!value || value == VYX_GetGlobalNilObj()) return nullptr;
    return reinterpret_cast<HashNode*>(reinterpret_cast<char*>(value) - offsetof(HashNode, value));
}

bool is_nil_record(const TObject* v) { return v && vyx_type(v) == VT_NIL; }

Hash* table_of(const TObject* v) {
    return vyx_type(v) == VT_TABLE ? static_cast<Hash*>(vyx_payload_ptr(v)) : nullptr;
}

// Leaves the selector in one of two forms: cursor and range_end as keys to look up, or range_nodes
// with cursor as an index into it. A range whose first key exceeds its last yields nothing in
// either form.
void set_range(TableSelector& s, int32_t first, int32_t last) {
    s.mode = SEL_RANGE;
    s.first = first;
    s.last = last;
    // The cursor sits one before the next key, and the 64-bit arithmetic keeps this valid even
    // when first is the smallest int32.
    s.cursor = static_cast<int64_t>(first) - 1;
    s.range_end = last;
    if (!s.table) {
        s.range_end = s.cursor;
        return;
    }
    // Only keys between the table's lowest and largest integer key can be present. When even
    // that span is wider than the table, the table's own integer-keyed nodes are walked in key
    // order instead of looking up every key of the range one by one.
    int32_t low = -1, high = -1;
    if (VYX_HashGetBounds(s.table, &low, &high) <= 0) {
        s.range_end = s.cursor;  // no integer keys: nothing to find
        return;
    }
    // With integer keys 1 to 50 in a table of 50 nodes, the range 40..1000 is cut to 40..50; those
    // 11 keys are no more than 50, so they are looked up. With keys 1 and 1000000 in a table of 2
    // nodes, the range 0..2000000 spans 1000000 keys, so the nodes are walked.
    const int64_t from = std::max<int64_t>(first, low);
    const int64_t to = std::min<int64_t>(last, high);
    if (to - from + 1 > static_cast<int64_t>(s.table->node_count)) {
        s.range_by_nodes = true;
        // From here the cursor counts positions in range_nodes, no longer keys.
        s.cursor = -1;
        for (int32_t i = 0; i < s.table->node_count; ++i) {
            HashNode* node = &s.table->nodes[i];
            if (vyx_type(&node->key) != VT_INT) continue;
            const int32_t k = vyx_payload_int(&node->key);
            if (k >= first && k <= last) s.range_nodes.push_back(node);
        }
        std::sort(s.range_nodes.begin(), s.range_nodes.end(), [](HashNode* a, HashNode* b) {
            return vyx_payload_int(&a->key) < vyx_payload_int(&b->key);
        });
    } else {
        s.cursor = from - 1;
        s.range_end = to;
    }
}

}  // namespace

HashNode* table_get_by_key(Hash* table, const TObject* key) {
    return node_of_value(VYX_HashGet(nullptr, table, key));
}

HashNode* table_get_by_index(Hash* table, int32_t key) {
    return node_of_value(VYX_HashGetInt(table, key));
}

// The order of the tests matters: pairs that form a range are recognised before the single-key
// cases, which do not look at the second key.
TableSelector& selector_parse(TableSelector& s, Hash* table, const SelectorKeys* keys) {
    s = TableSelector{};
    s.table = table;
    const TObject* a = keys ? keys->first : nullptr;
    const TObject* b = keys ? keys->second : nullptr;

    if (!a && !b) {
        s.mode = SEL_ALL;
        return s;
    }
    if (!a) return s;  // a second key alone selects nothing
    if (is_nil_record(a) && b) {
        if (is_nil_record(b)) {
            s.mode = SEL_ALL;
            return s;
        }
        // An open start means key 0, so negative keys are left out: nil and 5 select 0..5.
        if (VYX_NumberCheck(b)) {
            set_range(s, 0, VYX_AsInt(b));
            return s;
        }
    }
    if (VYX_NumberCheck(a) && b && is_nil_record(b)) {
        int32_t low = -1, high = -1;
        // An open end takes the table's largest integer key: 3 and nil select 3..9 when that key
        // is 9. Without integer keys set_range ends the walk at once.
        if (table) VYX_HashGetBounds(table, &low, &high);
        set_range(s, VYX_AsInt(a), high);
        return s;
    }
    if (VYX_NumberCheck(a) && b && VYX_NumberCheck(b)) {
        set_range(s, VYX_AsInt(a), VYX_AsInt(b));
        return s;
    }
    if (VYX_StringCheckAll(a)) {
        s.mode = SEL_TEXT_KEY;
        s.key = a;
        return s;
    }
    // Reached by a number that stands alone or whose second key is neither nil nor a number.
    if (VYX_NumberCheck(a)) {
        s.mode = SEL_NUMBER_KEY;
        s.key = a;
        return s;
    }
    if (Hash* keys_table = table_of(a)) {
        s.mode = SEL_KEY_TABLE;
        s.sub = selector_make(keys_table, nullptr);
        return s;
    }
    return s;
}

std::unique_ptr<TableSelector> selector_make(Hash* table, const SelectorKeys* keys) {
    auto s = std::make_unique<TableSelector>();
    selector_parse(*s, table, keys);
    return s;
}

SelectorStep selector_next(TableSelector& s) {
    switch (s.mode) {
        case SEL_ALL: {
            Hash* t = s.table;
            if (!t) return std::nullopt;
            // The order list is walked first. Its cursor stops at order_count, so later calls go
            // straight on to the node array.
            if (t->order_count > 0 && s.order_cursor < t->order_count) {
                ++s.order_cursor;
                if (s.order_cursor < t->order_count) return t->order[s.order_cursor];
            }
            while (s.cursor < t->node_count) {
                ++s.cursor;
                if (s.cursor >= t->node_count) break;
                HashNode* node = &t->nodes[s.cursor];
                // String-keyed nodes are passed over in this second pass, as are nodes with a nil
                // key.
                const int key_type = vyx_type(&node->key);
                if (key_type != VT_STRBLOCK && key_type != VT_NIL) return node;
            }
            return std::nullopt;
        }
        case SEL_RANGE: {
            if (s.range_by_nodes) {
                const int64_t next = s.cursor + 1;
                if (next >= static_cast<int64_t>(s.range_nodes.size())) return std::nullopt;
                s.cursor = next;
                return s.range_nodes[static_cast<std::size_t>(next)];
            }
            while (s.cursor < s.range_end) {
                ++s.cursor;
                if (HashNode* node = table_get_by_index(s.table, static_cast<int32_t>(s.cursor)))
                    return node;
            }
            return std::nullopt;
        }
        case SEL_TEXT_KEY:
        case SEL_NUMBER_KEY:
            // A single key gives exactly one step, even when it is absent: that step is engaged
            // but holds null, which lets callers tell a missing key from the end of the walk.
            if (s.key_done) return std::nullopt;
            s.key_done = true;
            s.found = table_get_by_key(s.table, s.key);
            return s.found;
        case SEL_KEY_TABLE:
            return s.sub ? selector_next(*s.sub) : std::nullopt;
        default:
            return std::nullopt;
    }
}

// True for every mode but the two single-key ones, SEL_NONE included.
bool selector_is_range(const TableSelector& s) {
    return s.mode != SEL_TEXT_KEY && s.mode != SEL_NUMBER_KEY;
}

int32_t selector_count(const TableSelector& s) {
    switch (s.mode) {
        case SEL_RANGE: {
            const int64_t n = static_cast<int64_t>(s.last) - s.first;
            // The difference can leave int32 both ways: 5..2 gives -3 and becomes 0, while the
            // full int32 span is cut to the largest int32.
            return static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::numeric_limits<int32_t>::max()));
        }
        case SEL_TEXT_KEY:
        case SEL_NUMBER_KEY:
            return 1;
        case SEL_KEY_TABLE:
            return s.sub ? selector_count(*s.sub) : 0;
        default:
            return s.table ? s.table->node_count : 0;
    }
}

void selector_destroy(TableSelector& s) {
    s.sub.reset();
    s.range_nodes.clear();
}

namespace {

// Capacity hint for a result table: a range never selects more entries than the table holds.
int32_t result_hint(const TableSelector& s) {
    int32_t n = selector_count(s);
    if (s.mode == SEL_RANGE && s.table) n = std::min(n, std::max(s.table->node_count, 0));
    return n;
}

bool is_key_mode(const TableSelector& s) {
    return s.mode == SEL_TEXT_KEY || s.mode == SEL_NUMBER_KEY;
}

}  // namespace

// Each level consumes one key pair. A single-key level adds no nesting to the result; any other
// mode makes out a table.
void select_into_table(VYX_State* L, Hash* table, TObject* out, const SelectorKeys* keys_first,
                       const SelectorKeys* keys_end) {
    if (keys_first == keys_end) return;
    TableSelector s;
    selector_parse(s, table, keys_first);
    const SelectorKeys* rest = keys_first + 1;

    if (rest == keys_end) {
        if (is_key_mode(s)) {
            SelectorStep step = selector_next(s);
            // An absent key at the last level leaves out untouched; at an earlier level it throws.
            if (step && *step) VYX_DupObject(L, out, &(*step)->value, 1);
            return;
        }
        Hash* result = VYX_ForceTable(L, out, result_hint(s));
        int32_t i = 0;
        // The condition tests whether the step is engaged, not whether its node is null.
        while (SelectorStep step = selector_next(s)) {
            if (!*step) continue;
            // The last level numbers its rows from 0 whatever their keys were: nodes 3 and 5
            // become 0 and 1.
            VYX_DupObject(L, VYX_HashSetInt(L, result, i++), &(*step)->value, 1);
        }
        return;
    }

    if (is_key_mode(s)) {
        SelectorStep step = selector_next(s);
        if (!step) return;
        Hash* inner = *step ? table_of(&(*step)->value) : nullptr;
        if (!inner) throw invalid_array_object();
        select_into_table(L, inner, out, rest, keys_end);
        return;
    }
    Hash* result = VYX_ForceTable(L, out, result_hint(s));
    int32_t i = 0;
    while (SelectorStep step = selector_next(s)) {
        if (!*step) continue;
        HashNode* node = *step;
        Hash* inner = table_of(&node->value);
        if (!inner) throw invalid_array_object();
        // String-keyed rows keep their keys; every other row is numbered from 0.
        TObject* slot = vyx_type(&node->key) == VT_STRBLOCK
                            ? VYX_HashSet(L, result, &node->key)
                            : VYX_HashSetInt(L, result, i++);
        // The slot exists before the inner selection runs, so a row whose inner key is absent
        // still takes its place in the result.
        select_into_table(L, inner, slot, rest, keys_end);
    }
}

}  // namespace vyx
