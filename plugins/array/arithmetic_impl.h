// Element-wise arithmetic and comparisons of an array with a number or with an array of the same
// element type (broadcast as xtensor does). Included by one translation unit per element type.
//
// Integer arithmetic wraps in two's complement (computed in the unsigned type, so no signed
// overflow occurs); integer quotients truncate toward zero and remainders take the dividend's
// sign. A zero divisor is a script error; the most negative value divided by -1 wraps to itself
// (remainder 0). Double arithmetic is IEEE and vectorised with xsimd.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include <xtensor/xarray.hpp>
#include <xtensor/xmath.hpp>
#include <xtensor/xnoalias.hpp>
#include <xtensor/xoperation.hpp>

#include "kernels/division_by_number.h"
#include "operators.h"
#include "raw_loops.h"
#include "result_builders.h"
#include "result_limit.h"
#include "wrapping_arithmetic.h"
#include "vyx/host.h"
#include "vyx/value.h"

namespace vyx::array {
namespace arithmetic {

[[noreturn]] inline void throw_division_by_zero() {
    throw std::domain_error("integer division by zero");
}

template <class T>
T checked_div(T a, T b) {
    if (b == 0) throw_division_by_zero();
    if (b == -1) return wrapping_sub<T>(0, a);
    return a / b;
}
template <class T>
T checked_mod(T a, T b) {
    if (b == 0) throw_division_by_zero();
    if (b == -1) return 0;
    return a % b;
}

// Sum, difference and product. On scalars they wrap through the unsigned type; on xsimd
// batches (whose lanes wrap anyway) the plain operators keep the work vectorised.
struct Add {
    template <class A>
    auto operator()(A a, A b) const -> decltype(a + b) {
        if constexpr (std::is_integral_v<A>) return wrapping_add(a, b);
        else return a + b;
    }
};
struct Sub {
    template <class A>
    auto operator()(A a, A b) const -> decltype(a - b) {
        if constexpr (std::is_integral_v<A>) return wrapping_sub(a, b);
        else return a - b;
    }
};
struct Mul {
    template <class A>
    auto operator()(A a, A b) const -> decltype(a * b) {
        if constexpr (std::is_integral_v<A>) return wrapping_mul(a, b);
        else return a * b;
    }
};
struct Div {
    template <class T>
    T operator()(T a, T b) const { return checked_div(a, b); }
};
struct Mod {
    template <class T>
    T operator()(T a, T b) const { return checked_mod(a, b); }
};

// Quotient and remainder of integers once every divisor is known not to be zero (the check is
// made before the loop, so the loop itself has no early exit); the double quotient is IEEE.
struct DivNonzero {
    template <class T>
    T operator()(T a, T b) const {
        if constexpr (std::is_floating_point_v<T>) return a / b;
        else return b == -1 ? wrapping_sub<T>(0, a) : static_cast<T>(a / b);
    }
};
struct ModNonzero {
    template <class T>
    T operator()(T a, T b) const { return b == -1 ? T{0} : static_cast<T>(a % b); }
};

// Quotient and remainder of int32 elements by non-zero int32 elements through the double
// quotient: both convert exactly and |a| <= 2^31, so the rounded quotient stays on the same
// side of every integer as the exact one (an inexact quotient is at least 1/|b| away from an
// integer, more than its rounding error |a / b| 2^-53), and truncating it gives the integer
// quotient; unlike the integer divide instruction it runs in vectors. The truncation goes
// through int64, so the one quotient beyond int32, the most negative value divided by -1 (2^31),
// wraps to itself as the integer arithmetic does.
struct DivInt32Pairs {
    std::int32_t operator()(std::int32_t a, std::int32_t b) const {
        return static_cast<std::int32_t>(
            static_cast<std::int64_t>(static_cast<double>(a) / static_cast<double>(b)));
    }
};
struct ModInt32Pairs {
    std::int32_t operator()(std::int32_t a, std::int32_t b) const {
        return wrapping_sub(a, wrapping_mul(DivInt32Pairs{}(a, b), b));
    }
};
// The same for int64 elements and divisors that all lie within 2^52 (checked per block).
struct DivInt64PairsInDouble {
    std::int64_t operator()(std::int64_t a, std::int64_t b) const {
        return static_cast<std::int64_t>(static_cast<double>(a) / static_cast<double>(b));
    }
};
struct ModInt64PairsInDouble {
    std::int64_t operator()(std::int64_t a, std::int64_t b) const {
        return wrapping_sub(a, wrapping_mul(DivInt64PairsInDouble{}(a, b), b));
    }
};
inline constexpr std::int64_t kExactInDouble = std::int64_t{1} << 52;

// Calls fn with the element operation that `op` names for elements of T, with division by zero
// already refused by the caller. A double array divides for both OP_DIV and OP_MOD.
template <class T, class Fn>
void with_arithmetic(int op, Fn&& fn) {
    switch (op) {
        case OP_ADD: fn(Add{}); break;
        case OP_SUB: fn(Sub{}); break;
        case OP_MUL: fn(Mul{}); break;
        case OP_DIV:
            if constexpr (std::is_same_v<T, std::int32_t>) fn(DivInt32Pairs{});
            else fn(DivNonzero{});
            break;
        default:
            if constexpr (std::is_floating_point_v<T>) fn(DivNonzero{});
            else if constexpr (std::is_same_v<T, std::int32_t>) fn(ModInt32Pairs{});
            else fn(ModNonzero{});
            break;
    }
}

// out[i] = a[i] / b[i] or a[i] % b[i] for int64 elements (no b[i] zero; out may be a or b):
// blocks whose elements and divisors all lie within 2^52 through the double quotient, in
// vectors, the others element by element.
inline void int64_pair_division(int op, const std::int64_t* a, const std::int64_t* b,
                                std::int64_t* out, std::size_t n) {
    constexpr std::size_t kBlock = 1024;
    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t m = n - start < kBlock ? n - start : kBlock;
        const std::int64_t* x = a + start;
        const std::int64_t* y = b + start;
        std::int64_t* o = out + start;
        const bool in_double = raw::all_within(x, m, kExactInDouble) &&
                               raw::all_within(y, m, kExactInDouble);
        if (op == OP_DIV) {
            if (in_double) raw::rows_by_vector(x, y, o, m, m, DivInt64PairsInDouble{});
            else raw::rows_by_vector(x, y, o, m, m, DivNonzero{});
        } else {
            if (in_double) raw::rows_by_vector(x, y, o, m, m, ModInt64PairsInDouble{});
            else raw::rows_by_vector(x, y, o, m, m, ModNonzero{});
        }
    }
}

// Hands the lazy expression left OP right to `sink`; each side is an xarray of T or a scalar T.
template <class T, class A, class B, class Sink>
void with_expression(int op, const A& a, const B& b, Sink&& sink) {
    if constexpr (std::is_floating_point_v<T>) {
        switch (op) {
            case OP_ADD: sink(a + b); break;
            case OP_SUB: sink(a - b); break;
            case OP_MUL: sink(a * b); break;
            default: sink(a / b); break;
        }
    } else {
        switch (op) {
            case OP_ADD: sink(xt::make_lambda_xfunction(Add{}, a, b)); break;
            case OP_SUB: sink(xt::make_lambda_xfunction(Sub{}, a, b)); break;
            case OP_MUL: sink(xt::make_lambda_xfunction(Mul{}, a, b)); break;
            case OP_DIV: sink(xt::make_lambda_xfunction(Div{}, a, b)); break;
            default: sink(xt::make_lambda_xfunction(Mod{}, a, b)); break;
        }
    }
}

// left OP right evaluated into a new array.
template <class T, class A, class B>
xt::xarray<T> evaluate(int op, const A& a, const B& b) {
    xt::xarray<T> values;
    with_expression<T>(op, a, b, [&](auto&& e) { values = e; });
    return values;
}

// True when `other` broadcasts onto `self` without changing self's shape.
template <class Array>
bool broadcasts_onto(const Array& other, const Array& self) {
    const std::size_t n = other.dimension();
    const std::size_t r = self.dimension();
    if (n > r) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t o = other.shape()[n - 1 - i];
        if (o != 1 && o != self.shape()[r - 1 - i]) return false;
    }
    return true;
}

// True when `b`'s shape equals the trailing axes of `a`'s shape (equal shapes included): then b
// repeats unchanged over every "row" of a's storage.
template <class Array>
bool spans_trailing_axes(const Array& b, const Array& a) {
    const std::size_t n = b.dimension();
    const std::size_t r = a.dimension();
    if (n > r) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (b.shape()[i] != a.shape()[r - n + i]) return false;
    }
    return true;
}

struct LessEqual {
    template <class A>
    bool operator()(A a, A b) const { return a <= b; }
};
struct GreaterEqual {
    template <class A>
    bool operator()(A a, A b) const { return a >= b; }
};
struct Less {
    template <class A>
    bool operator()(A a, A b) const { return a < b; }
};
struct Greater {
    template <class A>
    bool operator()(A a, A b) const { return a > b; }
};

// Calls fn with the element comparison that `op` names.
template <class Fn>
decltype(auto) with_comparison(int op, Fn&& fn) {
    switch (op) {
        case OP_LE: return fn(LessEqual{});
        case OP_GE: return fn(GreaterEqual{});
        case OP_LT: return fn(Less{});
        default: return fn(Greater{});
    }
}

// Array against number (or number against array) into a new bool array of the array's shape.
template <class T>
xt::xarray<bool> compare(int op, const xt::xarray<T>& a, T s) {
    xt::xarray<bool> out(a.shape());
    with_comparison(op, [&](auto f) { raw::array_scalar(a.data(), s, out.data(), a.size(), f); });
    return out;
}
template <class T>
xt::xarray<bool> compare(int op, T s, const xt::xarray<T>& a) {
    xt::xarray<bool> out(a.shape());
    with_comparison(op, [&](auto f) { raw::scalar_array(s, a.data(), out.data(), a.size(), f); });
    return out;
}

// Array against array, broadcast. The vectorised comparison of the expression library writes
// wrong elements into a bool array when it broadcasts, so it is never used: when one operand
// spans the other's trailing axes a plain loop repeats it over the rows, and any other
// broadcast goes through an element-by-element function.
template <class T>
xt::xarray<bool> compare(int op, const xt::xarray<T>& a, const xt::xarray<T>& b) {
    return with_comparison(op, [&](auto f) -> xt::xarray<bool> {
        if (spans_trailing_axes(b, a)) {
            xt::xarray<bool> out(a.shape());
            if (b.size() == 1) {
                raw::array_scalar(a.data(), b.data()[0], out.data(), a.size(), f);
            } else if (b.size() != 0) {
                raw::rows_by_vector(a.data(), b.data(), out.data(), a.size(), b.size(), f);
            }
            return out;
        }
        if (spans_trailing_axes(a, b)) {
            xt::xarray<bool> out(b.shape());
            if (a.size() == 1) {
                raw::scalar_array(a.data()[0], b.data(), out.data(), b.size(), f);
            } else if (a.size() != 0) {
                raw::vector_by_rows(a.data(), b.data(), out.data(), b.size(), a.size(), f);
            }
            return out;
        }
        xt::xarray<bool> out = xt::make_lambda_xfunction(std::move(f), a, b);
        return out;
    });
}

inline bool is_comparison(int op) {
    return op == OP_LE || op == OP_GE || op == OP_LT || op == OP_GT;
}

template <class T>
T scalar_of(const TObject* value) {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        return VYX_AsInt(value);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return VYX_AsInt64(value);
    } else {
        return static_cast<T>(VYX_AsDouble(value));
    }
}

// Refuses an integer division when the divisor array holds a zero and the result has elements
// (every divisor element is then used).
template <class T>
void refuse_zero_divisor(int op, const xt::xarray<T>& divisor, std::size_t result_size) {
    if constexpr (!std::is_floating_point_v<T>) {
        if ((op == OP_DIV || op == OP_MOD) && result_size != 0 &&
            std::find(divisor.data(), divisor.data() + divisor.size(), T{0}) !=
                divisor.data() + divisor.size()) {
            throw_division_by_zero();
        }
    }
}

// out[i] = a[i] OP s (self on the left) or s OP a[i] (self on the right) for i < n; `a` may be
// `out`; a zero integer divisor has been refused. Integer arrays divided by the number go
// through the vector division kernels (kernels/division_by_number.h).
template <class T>
void with_number(int op, const T* a, T s, T* out, std::size_t n, bool self_is_left) {
    if (n == 0) return;
    if constexpr (std::is_integral_v<T>) {
        if (self_is_left && op == OP_DIV) return kernels::quotients(a, s, out, n);
        if (self_is_left && op == OP_MOD) return kernels::remainders(a, s, out, n);
    }
    if (self_is_left) {
        with_arithmetic<T>(op, [&](auto f) { raw::array_scalar(a, s, out, n, f); });
    } else {
        with_arithmetic<T>(op, [&](auto f) { raw::scalar_array(s, a, out, n, f); });
    }
}

// Array OP number (or number OP array when self stands on the right).
template <class Tag>
int with_scalar(int op, HolderOf<Tag>& holder, VYX_State* L, bool self_is_left, bool in_place,
                element_t<Tag> s, TObject* result) {
    using T = element_t<Tag>;
    auto& x = *holder.data;
    if (is_comparison(op)) {
        if (self_is_left) {
            store_array_value<XTBool>(L, result, compare(op, x, s));
        } else {
            store_array_value<XTBool>(L, result, compare(op, s, x));
        }
        return 1;
    }
    if (in_place) {
        // One pass over self's storage, no allocation. A zero divisor is refused before any
        // element changes.
        if constexpr (!std::is_floating_point_v<T>) {
            if ((op == OP_DIV || op == OP_MOD) && self_is_left && s == 0) throw_division_by_zero();
        }
        if (!self_is_left) refuse_zero_divisor(op, x, x.size());
        with_number(op, x.data(), s, x.data(), x.size(), self_is_left);
        return 1;
    }
    // A new array; a zero divisor is an error only when some element meets it.
    const std::size_t n = x.size();
    if constexpr (!std::is_floating_point_v<T>) {
        if ((op == OP_DIV || op == OP_MOD) && self_is_left && s == 0 && n != 0) {
            throw_division_by_zero();
        }
    }
    if (!self_is_left) refuse_zero_divisor(op, x, n);
    xt::xarray<T> out(x.shape());
    with_number(op, x.data(), s, out.data(), n, self_is_left);
    store_array_value<Tag>(L, result, std::move(out));
    return 1;
}

// out = a OP b where b spans a's trailing axes (out has a's shape and may be a itself): b
// repeats over a's rows. The caller has refused zero divisors.
template <class T>
void rows_op_vector(int op, const T* a, const xt::xarray<T>& b, T* out, std::size_t n) {
    const std::size_t m = b.size();
    if (n == 0 || m == 0) return;
    if constexpr (std::is_same_v<T, std::int64_t>) {
        if ((op == OP_DIV || op == OP_MOD) && m == n) {
            int64_pair_division(op, a, b.data(), out, n);
            return;
        }
    }
    with_arithmetic<T>(op, [&](auto f) {
        if (m == 1) raw::array_scalar(a, b.data()[0], out, n, f);
        else raw::rows_by_vector(a, b.data(), out, n, m, f);
    });
}

// out = a OP b where a spans b's trailing axes (out has b's shape).
template <class T>
void vector_op_rows(int op, const xt::xarray<T>& a, const T* b, T* out, std::size_t n) {
    const std::size_t m = a.size();
    if (n == 0 || m == 0) return;
    with_arithmetic<T>(op, [&](auto f) {
        if (m == 1) raw::scalar_array(a.data()[0], b, out, n, f);
        else raw::vector_by_rows(a.data(), b, out, n, m, f);
    });
}

// a OP b into a new array: plain loops when one operand spans the other's trailing axes, the
// broadcasting expression otherwise.
template <class T>
xt::xarray<T> evaluate_arrays(int op, const xt::xarray<T>& a, const xt::xarray<T>& b) {
    if (spans_trailing_axes(b, a)) {
        refuse_zero_divisor(op, b, a.size());
        xt::xarray<T> out(a.shape());
        rows_op_vector(op, a.data(), b, out.data(), a.size());
        return out;
    }
    if (spans_trailing_axes(a, b)) {
        refuse_zero_divisor(op, b, b.size());
        xt::xarray<T> out(b.shape());
        vector_op_rows(op, a, b.data(), out.data(), b.size());
        return out;
    }
    return evaluate<T>(op, a, b);
}

// Array OP array of the same element type, broadcast.
template <class Tag>
int with_array(int op, HolderOf<Tag>& holder, VYX_State* L, bool self_is_left, bool in_place,
               HolderOf<Tag>& other, TObject* result) {
    using T = element_t<Tag>;
    const auto& a = self_is_left ? *holder.data : *other.data;
    const auto& b = self_is_left ? *other.data : *holder.data;
    // The broadcast shape may be far larger than either operand.
    limit_broadcast_result(nullptr, is_comparison(op) ? sizeof(bool) : sizeof(T), a.shape(),
                           b.shape());
    if (is_comparison(op)) {
        store_array_value<XTBool>(L, result, compare(op, a, b));
        return 1;
    }
    if (in_place && self_is_left && broadcasts_onto(*other.data, *holder.data)) {
        // Self keeps its shape: the elements are updated in place, each read before it is
        // written, so self OP self is safe too. A zero divisor is refused before anything
        // changes.
        auto& x = *holder.data;
        refuse_zero_divisor(op, *other.data, x.size());
        if (spans_trailing_axes(*other.data, x)) {
            rows_op_vector(op, x.data(), *other.data, x.data(), x.size());
        } else {
            with_expression<T>(op, a, b, [&](auto&& e) { xt::noalias(x) = e; });
        }
        return 1;
    }
    xt::xarray<T> values = evaluate_arrays<T>(op, a, b);
    if (in_place) {
        // Self takes the broadcast shape: the result is made whole first, then moved in.
        *holder.data = std::move(values);
        return 1;
    }
    store_array_value<Tag>(L, result, std::move(values));
    return 1;
}

}  // namespace arithmetic

template <class Tag>
int scalar_operator(int op, HolderOf<Tag>& array, VYX_State* L, bool self_is_left, bool in_place,
                    const TObject* number, TObject* result) {
    const auto s = arithmetic::scalar_of<element_t<Tag>>(number);
    return arithmetic::with_scalar<Tag>(op, array, L, self_is_left, in_place, s, result);
}

template <class Tag>
int array_pair_operator(int op, HolderOf<Tag>& array, VYX_State* L, bool self_is_left,
                        bool in_place, HolderOf<Tag>& other, TObject* result) {
    return arithmetic::with_array<Tag>(op, array, L, self_is_left, in_place, other, result);
}

}  // namespace vyx::array
