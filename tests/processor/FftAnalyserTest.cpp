#include <gtest/gtest.h>

#include "processor/FftAnalyser.h"
#include "tests/common/TestSupport.h"

#include <sys/resource.h>

#include <cmath>
#include <thread>

namespace
{
using Analyser = cmn::FftAnalyser<float>;

bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

/** A block size of ten seconds of audio at rate: the analyser feeds itself silence only after a
    block's time without audio, so a test process that a loaded machine holds up between its
    pushes gets no silence mixed into the frames it checks. */
int quietBlock (double rate) { return (int) (10.0 * rate); }

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec
           + usage.ru_stime.tv_usec * 1e-6;
}

// Pushes samples [from, to) of a signal in blocks of 512.
void pushSignal (Analyser& a, const std::vector<float>& x, int channels = 1)
{
    juce::AudioBuffer<float> b (channels, 512);
    for (size_t start = 0; start < x.size(); start += 512)
    {
        const int n = (int) std::min<size_t> (512, x.size() - start);
        b.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                b.setSample (ch, i, x[start + (size_t) i]);
        while (! a.pushSamples (b, 0, channels))
            juce::Thread::sleep (1);
    }
}
} // namespace

TEST (FftAnalyser, SizesAndTimeouts)
{
    struct Case { double rate; int block; int n; int timeoutMs; };
    const Case cases[] = { { 44100.0, 512, 4096, 100 }, { 48000.0, 256, 4096, 100 }, { 48000.0, 9600, 4096, 200 },
                           { 48000.5, 512, 12000, 100 }, { 96000.0, 512, 12000, 100 } };
    Analyser a;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        a.prepare (c.rate, c.block);
        EXPECT_EQ (a.getFftSize(), c.n);
        EXPECT_EQ (a.getSilenceTimeoutMs(), c.timeoutMs);
        EXPECT_GE (a.getFifoCapacity(), (int) c.rate);
        EXPECT_TRUE (a.isThreadRunning());
    }
    a.stop();
    EXPECT_FALSE (a.isThreadRunning());
    EXPECT_EQ (a.getThreadName(), juce::String ("analyzer"));
}

// The averaged spectrum of one analysed frame equals the direct DFT of the windowed frame,
// divided by 5 N.
TEST (FftAnalyser, SpectrumMatchesDirectDft)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Analyser a;
        a.prepare (rate, quietBlock (rate));
        const int n = a.getFftSize();

        // Exactly two frames: the first is dropped, the second (samples N/2 .. 3N/2) analysed.
        std::vector<float> x ((size_t) (3 * n / 2));
        juce::Random rng (3);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.5f * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) i / rate)
                   + 0.05f * (rng.nextFloat() - 0.5f);
        pushSignal (a, x);
        ASSERT_TRUE (waitFor ([&] { return a.getNumFramesAnalysed() == 1; }));

        std::vector<float> avg;
        a.copyAverageSpectrum (avg);
        ASSERT_EQ ((int) avg.size(), n);

        std::vector<double> w ((size_t) n);
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += (w[(size_t) j] = 0.5f - 0.5f * std::cos (2.0f * 3.1415927f * (float) j / (float) (n - 1)));

        const int peakBin = juce::roundToInt (1000.0 * n / rate);
        std::vector<int> bins { 0, 1, peakBin - 1, peakBin, peakBin + 1, n / 4, n / 2 - 1, n / 2 };
        for (int k = 0; k < 20; ++k)
            bins.push_back (rng.nextInt (n / 2));

        for (const int k : bins)
        {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < n; ++j)
            {
                const double v = x[(size_t) (n / 2 + j)] * w[(size_t) j] * n / sum;
                const double phase = -2.0 * juce::MathConstants<double>::pi * (double) ((long long) k * j % n) / n;
                re += v * std::cos (phase);
                im += v * std::sin (phase);
            }
            const double expected = std::sqrt (re * re + im * im) / (5.0 * n);
            EXPECT_NEAR (avg[(size_t) k], expected, 1e-4 * std::max (1.0, expected * 1e3)) << "bin " << k;
        }
        for (int k = n / 2 + 1; k < n; k += 97)
            EXPECT_EQ (avg[(size_t) k], 0.0f);
    }
}

TEST (FftAnalyser, FrameCadenceAveragingAndPeakHold)
{
    Analyser a;
    a.prepare (48000.0, quietBlock (48000.0));
    std::vector<float> x (4096 + 5 * 2048);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * (double) i / 48000.0);

    // Two channels of the same signal add up to twice its amplitude.
    pushSignal (a, x, 2);
    ASSERT_TRUE (waitFor ([&] { return a.getNumFramesTaken() == 6; }));
    juce::Thread::sleep (50);
    EXPECT_EQ (a.getNumFramesTaken(), 6);   // one frame per further 2048 samples
    EXPECT_EQ (a.getNumFramesAnalysed(), 5); // the first one after prepare is dropped

    std::vector<float> avg, peak;
    a.copyAverageSpectrum (avg);
    a.copyPeakHold (peak);
    const int bin = juce::roundToInt (1500.0 * 4096 / 48000.0);
    // 1500 Hz is exactly bin 128. A sine of amplitude 2 under a window that sums to N gives
    // |X| = N there; each of the five rows holds |X| / (5 N) = 0.2, so row 0 holds 1.0.
    EXPECT_NEAR (avg[(size_t) bin], 1.0f, 0.02f);
    EXPECT_GE (peak[(size_t) bin], avg[(size_t) bin]);
    for (size_t k = 0; k < avg.size(); ++k)
        ASSERT_GE (peak[k], avg[k]);

    // A full block that does not fit is dropped whole.
    juce::AudioBuffer<float> huge (1, a.getFifoCapacity());
    huge.clear();
    EXPECT_FALSE (a.pushSamples (huge, 0, 1));
}

TEST (FftAnalyser, SilenceFramesAtMostOncePerTimeoutWithoutSpinning)
{
    // 4000 Hz: a FIFO of one second would be smaller than a frame plus a block; the analyser must
    // still complete frames and must not spin while it waits.
    const struct { double rate; int block; } cases[] = { { 48000.0, 256 }, { 4000.0, 4096 }, { 96000.0, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Analyser a;
        const auto cpuBefore = processCpuSeconds();
        const auto start = juce::Time::getMillisecondCounter();
        a.prepare (c.rate, c.block);
        const int waitMs = std::max (1000, 3 * a.getSilenceTimeoutMs());
        juce::Thread::sleep (waitMs);
        // A loaded machine may give the analyser thread no time for a while: wait for its first
        // frame, and bound the count by the time that really passed.
        waitFor ([&] { return a.getNumFramesTaken() >= 1; }, 20000);
        const int frames = a.getNumFramesTaken();
        const auto elapsedMs = (int) (juce::Time::getMillisecondCounter() - start);
        a.stop();
        const auto cpu = processCpuSeconds() - cpuBefore;

        EXPECT_GE (frames, 1);
        EXPECT_LE (frames, elapsedMs / a.getSilenceTimeoutMs() + 2);
        EXPECT_LT (cpu, 0.5 * waitMs / 1000.0) << "the analyser thread spins";

        std::vector<float> avg;
        a.copyAverageSpectrum (avg);
        for (const auto v : avg)
            ASSERT_EQ (v, 0.0f);
    }
}

TEST (FftAnalyserRealTime, PushAllocatesNothing)
{
    Analyser a;
    a.prepare (48000.0, 512);
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    testutil::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i)
        a.pushSamples (b, 0, 2);
    EXPECT_EQ (counter.allocations(), 0);
}
