// Arithmetic and comparisons of numbers (int32, int64 or real), inlined into the executor: the
// common case of every loop counter and sum. Other operand types go to binary_op.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "script/ast.hpp"
#include "vyx/value.h"

namespace vyx::script {

inline void write_number(TObject* out, int type, uint64_t payload, int32_t length = 0) {
    out->type = static_cast<int8_t>(type);
    vyx_set_payload_word(out, payload);
    out->length = length;
    std::memset(out->extra, 0, sizeof out->extra);
    out->ownership = VYX_OWNED;
}

inline void write_bool(TObject* out, bool b) {
    const double d = b ? 1.0 : 0.0;
    uint64_t w;
    std::memcpy(&w, &d, 8);
    write_number(out, VT_REAL, w, VYX_BOOL_MARK);
}

inline void write_real(TObject* out, double d) {
    uint64_t w;
    std::memcpy(&w, &d, 8);
    write_number(out, VT_REAL, w);
}

inline bool compare_result(BinOp op, int c) {
    switch (op) {
        case BinOp::Eq: return c == 0;
        case BinOp::Ne: return c != 0;
        case BinOp::Lt: return c < 0;
        case BinOp::Le: return c <= 0;
        case BinOp::Gt: return c > 0;
        default: return c >= 0;  // Ge
    }
}

// out (a fresh nil record) := a op b when both are numbers: integers stay integers, anything
// with a real is computed in reals; false leaves the work to binary_op (other types, remainders
// by zero, 64-bit overflow).
[[gnu::always_inline]] inline bool number_fast_path(BinOp op, const TObject* a, const TObject* b, TObject* out) {
    const int ta = a->type, tb = b->type;
    if (ta == VT_INT && tb == VT_INT && (op == BinOp::Add || op == BinOp::Sub || op == BinOp::Mul)) {
        // Two int32 operands (a loop counter): the result cannot overflow 64 bits.
        const int64_t x = vyx_payload_int(a), y = vyx_payload_int(b);
        const int64_t r = op == BinOp::Add ? x + y : op == BinOp::Sub ? x - y : x * y;
        if (r >= INT32_MIN && r <= INT32_MAX)
            write_number(out, VT_INT, static_cast<uint32_t>(static_cast<int32_t>(r)));
        else
            write_number(out, VT_INT64, static_cast<uint64_t>(r));
        return true;
    }
    if ((ta == VT_INT || ta == VT_INT64) && (tb == VT_INT || tb == VT_INT64)) {
        const int64_t x = ta == VT_INT ? vyx_payload_int(a) : vyx_payload_int64(a);
        const int64_t y = tb == VT_INT ? vyx_payload_int(b) : vyx_payload_int64(b);
        int64_t r;
        bool overflow;
        switch (op) {
            case BinOp::Add: overflow = __builtin_add_overflow(x, y, &r); break;
            case BinOp::Sub: overflow = __builtin_sub_overflow(x, y, &r); break;
            case BinOp::Mul: overflow = __builtin_mul_overflow(x, y, &r); break;
            case BinOp::Div:
                // `/` always gives a real.
                write_real(out, static_cast<double>(x) / static_cast<double>(y));
                return true;
            case BinOp::Mod:
                if (y == 0) return false;  // the error is binary_op's
                r = y == -1 ? 0 : x % y;
                overflow = false;
                break;
            default:
                write_bool(out, compare_result(op, x < y ? -1 : x > y ? 1 : 0));
                return true;
        }
        if (overflow) return false;  // past 64 bits the value goes on as a real
        // Two int32 operands give an int32 while it fits; anything with an int64 stays int64.
        if (ta == VT_INT && tb == VT_INT && r >= INT32_MIN && r <= INT32_MAX)
            write_number(out, VT_INT, static_cast<uint32_t>(static_cast<int32_t>(r)));
        else
            write_number(out, VT_INT64, static_cast<uint64_t>(r));
        return true;
    }
    const bool ra = ta == VT_REAL, rb = tb == VT_REAL;
    if ((ra || ta == VT_INT || ta == VT_INT64) && (rb || tb == VT_INT || tb == VT_INT64)) {
        // At least one real: both operands as reals.
        auto as_real = [](const TObject* v, int t) {
            return t == VT_REAL ? vyx_payload_real(v)
                 : t == VT_INT  ? static_cast<double>(vyx_payload_int(v))
                                : static_cast<double>(vyx_payload_int64(v));
        };
        const double x = as_real(a, ta), y = as_real(b, tb);
        switch (op) {
            case BinOp::Add: write_real(out, x + y); return true;
            case BinOp::Sub: write_real(out, x - y); return true;
            case BinOp::Mul: write_real(out, x * y); return true;
            case BinOp::Div: write_real(out, x / y); return true;
            case BinOp::Mod: write_real(out, std::fmod(x, y)); return true;
            default:
                if (std::isnan(x) || std::isnan(y)) write_bool(out, op == BinOp::Ne);
                else write_bool(out, compare_result(op, x < y ? -1 : x > y ? 1 : 0));
                return true;
        }
    }
    return false;
}

inline bool truthy(const TObject* v);

static_assert(BinOp::Eq < BinOp::Ge && BinOp::Ne < BinOp::Ge && BinOp::Lt < BinOp::Ge && BinOp::Le < BinOp::Ge &&
                  BinOp::Gt < BinOp::Ge && BinOp::Ge < BinOp::Add && BinOp::Ge < BinOp::Sub &&
                  BinOp::Ge < BinOp::Mul && BinOp::Ge < BinOp::Div && BinOp::Ge < BinOp::Mod,
              "the comparisons come first");

// The truth of `a op b` for two numbers, without making its value; false when the operands are
// not numbers the fast path takes.
[[gnu::always_inline]] inline bool number_condition(BinOp op, const TObject* a, const TObject* b, bool* truth) {
    if (a->type == VT_INT && b->type == VT_INT && op <= BinOp::Ge) {
        const int32_t x = vyx_payload_int(a), y = vyx_payload_int(b);
        *truth = compare_result(op, x < y ? -1 : x > y ? 1 : 0);
        return true;
    }
    TObject r;
    if (!number_fast_path(op, a, b, &r)) return false;
    *truth = truthy(&r);
    return true;
}

inline bool truthy(const TObject* v) {
    switch (vyx_type(v)) {
        case VT_NIL: return false;
        case VT_INT: return vyx_payload_int(v) != 0;
        case VT_INT64: return vyx_payload_int64(v) != 0;
        case VT_REAL: return vyx_payload_real(v) != 0.0;
        default: return true;
    }
}

}  // namespace vyx::script
