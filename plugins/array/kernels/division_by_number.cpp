// The choice of division loops for this processor, and the plain loops every x86-64 runs.
#include "division_by_number.h"

#include <type_traits>

#include "processor_features.h"

namespace vyx::array::kernels {

namespace {

template <class T, bool Remainder>
void portable_loop(const T* a, const DivisorConstants<T>& c, T* out, std::size_t n) {
    // Only c.divisor is read; the multiplier and shift are derived again, once per call rather
    // than per element.
    const IntegerDivisor<T> d(c.divisor);
    auto run = [&](auto power_of_two) {
        constexpr bool kPowerOfTwo = decltype(power_of_two)::value;
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (Remainder) out[i] = d.template remainder<kPowerOfTwo>(a[i]);
            else out[i] = d.template quotient<kPowerOfTwo>(a[i]);
        }
    };
    // Testing once out here leaves each loop with a single path: a divisor of 8 just shifts
    // magnitudes right by 3, while 7 needs the multiply.
    if (d.power_of_two()) run(std::true_type{});
    else run(std::false_type{});
}

const DivisionKernels& kernels_for_this_processor() {
    // The vector is a temporary, but its pointers lead to namespace-scope tables, so the reference
    // outlives it.
    return *runnable_division_kernels().front();
}

template <class T>
void run(DivisionLoop<T> DivisionKernels::*loop, const T* a, T d, T* out, std::size_t n) {
    // Each element type has its own static, set on its first call, so detection and the vector's
    // allocation are not repeated per array.
    static const DivisionKernels& k = kernels_for_this_processor();
    (k.*loop)(a, IntegerDivisor<T>(d).constants(), out, n);
}

}  // namespace

// Entries follow the field order of DivisionKernels; quotient and remainder loops of one width
// share a type, so swapping them would still compile.
const DivisionKernels kPortableDivision = {
    "portable", &portable_loop<std::int32_t, false>, &portable_loop<std::int32_t, true>,
    &portable_loop<std::int64_t, false>, &portable_loop<std::int64_t, true>};

std::vector<const DivisionKernels*> runnable_division_kernels() {
    std::vector<const DivisionKernels*> sets;
    if (runs_avx512()) sets.push_back(&kAvx512Division);
    if (runs_avx2_fma()) sets.push_back(&kAvx2Division);
    // Added without a test and last, so the list is never empty and front() is portable only when
    // no vector set runs.
    sets.push_back(&kPortableDivision);
    return sets;
}

void quotients(const std::int32_t* a, std::int32_t d, std::int32_t* out, std::size_t n) {
    run(&DivisionKernels::quotients32, a, d, out, n);
}
void quotients(const std::int64_t* a, std::int64_t d, std::int64_t* out, std::size_t n) {
    run(&DivisionKernels::quotients64, a, d, out, n);
}
void remainders(const std::int32_t* a, std::int32_t d, std::int32_t* out, std::size_t n) {
    run(&DivisionKernels::remainders32, a, d, out, n);
}
void remainders(const std::int64_t* a, std::int64_t d, std::int64_t* out, std::size_t n) {
    run(&DivisionKernels::remainders64, a, d, out, n);
}

}  // namespace vyx::array::kernels
