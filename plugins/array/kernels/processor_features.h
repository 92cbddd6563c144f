// The instruction sets the kernels of this folder come in, and which of them this processor
// runs. Each kernel family keeps one table of functions per instruction set, compiled for it in
// a translation unit of its own; the plug-in itself stays baseline x86-64, so it loads anywhere.
#pragma once

namespace vyx::array::kernels {

// AVX-512 with the doubleword/quadword extension (64-bit integer multiply and conversions).
bool runs_avx512();
// AVX2 with fused multiply-add.
bool runs_avx2_fma();

}  // namespace vyx::array::kernels
