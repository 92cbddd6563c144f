// Operators on plain values, and dispatch to the operator callbacks of object types.
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "kernel/value_ops.h"
#include "script/runtime.hpp"
#include "vyx/hostctl.h"

namespace vyx::script {

// Gives the code under which an object's operator callback sees the operator. The switch has no
// default, so compiler warnings can point at a BinOp that is added without a code.
int op_code(BinOp op) {
    switch (op) {
        case BinOp::Eq: return OP_EQ;
        case BinOp::Ne: return OP_NE;
        case BinOp::Lt: return OP_LT;
        case BinOp::Le: return OP_LE;
        case BinOp::Gt: return OP_GT;
        case BinOp::Ge: return OP_GE;
        case BinOp::Add: return OP_ADD;
        case BinOp::Sub: return OP_SUB;
        case BinOp::Mul: return OP_MUL;
        case BinOp::Div: return OP_DIV;
        case BinOp::Mod: return OP_MOD;
    }
    return 0;
}

const char* op_text(BinOp op) {
    switch (op) {
        case BinOp::Eq: return "=";
        case BinOp::Ne: return "<>";
        case BinOp::Lt: return "<";
        case BinOp::Le: return "<=";
        case BinOp::Gt: return ">";
        case BinOp::Ge: return ">=";
        case BinOp::Add: return "+";
        case BinOp::Sub: return "-";
        case BinOp::Mul: return "*";
        case BinOp::Div: return "/";
        case BinOp::Mod: return "mod";
    }
    return "?";
}

// Type names as the error messages below show them. An unlisted type gives its number instead of
// failing, so a message can be built for whatever record arrives.
std::string type_name(const TObject* v) {
    switch (vyx_type(v)) {
        case VT_INT: return "int";
        // A boolean is a real holding 1.0 or 0.0 whose length field carries VYX_BOOL_MARK. The
        // type alone cannot tell them apart, and in arithmetic true counts as 1.0.
        case VT_REAL: return v->length == VYX_BOOL_MARK ? "boolean" : "real";
        case VT_STRING: return "string";
        case VT_TABLE: return "table";
        case VT_STRBLOCK: return "string block";
        case VT_FUNCTION: return "function";
        case VT_GRAPH: return "graph";
        case VT_GRAPHGROUP: return "graph group";
        case VT_NIL: return "nil";
        case VT_BINARY: return "binary";
        case VT_EXPR: return "expression";
        case VT_OBJECT: {
            AnyBox* b = VYX_GetAny(v);
            if (b && b->manager && b->manager->type_name)
                return std::string("object ") + b->manager->type_name;
            return "object";
        }
        case VT_MATRIX: return "matrix";
        case VT_INT64: return "int64";
        case VT_WSTRING: return "wide string";
        default: return "type " + std::to_string(vyx_type(v));
    }
}

namespace {

// Null means that this operand has no say in the operator: it is not an object, has no box or
// manager, or its manager leaves op unset.
AnyOperatorFn operator_callback(const TObject* v) {
    if (vyx_type(v) != VT_OBJECT) return nullptr;
    AnyBox* box = VYX_GetAny(v);
    return box && box->manager ? box->manager->op : nullptr;
}

bool is_number(int t) { return t == VT_INT || t == VT_INT64 || t == VT_REAL; }
bool is_text(int t) { return t == VT_STRING || t == VT_STRBLOCK || t == VT_WSTRING; }

// Turns a three-way result (c below, equal to or above zero) into the boolean of the comparison.
// Unordered operands have no such c, which is why number_op deals with NaN before it comes here.
void set_compare(VYX_State* L, BinOp op, int c, Val& out) {
    bool r = false;
    switch (op) {
        case BinOp::Eq: r = c == 0; break;
        case BinOp::Ne: r = c != 0; break;
        case BinOp::Lt: r = c < 0; break;
        case BinOp::Le: r = c <= 0; break;
        case BinOp::Gt: r = c > 0; break;
        case BinOp::Ge: r = c >= 0; break;
        default: break;
    }
    VYX_SetBool(L, &out.o, r);
}

bool is_comparison(BinOp op) {
    return op == BinOp::Eq || op == BinOp::Ne || op == BinOp::Lt || op == BinOp::Le ||
           op == BinOp::Gt || op == BinOp::Ge;
}

// Slow-path twin of number_fast_path, and the two must agree on result types. It also finishes
// what that one declines: the error for a remainder by zero and the overflow past 64 bits. Both
// operands must already be known to be numbers.
void number_op(StateImpl& S, BinOp op, const TObject* a, const TObject* b, Val& out) {
    const int ta = a->type, tb = b->type;
    const bool integral = ta != VT_REAL && tb != VT_REAL;
    if (is_comparison(op)) {
        int c;
        // Two integers are compared as integers, because int64 values beyond 2^53 would lose
        // digits as doubles and different values could come out equal.
        if (integral) {
            int64_t x = VYX_AsInt64(a), y = VYX_AsInt64(b);
            c = x < y ? -1 : x > y ? 1 : 0;
        } else {
            double x = VYX_AsDouble(a), y = VYX_AsDouble(b);
            // NaN is unordered: '<>' is true and the other five comparisons are false, even for
            // NaN against itself.
            if (std::isnan(x) || std::isnan(y)) {
                VYX_SetBool(S.L, &out.o, op == BinOp::Ne);
                return;
            }
            c = x < y ? -1 : x > y ? 1 : 0;
        }
        set_compare(S.L, op, c, out);
        return;
    }
    // Division is left to the real branch below, so 7 / 2 gives 3.5 and a zero divisor gives an
    // infinity or NaN instead of an error.
    if (integral && op != BinOp::Div) {
        int64_t x = VYX_AsInt64(a), y = VYX_AsInt64(b), r = 0;
        bool overflow = false;
        switch (op) {
            case BinOp::Add: overflow = __builtin_add_overflow(x, y, &r); break;
            case BinOp::Sub: overflow = __builtin_sub_overflow(x, y, &r); break;
            case BinOp::Mul: overflow = __builtin_mul_overflow(x, y, &r); break;
            case BinOp::Mod:
                if (y == 0) script_error(S, "division by zero in 'mod'");
                // The remainder by -1 is 0 for any x. Computing it would overflow for INT64_MIN
                // and can trap on the processor. Otherwise the sign follows the left operand: -7
                // mod 3 is -1.
                r = (y == -1) ? 0 : x % y;
                break;
            default: break;
        }
        // For example 9223372036854775807L + 1 becomes the real 9223372036854775808.0. Mod leaves
        // overflow false, so the last arm below can only be a multiplication.
        if (overflow) {
            // Past the 64-bit range the value continues as a real.
            double dx = static_cast<double>(x), dy = static_cast<double>(y);
            VYX_SetReal(S.L, &out.o, op == BinOp::Add ? dx + dy : op == BinOp::Sub ? dx - dy : dx * dy);
            return;
        }
        // Two int32 operands widen only when they must: 2147483647 + 1 gives the int64 2147483648.
        // With an int64 operand the result stays int64 even if it is small, so 5L + 1 is 6L.
        if (ta == VT_INT && tb == VT_INT && r >= INT32_MIN && r <= INT32_MAX)
            VYX_SetInt(S.L, &out.o, static_cast<int32_t>(r));
        else
            VYX_SetInt64(S.L, &out.o, r);
        return;
    }
    double x = VYX_AsDouble(a), y = VYX_AsDouble(b), r = 0;
    switch (op) {
        case BinOp::Add: r = x + y; break;
        case BinOp::Sub: r = x - y; break;
        case BinOp::Mul: r = x * y; break;
        case BinOp::Div: r = x / y; break;
        case BinOp::Mod: r = std::fmod(x, y); break;
        default: break;
    }
    VYX_SetReal(S.L, &out.o, r);
}

// out := x + y, written straight into a host buffer.
void concat_text(StateImpl& S, TObject* out, std::string_view x, std::string_view y) {
    // The caller has checked the length, so n + 1 fits the int32 length field. That field counts
    // the terminator: "ab" + "cd" allocates 5 bytes and stores length 5.
    const size_t n = x.size() + y.size();
    auto* p = static_cast<char*>(VYX_Malloc(n + 1));
    if (!p) script_error(S, "out of memory");
    if (!x.empty()) std::memcpy(p, x.data(), x.size());
    if (!y.empty()) std::memcpy(p + x.size(), y.data(), y.size());
    p[n] = '\0';
    // The old content goes only after both copies are made, since x or y may view the text that
    // out still holds.
    VYX_FreeObjectContent(S.L, out);
    kernel::write_record(out, VT_STRING, kernel::pointer_word(p), static_cast<int32_t>(n) + 1);
}

// Concatenations longer than a string value can hold are script errors, never a silent nil.
void check_text_length(StateImpl& S, size_t length, bool wide) {
    if (length > static_cast<size_t>(wide ? VYX_MAX_WIDE_TEXT : VYX_MAX_NARROW_TEXT))
        script_error(S, "string too long");
}

// Handles '+' and the comparisons of two texts and returns false for any other operator, which
// binary_op then reports as an error. One wide operand makes the whole operation wide, so narrow +
// wide gives a wide string.
bool text_op(StateImpl& S, BinOp op, const TObject* a, const TObject* b, Val& out) {
    if (op != BinOp::Add && !is_comparison(op)) return false;
    const bool wide = a->type == VT_WSTRING || b->type == VT_WSTRING;
    if (wide) {
        const size_t na = static_cast<size_t>(VYX_WStringLen(a));
        const size_t nb = static_cast<size_t>(VYX_WStringLen(b));
        // Checked before the texts are fetched and joined, so an oversized result costs no
        // allocation here.
        if (op == BinOp::Add) check_text_length(S, na + nb, true);
        const char16_t* pa = VYX_AsWString(a);
        const char16_t* pb = VYX_AsWString(b);
        // A null pointer is read as an empty text of length 0, whatever length was reported for
        // it.
        std::u16string_view x(pa ? pa : u"", pa ? na : 0), y(pb ? pb : u"", pb ? nb : 0);
        if (op == BinOp::Add) {
            std::u16string joined;
            joined.reserve(x.size() + y.size());
            joined.append(x).append(y);
            // By now joined holds its own copy and the views are no longer used. Releasing the
            // arena before the append could leave them dangling.
            release_arena_if_idle();
            VYX_SetWStringEx(S.L, &out.o, joined.data(), static_cast<int32_t>(joined.size()));
            return true;
        }
        int c = x.compare(y);
        release_arena_if_idle();
        set_compare(S.L, op, c < 0 ? -1 : c > 0 ? 1 : 0, out);
        return true;
    }
    std::string_view x(VYX_AsString(a), static_cast<size_t>(VYX_StringLen(a)));
    std::string_view y(VYX_AsString(b), static_cast<size_t>(VYX_StringLen(b)));
    if (op == BinOp::Add) {
        check_text_length(S, x.size() + y.size(), false);
        concat_text(S, &out.o, x, y);
        return true;
    }
    // Order is by byte value, not by alphabet or language: "Z" sorts before "a", and a text sorts
    // before its own extensions.
    int c = x.compare(y);
    set_compare(S.L, op, c < 0 ? -1 : c > 0 ? 1 : 0, out);
    return true;
}

int call_operator(StateImpl& S, AnyOperatorFn fn, int code, TObject* left, TObject* right,
                  TObject* result) {
    return guarded_plugin_call(S, [&] { return fn(S.L, code, left, right, result); });
}

}  // namespace

// Asks the left operand's callback first, then the right one's. A nonzero return means the
// operator was handled, and false here means that nobody did. Both callbacks get the operands in
// source order, so an object on the right finds itself in `right`.
bool object_op(StateImpl& S, int code, TObject* left, TObject* right, TObject* result) {
    const bool index_list = code == OP_SUBSCRIPT_GET || code == OP_SUBSCRIPT_SET;
    if (AnyOperatorFn fn = operator_callback(left))
        if (call_operator(S, fn, code, left, right, result)) return true;
    // For the subscript codes the right operand is the index list and not a partner of the
    // operator, so its callback is not asked.
    if (!index_list)
        if (AnyOperatorFn fn = operator_callback(right))
            if (call_operator(S, fn, code, left, right, result)) return true;
    return false;
}

// The buffer grows to at least twice its text, so that a string built by appending is copied
// a logarithmic number of times rather than once per piece.
bool append_in_place(StateImpl& S, TObject* cell, const TObject* piece) {
    // Returning false leaves the cell untouched and tells the caller to concatenate the ordinary
    // way. Only an owned narrow string may be written to or reallocated here.
    if (cell->type != VT_STRING || cell->ownership != VYX_OWNED) return false;
    if (piece->type != VT_STRING && piece->type != VT_STRBLOCK) return false;
    auto* p = static_cast<char*>(vyx_payload_ptr(cell));
    const char* bytes = VYX_AsString(piece);
    if (!p || bytes == p) return false;  // a string appended to itself takes the plain way
    const size_t n = static_cast<size_t>(VYX_StringLen(cell));
    const size_t m = static_cast<size_t>(VYX_StringLen(piece));
    check_text_length(S, n + m, false);
    const size_t need = n + m + 1;
    // The record stores no capacity, so the allocator is asked for the real block size. With n =
    // 100 and m = 10 a full block grows to max(111, 201) = 201 bytes, and further short pieces
    // then fit without a move.
    if (malloc_usable_size(p) < need) {
        size_t room = std::max(need, 2 * n + 1);
        room = std::min(room, static_cast<size_t>(VYX_MAX_NARROW_TEXT) + 1);
        auto* q = static_cast<char*>(VYX_ReallocNoLeak(p, room));
        if (!q) script_error(S, "out of memory");
        p = q;
        // Stored at once, because the reallocation may have moved the block and the cell's old
        // pointer would dangle.
        vyx_set_payload_ptr(cell, p);
    }
    if (m) std::memcpy(p + n, bytes, m);
    p[n + m] = '\0';
    cell->length = static_cast<int32_t>(n + m + 1);
    return true;
}

// -x is 0 - x for numbers and objects (an object's operator callback sees 0 on the left).
void negate(StateImpl& S, TObject* a, Val& out) {
    out.release();
    const int t = vyx_type(a);
    if (!is_number(t) && t != VT_OBJECT)
        script_error(S, "unary operator '-' cannot be applied to " + type_name(a));
    TObject zero;
    vyx_init_nil(&zero);
    VYX_SetInt(S.L, &zero, 0);
    if (t == VT_OBJECT) {
        if (object_op(S, OP_SUB, &zero, a, &out.o)) return;
        out.release();
        script_error(S, "unary operator '-' is not defined for " + type_name(a));
    }
    number_op(S, BinOp::Sub, &zero, a, out);
}

// The cell is both left operand and result, so a callback must be able to write its result over
// its own left side. False leaves it to the caller to choose another way.
bool in_place_object_op(StateImpl& S, BinOp op, TObject* cell, TObject* value) {
    return object_op(S, op_code(op), cell, value, cell);
}

void binary_op(StateImpl& S, BinOp op, TObject* a, TObject* b, Val& out) {
    // The result slot is emptied before the operands are read, so out must not be the record of a
    // or b.
    out.release();
    const int ta = vyx_type(a), tb = vyx_type(b);
    // Objects come before the nil and identity rules below. Comparing an object with nil is
    // therefore up to its callback, and is an error when no callback takes it.
    if (ta == VT_OBJECT || tb == VT_OBJECT) {
        if (object_op(S, op_code(op), a, b, &out.o)) return;
        // A callback may have written to the result before it declined, so the slot is emptied
        // again before the error is raised.
        out.release();
        script_error(S, std::string("operator '") + op_text(op) + "' is not defined for " +
                            type_name(a) + " and " + type_name(b));
    }
    if (is_number(ta) && is_number(tb)) {
        number_op(S, op, a, b, out);
        return;
    }
    if (is_text(ta) && is_text(tb) && text_op(S, op, a, b, out)) return;
    if (op == BinOp::Eq || op == BinOp::Ne) {
        bool same;
        // Equality of the remaining types does not raise an error: nil equals only nil, different
        // types are unequal, binaries compare by content, and the others by payload word, which
        // for pointer payloads means the same instance.
        if (ta == VT_NIL || tb == VT_NIL) same = ta == tb;
        else if (ta != tb) same = false;
        else if (ta == VT_BINARY)
            same = a->length == b->length &&
                   std::memcmp(vyx_payload_ptr(a), vyx_payload_ptr(b),
                               static_cast<size_t>(a->length)) == 0;
        else same = vyx_payload_word(a) == vyx_payload_word(b);
        VYX_SetBool(S.L, &out.o, op == BinOp::Eq ? same : !same);
        return;
    }
    script_error(S, std::string("operator '") + op_text(op) + "' cannot be applied to " +
                        type_name(a) + " and " + type_name(b));
}

}  // namespace vyx::script
