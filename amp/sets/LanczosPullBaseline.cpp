// The resampler's pull loop for any x86-64 (or the build's own instruction set); see LanczosPull.h.
#include "amp/sets/LanczosPull.h"

namespace lanczos::baseline
{
#include "amp/sets/LanczosPull.inc"
} // namespace lanczos::baseline

namespace lanczos
{
PullFunction bestPull() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init(); // rings may be built before the runtime's own CPU check has run
    if (__builtin_cpu_supports ("avx"))
        return avx::pull;
#endif
    return baseline::pull;
}
} // namespace lanczos
