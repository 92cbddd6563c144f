// Heap values, release and copy.
#include <cstring>

#include "kernel/any_box.h"
#include "kernel/copy_counters.h"
#include "kernel/matrix_store.h"
#include "kernel/string_block.h"
#include "kernel/table_store.h"
#include "kernel/value_ops.h"
#include "vyx/hostctl.h"

namespace vyx::kernel {

VYX_State* state_or_current(VYX_State* L) { return L ? L : vyx_current_state(); }

// Payload and type are saved first, so the record can turn nil before the saved type picks the
// release. A record that isn't owned just forgets its pointer. A second call finds nil and ends in
// the default case, so it frees nothing twice.
void release_content(VYX_State* L, TObject* v) {
    if (!v) return;
    if (v->ownership == VYX_OWNED) {
        void* p = vyx_payload_ptr(v);
        int type = v->type;
        // The record turns nil before the release, so code run by a destroy callback never
        // sees a half-released value.
        v->type = VT_NIL;
        vyx_set_payload_word(v, 0);
        switch (type) {
        case VT_STRING:
        case VT_WSTRING:
        case VT_BINARY:
        case VT_EXPR: VYX_Free(p); break;
        case VT_STRBLOCK: string_block_free(static_cast<StringBlock*>(p)); break;
        case VT_TABLE: table_release(L, static_cast<Hash*>(p)); break;
        case VT_MATRIX: matrix_release(L, static_cast<MatrixData*>(p)); break;
        case VT_OBJECT: box_release(L, static_cast<AnyBox*>(p)); break;
        case VT_GRAPH: graph_free(L, static_cast<GraphData*>(p)); break;
        case VT_GRAPHGROUP: graph_group_free(L, static_cast<GraphGroupData*>(p)); break;
        default: break;  // contentless, or owned by the interpreter
        }
        return;
    }
    v->type = VT_NIL;
    vyx_set_payload_word(v, 0);
}

// A text copy is a block of its own even when the source was borrowed. `deep` matters only for
// tables and matrices: a box is shared either way, and expressions and graphs are copied either
// way. A null payload in a table, matrix, box, expression or graph leaves `out` nil and still
// counts as success.
bool copy_into_fresh(VYX_State* L, TObject* out, const TObject* from, bool deep) {
    vyx_init_nil(out);
    if (!from) return true;
    const int type = from->type;
    void* p = vyx_payload_ptr(from);
    switch (type) {
    case VT_NIL: return true;
    case VT_INT:
    case VT_REAL:
    case VT_INT64:
        // The length goes along because VYX_SetBool puts its mark there; without it a copied
        // boolean would turn into a plain real.
        write_record(out, type, vyx_payload_word(from), from->length);
        return true;
    case VT_STRING:
    case VT_BINARY: {
        size_t n = 0;
        // narrow_bytes measures a text whose length is 0, so the copy gets an explicit one: an
        // unmeasured "abc" is copied with length 4, terminator included.
        const char* bytes = narrow_bytes(from, &n);
        char* copy = copy_bytes(bytes, n);
        if (!copy) return false;
        count_text_copy(n);
        write_record(out, type, pointer_word(copy),
                     type == VT_STRING ? static_cast<int32_t>(n) + 1 : static_cast<int32_t>(n));
        return true;
    }
    case VT_WSTRING: {
        // The setter makes the record nil when it can't store the text, so the type tells whether
        // the copy worked. The source is wide, so its own units are read and the arena stays out
        // of it.
        VYX_SetWStringEx(L, out, VYX_AsWString(from), VYX_WStringLen(from));
        return out->type == VT_WSTRING;
    }
    case VT_STRBLOCK: {
        size_t n = 0;
        const char* bytes = narrow_bytes(from, &n);
        StringBlock* block = string_block_new(bytes, n);
        if (!block) return false;
        write_record(out, type, pointer_word(block), 0);
        return true;
    }
    case VT_TABLE: {
        auto* t = static_cast<Hash*>(p);
        if (!t) return true;
        if (!deep) {
            // A shallow copy is one more holder, counted as every other holder is.
            table_share(t);
            write_record(out, type, pointer_word(t), 0);
            return true;
        }
        Hash* copy = table_clone(state_or_current(L), t);
        if (!copy) return false;
        write_record(out, type, pointer_word(copy), 0);
        return true;
    }
    case VT_MATRIX: {
        auto* m = static_cast<MatrixData*>(p);
        if (!m) return true;
        if (!deep) {
            // The copy is one more holder; matrix_release gives this hold back when the copy is
            // released.
            vyx_hold_add(&m->extra_refs);
            write_record(out, type, pointer_word(m), 0);
            return true;
        }
        MatrixData* copy = matrix_clone(state_or_current(L), m);
        if (!copy) return false;
        write_record(out, type, pointer_word(copy), 0);
        return true;
    }
    case VT_OBJECT: {
        auto* box = static_cast<AnyBox*>(p);
        if (!box) return true;
        // Paired with the box_release that release_content makes for the copy.
        box_retain(box);
        write_record(out, type, pointer_word(box), 0);
        return true;
    }
    case VT_EXPR: {
        if (!p) return true;
        // release_content frees the block of each owned expression, so two records must not own
        // the same one.
        auto* copy = static_cast<ExprRef*>(VYX_Malloc(sizeof(ExprRef)));
        if (!copy) return false;
        std::memcpy(copy, p, sizeof(ExprRef));
        write_record(out, type, pointer_word(copy), from->length);
        return true;
    }
    case VT_GRAPH: {
        if (!p) return true;
        GraphData* copy = graph_clone(L, static_cast<const GraphData*>(p));
        if (!copy) return false;
        write_record(out, type, pointer_word(copy), 0);
        return true;
    }
    case VT_GRAPHGROUP: {
        if (!p) return true;
        GraphGroupData* copy = graph_group_clone(L, static_cast<const GraphGroupData*>(p));
        if (!copy) return false;
        write_record(out, type, pointer_word(copy), 0);
        return true;
    }
    case VT_TWOWORD:
        std::memcpy(out, from, sizeof(TObject));
        // release_content has no case for this type, so ownership 1 frees nothing here.
        out->ownership = VYX_OWNED;
        return true;
    default:
        // Functions, closures, class references and the like belong to the interpreter:
        // the copy refers to the same thing and never releases it.
        std::memcpy(out, from, sizeof(TObject));
        // Ownership 1 is what makes release_content free something; other marks are kept as they
        // are.
        if (out->ownership == VYX_OWNED) out->ownership = VYX_RAWCOPY;
        return true;
    }
}

bool share_into_fresh(VYX_State* L, TObject* out, const TObject* from) {
    if (from && from->type == VT_TABLE) {
        vyx_init_nil(out);
        auto* t = static_cast<Hash*>(vyx_payload_ptr(from));
        if (!t) return true;
        table_share(t);
        write_record(out, VT_TABLE, pointer_word(t), 0);
        return true;
    }
    // A matrix takes this path too and is cloned, not shared.
    return copy_into_fresh(L, out, from, true);
}

}  // namespace vyx::kernel

using vyx::kernel::release_content;

extern "C" {

VYX_API TObject* VYX_NewObject(VYX_State*) { return VYX_NewObjects(1); }

// A count of zero or less still yields one record. All records lie in a single block, so they go
// back together through VYX_FreeObjs, not one by one through VYX_FreeObj.
VYX_API TObject* VYX_NewObjects(int n) {
    if (n <= 0) n = 1;
    auto* arr = static_cast<TObject*>(VYX_Malloc(sizeof(TObject) * static_cast<size_t>(n)));
    if (!arr) return nullptr;
    for (int i = 0; i < n; ++i) vyx_init_nil(&arr[i]);
    return arr;
}

VYX_API void VYX_FreeObj(VYX_State* L, TObject* v) {
    // The global nil is a static object that never came from VYX_Malloc, so it must not reach
    // VYX_Free.
    if (!v || v == VYX_GetGlobalNilObj()) return;
    release_content(L, v);
    VYX_Free(v);
}

// n must be the number of records in the block: with n = 0 the block is freed but no record's
// content is released. After VYX_NewObjects(0), pass 1.
VYX_API void VYX_FreeObjs(VYX_State* L, TObject* arr, int n) {
    if (!arr) return;
    for (int i = 0; i < n; ++i) release_content(L, &arr[i]);
    VYX_Free(arr);
}

VYX_API void VYX_FreeObjectContent(VYX_State* L, TObject* v) { release_content(L, v); }

VYX_API TObject* VYX_DupObject(VYX_State* L, TObject* to, const TObject* from, int deep) {
    if (!to || to == from) return to;
    // Copy first: `from` may live inside what `to` holds.
    TObject fresh;
    // When the copy fails, `fresh` is nil, so `to` loses its old content and ends up nil.
    vyx::kernel::copy_into_fresh(L, &fresh, from, deep != 0);
    release_content(L, to);
    // The bytes move over with their ownership, so `fresh` must not be released afterwards.
    std::memcpy(to, &fresh, sizeof fresh);
    return to;
}

// Every caller gets the same record, built once on the first call. Writing through the pointer
// would change what all of them see as nil.
VYX_API TObject* VYX_GetGlobalNilObj(void) {
    static TObject nil = [] {
        TObject v;
        vyx_init_nil(&v);
        return v;
    }();
    return &nil;
}

}  // extern "C"
