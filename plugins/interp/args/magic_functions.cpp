/*
 * Implements the script functions that describe an argument expression, reach the variable behind
 * it, and tie a deferred call to a variable. magic_arg puts a packed slot and base under key 1 of
 * its result; magic_get and magic_set take that number back and split it to find the cell. These
 * three answer 0 for arguments they refuse and 1 otherwise, even when nothing was found.
 */
#include "args/magic_functions.h"

#include <optional>

#include "args/deferred_call.h"
#include "args/magic_reference.h"
#include "value/arg_info.h"
#include "value/boundary.h"
#include "value/expr_evaluator.h"
#include "value/table_writers.h"
#include "value/typed_value.h"

namespace vyx::interp::args {

namespace {

// The reference argument of magic_get / magic_set: a 64-bit integer with a slot that is not
// negative (an expression that names no variable has slot -1).
std::optional<VariableRef> reference_argument(const TObject* v) {
    // Slot 2 with base 5 is 8589934597 (2 * 4294967296 + 5) and splits back into the two; a number
    // of another type is refused even if its value would fit.
    if (VYX_GetType(v) != VT_INT64) return std::nullopt;
    const VariableRef ref = split_variable_ref(VYX_AsInt64(v));
    if (ref.slot < 0) return std::nullopt;
    return ref;
}

// [2]: the evaluated arguments of the call the expression names, under keys from 0; binaries
// stay binaries, with every byte.
void store_call_arguments(VYX_State* L, Hash* out, const vyx::ArgInfo& info) {
    // Made before the test below, so an expression with text but no value_ref still gets an empty
    // table here.
    Hash* list = VYX_ForceTable(L, VYX_HashSetInt(L, out, 2), 4);
    if (!info.value_ref) return;
    vyx::ExprEvaluator evaluator(L, info.base);
    evaluator.keep_binaries = true;
    vyx::evaluate_arguments(evaluator, info.value_ref);
    for (size_t i = 0; i < evaluator.values.size(); ++i) {
        TObject* slot = VYX_HashSetInt(L, list, static_cast<int32_t>(i));
        vyx::typed_to_value(L, evaluator.values[i], slot);
    }
}

}  // namespace

int magic_arg(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        if (argc < 1) return 0;
        const int t = VYX_GetType(&args[0]);
        if (t != VT_TABLE && t != VT_EXPR) return 0;
        const TObject* described = &args[0];
        if (argc >= 2) {
            // With a second argument the first must be a table, and the number is the key of the
            // entry to describe; a missing key leaves the result untouched.
            if (t != VT_TABLE || !VYX_NumberCheck(&args[1])) return 0;
            Hash* table = static_cast<Hash*>(vyx_payload_ptr(&args[0]));
            described = VYX_HashGetInt(table, VYX_AsInt(&args[1]));
            if (!described) return 1;
        }
        std::optional<vyx::ArgInfo> info = vyx::arginfo_from_value(L, described);
        if (!info) return 1;
        Hash* out = VYX_ForceTable(L, result, 4);
        vyx::TableRef r(L, out);
        r.table_set_string(0, info->name);
        VYX_SetInt64(L, VYX_HashSetInt(L, out, 1), make_variable_ref(info->slot, info->base));
        if (info->value_ref || !info->text.empty()) store_call_arguments(L, out, *info);
        if (!info->text.empty()) r.table_set_string(3, info->text);
        return 1;
    });
}

int magic_get(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        if (argc != 1) return 0;
        const auto ref = reference_argument(&args[0]);
        if (!ref) return 0;
        if (TObject* cell = variable_cell(L, *ref)) VYX_DupObject(L, result, cell, 1);
        return 1;
    });
}

int magic_set(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&] {
        if (argc != 2) return 0;
        const auto ref = reference_argument(&args[0]);
        if (!ref) return 0;
        // Preset so that a reference without a cell reports 0; 1 replaces it after the copy.
        VYX_SetInt(L, result, 0);
        if (TObject* cell = variable_cell(L, *ref)) {
            VYX_DupObject(L, cell, &args[1], 1);
            VYX_SetInt(L, result, 1);
        }
        return 1;
    });
}

int magic_defer(VYX_State* L, TObject* args, int argc, TObject*) {
    return vyx::guarded_call(L, [&] {
        if (argc != 2) return 0;
        TObject* cell = L && L->slot_accessor ? L->slot_accessor(L, 0) : nullptr;
        if (!cell) return 0;
        // The box is made before the cell is overwritten, so the call's arguments are evaluated
        // while the variable still has its old value, and a failure here leaves that value in
        // place.
        AnyBox* box = VYX_NewAny(L, kDeferTypeName, args, 2);
        if (!box) return 0;
        // The variable's old value is released here; if it held a deferred call, that call runs.
        VYX_SetTypeAny(L, cell, box);
        return 1;
    });
}

}  // namespace vyx::interp::args
