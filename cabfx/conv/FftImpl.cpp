/*
 * Passes the transform length on to the PfFFT backend and keeps the scratch arrays and bin count
 * in step with it.
 */
#include "cabfx/conv/FftImpl.h"

#include "cabfx/conv/PfFFT.h"

namespace cnv
{
FftImpl::FftImpl() : calc (std::make_unique<PfFFT>()) {}

FftImpl::~FftImpl() = default;

void FftImpl::setSize (std::size_t n)
{
    calc->init (n);
    size = n;
    numBins = n == 0 ? 0 : n / 2 + 1;
    re.assign (n, 0.0f);
    im.assign (n, 0.0f);
}

bool FftImpl::isSupportedSize (std::size_t n) noexcept
{
    if (n == 0 || n % 32 != 0)
        return false;

    auto q = n / 32;

    for (const std::size_t factor : { 2u, 3u, 5u })
        while (q % factor == 0)
            q /= factor;

    // 96 leaves 3, then 1, and passes; 224 leaves 7 and fails.
    return q == 1;
}
} // namespace cnv
