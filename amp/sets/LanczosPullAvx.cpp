// The resampler's pull loop with eight-lane AVX registers (compiled with -mavx on x86-64, see
// amp/sets/CMakeLists.txt; elsewhere it is the baseline loop again). See LanczosPull.h.
#include "amp/sets/LanczosPull.h"

namespace lanczos::avx
{
#include "amp/sets/LanczosPull.inc"
} // namespace lanczos::avx
