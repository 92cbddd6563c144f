// Which BLAS the loaded plug-in runs on, as the BLAS library itself reports it.
#pragma once

#include <string>

namespace vyx::array::bench {

// "corename=...; config=...; threads=N" or a note that no OpenBLAS is loaded in this process.
std::string loaded_blas_description();

}  // namespace vyx::array::bench
