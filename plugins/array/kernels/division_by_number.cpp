// The choice of division loops for this processor, and the plain loops every x86-64 runs.
#include "division_by_number.h"

#include "processor_features.h"

namespace ndarray::kernels {

namespace {

template <class T>
void portable_quotients(const T* a, const DivisorConstants<T>& c, T* out, std::size_t n) {
    const IntegerDivisor<T> d(c.divisor);
    if (d.power_of_two()) {
        for (std::size_t i = 0; i < n; ++i) out[i] = d.template quotient<true>(a[i]);
    } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = d.template quotient<false>(a[i]);
    }
}

template <class T>
void portable_remainders(const T* a, const DivisorConstants<T>& c, T* out, std::size_t n) {
    const IntegerDivisor<T> d(c.divisor);
    if (d.power_of_two()) {
        for (std::size_t i = 0; i < n; ++i) out[i] = d.template remainder<true>(a[i]);
    } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = d.template remainder<false>(a[i]);
    }
}

const DivisionKernels& kernels_for_this_processor() {
    return *runnable_division_kernels().front();
}

template <class T>
void run(DivisionLoop<T> DivisionKernels::*loop, const T* a, T d, T* out, std::size_t n) {
    static const DivisionKernels& k = kernels_for_this_processor();
    (k.*loop)(a, IntegerDivisor<T>(d).constants(), out, n);
}

}  // namespace

const DivisionKernels kPortableDivision = {"portable", &portable_quotients<std::int32_t>,
                                           &portable_remainders<std::int32_t>,
                                           &portable_quotients<std::int64_t>,
                                           &portable_remainders<std::int64_t>};

std::vector<const DivisionKernels*> runnable_division_kernels() {
    std::vector<const DivisionKernels*> sets;
    if (runs_avx512()) sets.push_back(&kAvx512Division);
    if (runs_avx2_fma()) sets.push_back(&kAvx2Division);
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

}  // namespace ndarray::kernels
