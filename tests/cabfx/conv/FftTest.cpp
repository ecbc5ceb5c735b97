/*
 * Checks a real-input FFT through two entry points: FftImpl, which supplies the re and im arrays
 * and hands out the transform through getCalc(), and PfFFT, which is given caller-owned arrays.
 * Both need a size set before use. The forward transform fills n / 2 + 1 bins, and the inverse
 * turns them back into n samples. Expected values come from closed forms or sums worked out in the
 * test, so no reference transform is needed.
 */
#include "cabfx/conv/FftImpl.h"
#include "cabfx/conv/PfFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// 12000 = 32 * 3 * 5^3 is the one length here that is not a power of two.
const std::size_t sizes[] { 32, 256, 4096, 12000 };

TEST (FftFrontEnd, ConstantInputPutsEverythingInTheDcBin)
{
    for (const auto n : sizes)
    {
        SCOPED_TRACE (n);
        cnv::FftImpl fft;
        fft.setSize (n);
        ASSERT_TRUE (fft.isReady());
        ASSERT_EQ (fft.getNumBins(), n / 2 + 1);

        const float value = 0.25f;
        const std::vector<float> input (n, value);
        fft.getCalc().forward (input.data(), fft.re.data(), fft.im.data());

        // The forward transform is unscaled, so bin 0 is the plain sum: 32 * 0.25 = 8 for the
        // shortest length. The tolerance grows with n because the sum does.
        EXPECT_NEAR (fft.re[0], static_cast<float> (n) * value, 1e-3f * static_cast<float> (n));

        for (std::size_t k = 1; k <= n / 2; ++k)
        {
            ASSERT_NEAR (fft.re[k], 0.0f, 1e-3f) << "bin " << k;
            ASSERT_NEAR (fft.im[k], 0.0f, 1e-3f) << "bin " << k;
        }
    }
}

TEST (FftFrontEnd, RandomRoundTripScalesByOneOverN)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

    for (const auto n : sizes)
    {
        SCOPED_TRACE (n);
        cnv::FftImpl fft;
        fft.setSize (n);

        std::vector<float> x (n), back (n), unscaled (n);

        for (auto& v : x)
            v = dist (rng);

        fft.getCalc().forward (x.data(), fft.re.data(), fft.im.data());

        // The DC and Nyquist bins of a real signal are real; the Nyquist value sits in re[N/2].
        EXPECT_EQ (fft.im[0], 0.0f);
        EXPECT_EQ (fft.im[n / 2], 0.0f);
        // At Nyquist the transform's factor alternates between +1 and -1, so this sum gives that
        // bin directly.
        double nyquist = 0.0;

        for (std::size_t i = 0; i < n; ++i)
            nyquist += (i % 2 == 0 ? 1.0 : -1.0) * x[i];

        EXPECT_NEAR (fft.re[n / 2], nyquist, 1e-3);

        // Whatever sits in im[0] and im[N/2] must not reach the inverse.
        fft.im[0] = 123.0f;
        fft.im[n / 2] = -45.0f;
        // Both inverses read the same bins, so the first call must leave re and im intact. The
        // last argument selects division by n.
        fft.getCalc().inverse (fft.re.data(), fft.im.data(), back.data(), true);
        fft.getCalc().inverse (fft.re.data(), fft.im.data(), unscaled.data(), false);

        for (std::size_t i = 0; i < n; ++i)
        {
            ASSERT_NEAR (back[i], x[i], 2e-5f) << "sample " << i;
            ASSERT_NEAR (unscaled[i], static_cast<float> (n) * x[i], 2e-5f * static_cast<float> (n)) << "sample " << i;
        }
    }
}

TEST (FftFrontEnd, MatchesDirectTransformForASinusoid)
{
    const std::size_t n = 12000;
    cnv::FftImpl fft;
    fft.setSize (n);
    std::vector<float> x (n);

    // Exactly 300 cycles fit in the block, so nothing leaks into bin 301. Bin 300 holds n / 2 =
    // 6000 at phase 0.3: about 5732 real and 1773 imaginary.
    for (std::size_t i = 0; i < n; ++i)
        x[i] = std::cos (2.0 * M_PI * 300.0 * static_cast<double> (i) / static_cast<double> (n) + 0.3);

    fft.getCalc().forward (x.data(), fft.re.data(), fft.im.data());
    EXPECT_NEAR (fft.re[300], 0.5 * n * std::cos (0.3), 0.05);
    EXPECT_NEAR (fft.im[300], 0.5 * n * std::sin (0.3), 0.05);
    EXPECT_NEAR (fft.re[301], 0.0, 0.05);
}

TEST (FftFrontEnd, SupportedSizesAndReinitialisation)
{
    struct SizeCase { std::size_t n; bool supported; };
    // 224 is a multiple of 32 but is refused for its factor 7, while 96 passes with a factor 3.
    const SizeCase cases[] { { 32, true }, { 64, true }, { 96, true }, { 4096, true }, { 12000, true },
                             { 0, false }, { 16, false }, { 100, false }, { 32 * 7, false }, { 2, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        EXPECT_EQ (cnv::FftImpl::isSupportedSize (c.n), c.supported);
        cnv::PfFFT backend;
        backend.init (c.n);
        EXPECT_EQ (backend.isReady(), c.supported);
    }

    // An unsupported backend leaves the caller's arrays untouched instead of reading out of range.
    cnv::PfFFT unsupported;
    unsupported.init (100);
    std::vector<float> in (100, 1.0f), re (51, 9.0f), im (51, 9.0f);
    unsupported.forward (in.data(), re.data(), im.data());
    EXPECT_EQ (re[0], 9.0f);

    cnv::PfFFT backend;
    backend.init (256);
    // Repeating a size must keep the backend ready, size 0 must clear that state, and a valid size
    // must restore it.
    backend.init (256);
    EXPECT_TRUE (backend.isReady());
    backend.init (0);
    EXPECT_FALSE (backend.isReady());
    backend.init (64);
    ASSERT_TRUE (backend.isReady());
    std::vector<float> impulse (64, 0.0f), r (33), i (33);
    // A unit impulse at sample 0 has a flat spectrum, so each of the 64 / 2 + 1 = 33 real parts is
    // 1.
    impulse[0] = 1.0f;
    backend.forward (impulse.data(), r.data(), i.data());

    for (std::size_t k = 0; k < 33; ++k)
        EXPECT_NEAR (r[k], 1.0f, 1e-6f);
}
} // namespace
