/*
 * Reads and writes elements and members of script values. Objects are passed to their operator or
 * member callbacks, while tables are walked here one index at a time. Reads go down through select
 * and select_range, which call each other, and build their result in a separate value. Writes go
 * down cell by cell, and writable_table gives each level a table of its own before a slot in it is
 * taken. An absent key reads as nil, whereas a write makes the cell and any tables missing on the
 * way. Failures are reported through script_error.
 */
#include "script/subscript.hpp"

#include <memory>
#include <vector>

#include "kernel/table_store.h"
#include "script/lexer.hpp"

namespace vyx::script {

namespace {

// Subscript list handed to object operator callbacks: items inline up to 8, else in a block.
class IndexListBuilder {
public:
    // The first word holds the count shifted left by one, and its low bit tells the two layouts
    // apart. Three values give 6, with the items copied in from byte 8; nine values give 19, and
    // the record points to items_ instead.
    IndexListBuilder(const std::vector<TObject*>& values) {
        const size_t n = values.size();
        items_.resize(n);
        for (size_t i = 0; i < n; ++i) items_[i] = ::IndexItem{values[i], 0};
        if (n <= 8) {
            storage_.resize(1 + 2 * (n ? n : 1));
            auto* l = reinterpret_cast<IndexList*>(storage_.data());
            l->size_word = static_cast<uint64_t>(n) << 1;
            std::memcpy(reinterpret_cast<unsigned char*>(storage_.data()) + 8, items_.data(),
                        n * sizeof(::IndexItem));
        } else {
            storage_.resize(2);
            auto* l = reinterpret_cast<IndexList*>(storage_.data());
            l->size_word = (static_cast<uint64_t>(n) << 1) | 1u;
            l->u.block = items_.data();
        }
    }
    // The record, and for long lists the items too, lie in this builder, so it must outlive the
    // operator call. Only operators that expect a list may receive it, since it is no real
    // TObject.
    TObject* as_operand() { return reinterpret_cast<TObject*>(storage_.data()); }

private:
    std::vector<::IndexItem> items_;
    std::vector<uint64_t> storage_;
};

// The table an assignment writes into through `c`: nil becomes a new table, a locked table is
// refused, and a table other values share is replaced by a copy of its own first.
Hash* writable_table(StateImpl& S, TObject* c, const char* refusal) {
    if (c->type == VT_NIL) return VYX_ForceTable(S.L, c, 4);
    if (c->type != VT_TABLE) script_error(S, refusal + type_name(c));
    Hash* h = static_cast<Hash*>(vyx_payload_ptr(c));
    // Tested on the table the cell holds now, before table_detach may put a copy in its place.
    if (h && h->lock_count > 0) script_error(S, "the table is locked and cannot be changed");
    return kernel::table_detach(S.L, c);
}

// The pointers lead into idx, which must outlive them; its items never move.
std::vector<TObject*> object_indices(StateImpl& S, IndexValues& idx) {
    std::vector<TObject*> v;
    for (auto& it : idx.items) {
        if (it.range) script_error(S, "ranges are not supported in subscripts of objects");
        v.push_back(&it.lo.o);
    }
    return v;
}

// Integer-keyed entries lie in the node array in ascending key order.
void select(StateImpl& S, const TObject* v, IndexValues& idx, size_t k, Val& out);

// Collects the elements whose integer keys lie between both bounds, ends included, applies the
// remaining indices to each and numbers the results from 0. With keys 2, 5 and 7, the range 3 to 7
// yields the elements of 5 and 7 under 0 and 1.
void select_range(StateImpl& S, Hash* h, IndexValues& idx, size_t k, Val& out) {
    IndexValue& it = idx.items[k];
    int32_t low = 0, high = -1;
    int32_t count = VYX_HashGetBounds(h, &low, &high);
    // A bound that is absent or nil falls back to the table's own. 64 bits are kept so that a
    // bound beyond the int32 keys compares correctly instead of wrapping.
    int64_t lo = it.has_lo && it.lo.o.type != VT_NIL ? VYX_AsInt64(&it.lo.o) : (count ? low : 0);
    int64_t hi = it.has_hi && it.hi.o.type != VT_NIL ? VYX_AsInt64(&it.hi.o) : high;
    out.release();
    Hash* r = VYX_ForceTable(S.L, &out.o, 4);
    int32_t next = 0;
    for (int32_t i = 0; i < h->node_count; ++i) {
        // Re-read the node array each time: selecting below may not change h, but stay safe.
        HashNode* n = &h->nodes[i];
        if (n->key.type != VT_INT) continue;
        int32_t key = vyx_payload_int(&n->key);
        if (key < lo || key > hi) continue;
        Val elem(S.L);
        select(S, &n->value, idx, k + 1, elem);
        TObject* slot = VYX_HashSetInt(S.L, r, next++);
        store_value(S.L, slot, elem);
    }
    // This tests whether bounds were written, not their values: a bound given as nil opens the
    // range for integer keys but leaves the string keys out.
    if (!it.has_lo && !it.has_hi) {
        // An open range on both sides also keeps the string-keyed entries under their keys.
        for (int32_t i = 0; i < h->order_count; ++i) {
            HashNode* n = h->order[i];
            Val elem(S.L);
            select(S, &n->value, idx, k + 1, elem);
            TObject* slot = VYX_HashSet(S.L, r, &n->key);
            if (slot) store_value(S.L, slot, elem);
        }
    }
}

// Applies the indices from k on to v and puts a copy of the element reached into out. For two
// indices, k = 0 and k = 1 look up and k = 2 copies. v must not depend on out, which may be
// released before v is read.
void select(StateImpl& S, const TObject* v, IndexValues& idx, size_t k, Val& out) {
    if (k == idx.items.size()) {
        copy_value(S.L, &out.o, v);
        return;
    }
    int t = vyx_type(v);
    // An absent element part-way down makes the whole subscript nil rather than an error.
    if (t == VT_NIL) {
        out.release();
        return;
    }
    // Only a single, final index reaches the object; a range or further indices fall through to
    // the error below.
    if (t == VT_OBJECT && k + 1 == idx.items.size() && !idx.items[k].range) {
        // The last index applied to an object element.
        TObject tmp;
        std::memcpy(&tmp, v, sizeof tmp);
        // The table still owns the content, so the bitwise copy must not count as a second owner.
        tmp.ownership = VYX_BORROWED;
        out.release();
        if (!object_op(S, OP_INDEX, &tmp, &idx.items[k].lo.o, &out.o))
            script_error(S, "the subscript is not defined for " + type_name(v));
        return;
    }
    if (t != VT_TABLE) script_error(S, "cannot subscript a value of type " + type_name(v));
    Hash* h = static_cast<Hash*>(vyx_payload_ptr(v));
    IndexValue& it = idx.items[k];
    if (it.range) {
        select_range(S, h, idx, k, out);
        return;
    }
    TObject* e = it.lo.o.type == VT_INT ? kernel::table_find_int(h, vyx_payload_int(&it.lo.o))
                                         : VYX_HashGet(S.L, h, &it.lo.o);
    // Both a null pointer and the shared nil object mean that the key is absent.
    if (!e || e == VYX_GetGlobalNilObj()) {
        out.release();
        return;
    }
    select(S, e, idx, k + 1, out);
}

AnyMemberFn member_callback(const TObject* v) {
    AnyBox* box = VYX_GetAny(v);
    return box && box->manager ? box->manager->member : nullptr;
}

}  // namespace

void subscript_get(StateImpl& S, TObject* base, IndexValues& idx, Val& out) {
    if (base->type == VT_OBJECT) {
        std::vector<TObject*> values = object_indices(S, idx);
        out.release();
        bool ok;
        // A lone index is passed as it is, while any other number goes as a list. Assignment
        // differs: it passes a list even for one index.
        if (values.size() == 1) {
            ok = object_op(S, OP_INDEX, base, values[0], &out.o);
        } else {
            IndexListBuilder list(values);
            ok = object_op(S, OP_SUBSCRIPT_GET, base, list.as_operand(), &out.o);
        }
        if (!ok) script_error(S, "the subscript is not defined for " + type_name(base));
        return;
    }
    if (base->type == VT_STRING || base->type == VT_WSTRING || base->type == VT_STRBLOCK)
        script_error(S, "strings cannot be subscripted");
    select(S, base, idx, 0, out);
}

// Finds the cell to assign to, creating what is missing. Two indices on a nil container turn it
// into a table, turn the first slot into another and return the second slot. Without indices the
// container itself is the cell.
TObject* subscript_cell(StateImpl& S, TObject* container, IndexValues& idx) {
    TObject* c = container;
    for (auto& it : idx.items) {
        if (it.range) script_error(S, "cannot assign to a range");
        // Must come before the slot is taken, or the slot would lie in a table that other values
        // still share.
        Hash* h = writable_table(S, c, "cannot assign into an element of a value of type ");
        TObject* slot = VYX_HashSet(S.L, h, &it.lo.o);
        if (!slot) script_error(S, "a table key cannot be of type " + type_name(&it.lo.o));
        c = slot;
    }
    return c;
}

void subscript_set(StateImpl& S, TObject* container, IndexValues& idx, Val& v) {
    if (container->type == VT_OBJECT) {
        std::vector<TObject*> values = object_indices(S, idx);
        IndexListBuilder list(values);
        if (!object_op(S, OP_SUBSCRIPT_SET, container, list.as_operand(), &v.o))
            script_error(S, "assignment through a subscript is not defined for " +
                                type_name(container));
        return;
    }
    TObject* cell = subscript_cell(S, container, idx);
    store_value(S.L, cell, v);
}

void member_get(StateImpl& S, TObject* base, const std::string& name, TObject* args, int argc,
                bool is_call, Val& out) {
    out.release();
    if (base->type == VT_OBJECT) {
        AnyMemberFn fn = member_callback(base);
        if (!fn) script_error(S, type_name(base) + " has no members");
        std::vector<TObject*> ptrs(static_cast<size_t>(argc));
        for (int i = 0; i < argc; ++i) ptrs[static_cast<size_t>(i)] = &args[i];
        int rc = guarded_plugin_call(S, [&] {
            // The callback is not told is_call; a read and a call without arguments look the same
            // to it. The final 0 marks reading, where member_set passes 1.
            return fn(S.L, base, name.c_str(), argc ? ptrs.data() : nullptr, argc, &out.o, 0);
        });
        if (!rc) {
            // Drops whatever the failed callback may have left in out before the error is raised.
            out.release();
            script_error(S, "member '" + name + "' of " + type_name(base) + " failed");
        }
        return;
    }
    if (base->type == VT_TABLE) {
        Hash* h = static_cast<Hash*>(vyx_payload_ptr(base));
        TObject* e = VYX_HashGetSZString(S.L, h, name.c_str());
        if (!is_call) {
            if (e && e != VYX_GetGlobalNilObj()) copy_value(S.L, &out.o, e);
            return;
        }
        // A table element is callable only if it names a function; the lowered name is passed
        // along with the original spelling.
        const char* fname = e ? function_value_name(e) : nullptr;
        if (!fname) script_error(S, "table member '" + name + "' is not a function");
        call_named(S, lower_ascii(fname), fname, args, argc, nullptr, out);
        return;
    }
    if (base->type == VT_NIL && !is_call) return;
    script_error(S, "a value of type " + type_name(base) + " has no member '" + name + "'");
}

TObject* member_cell(StateImpl& S, TObject* container, const std::string& name) {
    Hash* h = writable_table(S, container, "cannot assign into a member of a value of type ");
    TObject* slot = VYX_HashSetSZString(S.L, h, name.c_str());
    if (!slot) script_error(S, "cannot store member '" + name + "'");
    return slot;
}

void member_set(StateImpl& S, TObject* container, const std::string& name, Val& v) {
    if (container->type == VT_OBJECT) {
        AnyMemberFn fn = member_callback(container);
        if (!fn) script_error(S, type_name(container) + " has no members");
        int rc = guarded_plugin_call(
            S, [&] { return fn(S.L, container, name.c_str(), nullptr, 0, &v.o, 1); });
        if (!rc) script_error(S, "member '" + name + "' of " + type_name(container) +
                                     " cannot be assigned");
        return;
    }
    TObject* cell = member_cell(S, container, name);
    store_value(S.L, cell, v);
}

}  // namespace vyx::script
