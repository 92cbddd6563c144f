/*
 * Turns argument expressions from the host's parse tree into typed values. evaluate_arguments
 * walks a chain and hands each cell to evaluate_node, which reads literals and variables directly
 * and sends calls, subscripts, constructors and captures to their own routines; calls and captures
 * come back to evaluate_arguments with a nested evaluator. Host values made on the way belong to
 * the evaluator's temporaries, and results may point into them, so the evaluator must outlive
 * their use. Literals that go straight into a host value take a separate path through
 * set_value_from_literal.
 */
#include "value/expr_evaluator.h"

#include <limits>
#include <vector>

#include "value/parse_tree.h"
#include "value/table_selector.h"
#include "value/table_writers.h"
#include "value/value_ops.h"

namespace vyx {

ExprEvaluator::~ExprEvaluator() { expr_evaluator_destroy(*this); }

TypedValue ExprEvaluator::typed(TObject* v) const {
    if (keep_binaries && v && vyx_type(v) == VT_BINARY) return v;
    return value_to_typed(v);
}

// The object joins the list before the caller fills it, so an exception thrown later still frees
// it through the destructor.
TObject* ExprEvaluator::new_temporary() {
    TObject* v = VYX_NewObject(ctx);
    if (!v) throw std::bad_alloc();
    temporaries.push_back(v);
    return v;
}

// The values go together with the temporaries because they may point into them. Both lists end up
// empty, so running this again, as the destructor does after expr_evaluator_init, frees nothing
// twice.
void expr_evaluator_destroy(ExprEvaluator& e) {
    for (TObject* t : e.temporaries) VYX_FreeObj(e.ctx, t);
    e.temporaries.release();
    e.values.release();
}

// The old temporaries must be freed before ctx changes, since they are released through the state
// that made them. naming and keep_binaries keep their settings.
void expr_evaluator_init(ExprEvaluator& e, VYX_State* L, int32_t base) {
    expr_evaluator_destroy(e);
    e.ctx = L;
    e.base = base;
}

TObject* slot_cell(VYX_State* L, int32_t slot, int32_t base) {
    if (!L || !L->slot_accessor || !L->frame) return nullptr;
    // slot counts from base, while the accessor counts from the current frame's base: slot 2 with
    // base 10 and a current base of 15 gives index -3. The 64-bit sum cannot wrap, and a result
    // outside the int32 range is refused below.
    const int64_t index = static_cast<int64_t>(slot) + base - L->frame->base;
    if (index < std::numeric_limits<int32_t>::min() || index > std::numeric_limits<int32_t>::max())
        return nullptr;
    return L->slot_accessor(L, static_cast<int32_t>(index));
}

namespace {

// A variable's value; a missing cell gives an empty value.
TypedValue read_cell(VYX_State* L, int32_t slot, int32_t base) {
    TObject* cell = slot_cell(L, slot, base);
    return cell ? value_to_typed(cell) : TypedValue{};
}
// Unlike the overload above, this one goes through the evaluator, so keep_binaries applies to the
// variable's value.
TypedValue read_cell(const ExprEvaluator& e, int32_t slot) {
    TObject* cell = slot_cell(e.ctx, slot, e.base);
    return cell ? e.typed(cell) : TypedValue{};
}

// The argument array of a call by name, freed on every way out.
struct CallArguments {
    // items stays null until the array is allocated, so a failed allocation or a call without
    // arguments frees nothing.
    VYX_State* L;
    TObject* items = nullptr;
    int n = 0;
    ~CallArguments() {
        if (items) VYX_FreeObjs(L, items, n);
    }
};

void fill_argument(VYX_State* L, TObject* dst, const TypedValue& v) {
    switch (v.index()) {
        case kTypedInt32:
            VYX_SetInt(L, dst, std::get<int32_t>(v));
            break;
        case kTypedInt64:
            VYX_SetInt64(L, dst, std::get<int64_t>(v));
            break;
        case kTypedDouble:
            VYX_SetReal(L, dst, std::get<double>(v));
            break;
        case kTypedNarrow:
            set_narrow_text(L, dst, std::get<std::string_view>(v));
            break;
        case kTypedWide: {
            const std::u16string_view w = std::get<std::u16string_view>(v);
            // An empty view may carry a null pointer, so an empty literal is passed in its place.
            VYX_SetWStringEx(L, dst, w.data() ? w.data() : u"", static_cast<int32_t>(w.size()));
            break;
        }
        case kTypedHostValue:
            VYX_DupObject(L, dst, std::get<TObject*>(v), 1);
            break;
        default:  // empty: the element stays as the host made it
            break;
    }
}

// The result is a temporary of e and survives this function. The arguments live in a nested
// evaluator whose temporaries last until after the call, because the values copied into the array
// may point into them.
void evaluate_named_call(ExprEvaluator& e, TypedValue& out, const ExprNode* call) {
    const char* name = operand_text_ptr(&call->first);
    TObject* result = e.new_temporary();
    ExprEvaluator args_evaluator(e.ctx, e.base, e.naming);
    args_evaluator.keep_binaries = e.keep_binaries;
    evaluate_arguments(args_evaluator, &call->second);
    CallArguments args{e.ctx};
    args.n = static_cast<int>(args_evaluator.values.size());
    if (args.n > 0) {
        args.items = VYX_NewObjects(args.n);
        if (!args.items) throw std::bad_alloc();
        for (int i = 0; i < args.n; ++i) fill_argument(e.ctx, &args.items[i], args_evaluator.values[i]);
    }
    // A missing name or a state without call_by_name counts as a failed call. Failure gives an
    // empty value, which evaluate_arguments still appends, so later arguments keep their
    // positions.
    const int ok = name && e.ctx->call_by_name
                       ? e.ctx->call_by_name(name, e.ctx, args.items, args.n, result)
                       : 0;
    out = ok ? e.typed(result) : TypedValue{};
}

// Builds a table that holds the name, the slot and the text, followed by the evaluated arguments:
// a capture with two arguments appends five entries. When the identifier gives no info, out stays
// empty as evaluate_node left it.
void evaluate_capture(ExprEvaluator& e, TypedValue& out, const ExprNode* capture) {
    std::optional<ArgInfo> info = arginfo_from_identifier(e.base, &capture->first, e.naming);
    if (!info) return;
    ExprEvaluator inner(e.ctx, e.base, e.naming);
    inner.keep_binaries = e.keep_binaries;
    evaluate_arguments(inner, info->value_ref);
    TObject* result = e.new_temporary();
    TableAppender appender(e.ctx, VYX_ForceTable(e.ctx, result, 4));
    appender.table_append_string(info->name);
    appender.table_append_int(info->slot);
    appender.table_append_string(info->text);
    // Must run while inner is alive, since its values may point into temporaries that die with it.
    for (const TypedValue& v : inner.values) typed_to_value(e.ctx, v, appender.table_append_slot());
    out = value_to_typed(result);
}

}  // namespace

void evaluate_arguments(ExprEvaluator& e, const ExprOperand* head) {
    const ExprOperand* element = head;
    while (const ExprNode* cell = operand_node(element)) {
        TypedValue v;
        evaluate_node(e, v, element);
        e.values.push_back(v);
        element = &cell->first;  // argument chains link through the first operand
    }
}

// cell_ref leads to a chain cell whose second operand holds the value. out is cleared first, so
// each shape that falls through the switch yields an empty value instead of an earlier result.
TypedValue& evaluate_node(ExprEvaluator& e, TypedValue& out, const ExprOperand* cell_ref) {
    out = TypedValue{};
    const ExprNode* n = operand_node(cell_ref);
    if (!n) return out;
    const ExprOperand* value = &n->second;
    switch (value->tag) {
        case OPND_TEXT:
            out = operand_text(value);
            break;
        case OPND_INT:
            out = operand_int(value);
            break;
        case OPND_REAL:
            out = operand_real(value);
            break;
        case OPND_INT64:
            out = operand_int64(value);
            break;
        case OPND_WTEXT:
            out = operand_wtext(value);
            break;
        case OPND_SLOT:
            out = read_cell(e, operand_int(value));
            break;
        case OPND_NODE: {
            if (n->kind == NK_TEXT && n->first.tag == OPND_TEXT) {
                // A text constant met as a chain cell: its second operand is a node reference
                // here, so the text is read from the first operand, which holds the same text.
                out = operand_text(&n->first);
                break;
            }
            // Nested expressions are accepted only when a chain cell holds them; other node kinds
            // stay empty.
            if (n->kind != NK_CHAIN) break;
            const ExprNode* child = operand_node(value);
            if (!child) break;
            switch (child->kind) {
                case NK_NAMED:
                    if (child->first.tag == OPND_TEXT) evaluate_named_call(e, out, child);
                    break;
                // The temporary starts as nil, so a subscript that selects nothing gives the typed
                // form of nil.
                case NK_SUBSCRIPT: {
                    TObject* result = e.new_temporary();
                    evaluate_subscript(e, child, result);
                    out = e.typed(result);
                    break;
                }
                // The result is a table, never a binary, so keep_binaries has no bearing and
                // value_to_typed is enough.
                case NK_CONSTRUCTOR: {
                    TObject* result = e.new_temporary();
                    build_table_literal(e, child, result);
                    out = value_to_typed(result);
                    break;
                }
                case NK_CAPTURE:
                    evaluate_capture(e, out, child);
                    break;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    return out;
}

// Works without an evaluator and so has nowhere to keep temporaries: calls, subscripts,
// constructors and captures give an empty value. A binary variable goes through value_to_typed
// whatever keep_binaries says elsewhere.
TypedValue& evaluate_leaf(const LeafContext& r, TypedValue& out, const ExprOperand* operand) {
    out = TypedValue{};
    if (!operand) return out;
    switch (operand->tag) {
        case OPND_NODE: {
            const ExprNode* m = operand_node(operand);
            if (m && m->kind == NK_TEXT && m->first.tag == OPND_TEXT)
                out = operand_text(&m->first);
            break;
        }
        case OPND_TEXT:
            out = operand_text(operand);
            break;
        case OPND_INT:
            out = operand_int(operand);
            break;
        case OPND_REAL:
            out = operand_real(operand);
            break;
        case OPND_INT64:
            out = operand_int64(operand);
            break;
        case OPND_SLOT:
            out = read_cell(r.ctx, operand_int(operand), r.base);
            break;
        default:
            break;
    }
    return out;
}

void set_value_from_literal(VYX_State* L, const ExprOperand* operand, const CallFrame* frame,
                            TObject* out, bool force_copy, bool force_const) {
    if (!operand || !out) return;
    switch (operand->tag) {
        case OPND_TEXT:
        case OPND_WTEXT: {
            const bool wide = operand->tag == OPND_WTEXT;
            // force_const wins over force_copy, which wins over the frame's copy_strings. With no
            // frame and neither flag set, text is stored as constant.
            const bool copy = !force_const && (force_copy || (frame && frame->copy_strings));
            // A positive length is one more than the count handed to the host: 4 passes 3. Without
            // one, the copying branch uses the call that takes no length and the constant branch
            // passes -1.
            const int32_t length = operand->length;
            if (wide) {
                const char16_t* text = operand_wtext_ptr(operand);
                if (!text) text = u"";
                if (copy)
                    length > 0 ? VYX_SetWStringEx(L, out, text, length - 1) : VYX_SetWString(L, out, text);
                else
                    VYX_SetConstWStringEx(nullptr, out, text, length > 0 ? length - 1 : -1);
            } else {
                const char* text = operand_text_ptr(operand);
                if (!text) text = "";
                if (copy)
                    length > 0 ? VYX_SetStringEx(L, out, text, length - 1) : VYX_SetString(L, out, text);
                else
                    VYX_SetConstStringEx(nullptr, out, text, length > 0 ? length - 1 : -1);
            }
            break;
        }
        // Numbers overwrite type and payload without freeing what was there, so out must own
        // nothing on entry.
        case OPND_INT:
            out->type = VT_INT;
            vyx_set_payload_int(out, operand_int(operand));
            break;
        case OPND_REAL:
            out->type = VT_REAL;
            vyx_set_payload_real(out, operand_real(operand));
            break;
        case OPND_INT64:
            out->type = VT_INT64;
            vyx_set_payload_int64(out, operand_int64(operand));
            break;
        // A variable or nested node is not a literal and leaves out untouched, so a caller that
        // starts from nil still has nil.
        default:
            break;
    }
}

// The current frame decides whether text is copied; a null state means no frame, and text is then
// stored as constant.
void literal_to_value(ExprEvaluator& e, const ExprOperand* operand, TObject* out) {
    set_value_from_literal(e.ctx, operand, e.ctx ? e.ctx->frame : nullptr, out, false, false);
}

}  // namespace vyx
