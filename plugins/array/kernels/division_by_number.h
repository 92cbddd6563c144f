// Integer arrays divided by one number: quotients truncated toward zero and remainders with the
// dividend's sign, exact for every element and every divisor other than 0 (which the callers
// refuse first); the most negative value divided by -1 wraps to itself, with remainder 0. The
// work runs in the widest vectors the processor has (AVX-512, AVX2, or plain code), chosen once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "integer_divisor.h"

namespace vyx::array::kernels {

// out[i] = a[i] / d or a[i] % d for i < n; `a` may be `out`. d != 0.
void quotients(const std::int32_t* a, std::int32_t d, std::int32_t* out, std::size_t n);
void quotients(const std::int64_t* a, std::int64_t d, std::int64_t* out, std::size_t n);
void remainders(const std::int32_t* a, std::int32_t d, std::int32_t* out, std::size_t n);
void remainders(const std::int64_t* a, std::int64_t d, std::int64_t* out, std::size_t n);

// One set of loops per instruction set (division_by_number_<isa>.cpp).
template <class T>
using DivisionLoop = void (*)(const T* a, const DivisorConstants<T>& d, T* out, std::size_t n);

struct DivisionKernels {
    const char* name;
    DivisionLoop<std::int32_t> quotients32;
    DivisionLoop<std::int32_t> remainders32;
    DivisionLoop<std::int64_t> quotients64;
    DivisionLoop<std::int64_t> remainders64;
};
extern const DivisionKernels kAvx512Division;
extern const DivisionKernels kAvx2Division;
extern const DivisionKernels kPortableDivision;

// The sets this processor runs, the one the functions above use first.
std::vector<const DivisionKernels*> runnable_division_kernels();

}  // namespace vyx::array::kernels
