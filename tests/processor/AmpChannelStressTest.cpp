// The amp channel switched on and off in quick succession while audio runs in real time: each
// switch asks for the other channel's model set, which stands by or is on its way back to stand
// by (a switch within the last one's crossfade), so the burst builds no set, however late the
// blocks or the loader run; the memory stays where it was and the last choice is heard (the
// channels differ in how much they distort a sine, more than in level).
#include "amp/sets/CommandQueue.h"
#include "amp/sets/EngineQueue.h"
#include "amp/tone/KorvNAmpFilter.h"
#include "processor/BrimtorProcessor.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double inputHz = 220.0;
constexpr float inputAmplitude = 0.1f;

void setNormalised (cmn::PluginProcessor& p, const char* id, float normalised)
{
    if (auto* param = p.getParameterTree().getParameter (id))
        param->setValueNotifyingHost (normalised);
}

double residentMegabytes()
{
    long pages = 0, resident = 0;
    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

int setsBuilt() { return nmdl::KorvModelFilter::EngineQueue::getSetsBuilt(); }

/** A fake audio device: processBlock at the pace of real time on its own thread, a sine in,
    the output's energy summed for level readings, allocations counted after the first block. */
class PacedAudio
{
public:
    explicit PacedAudio (BrimtorProcessor& processorToRun) : processor (processorToRun)
    {
        thread = std::thread ([this] { run(); });
    }

    ~PacedAudio() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** The output over the coming milliseconds (message loop pumped meanwhile): its level and
        how much of it lies outside the input's frequency, both in dB. The red channel distorts
        far more than the normal one, so the second tells the channels apart. */
    struct Reading
    {
        double levelDb = 0.0, distortionDb = 0.0;
    };

    Reading measure (int milliseconds)
    {
        const auto before = totals.read();
        testutil::runMessageLoopFor (milliseconds);
        const auto after = totals.read();

        const double n = std::max (1.0, after.samples - before.samples);
        const double meanSquare = (after.energy - before.energy) / n;
        const double amplitude = 2.0 / n * std::hypot (after.inPhase - before.inPhase, after.quadrature - before.quadrature);
        const double fundamental = 0.5 * amplitude * amplitude;

        Reading r;
        r.levelDb = 10.0 * std::log10 (std::max (meanSquare, 1.0e-20));
        r.distortionDb = 10.0 * std::log10 (std::max (1.0 - fundamental / std::max (meanSquare, 1.0e-20), 1.0e-12));
        return r;
    }

    std::atomic<long> allocations { -1 }, frees { -1 };
    std::atomic<bool> allFinite { true };

private:
    void run()
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration<double> (blockSize / sampleRate);
        auto next = std::chrono::steady_clock::now();
        long position = 0;
        Totals::Values local;

        auto runBlock = [&] {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto x = inputAmplitude * (float) std::sin (omega * (double) (position + i));
                block.setSample (0, i, x);
                block.setSample (1, i, x);
            }
            processor.processBlock (block, midi);

            for (int i = 0; i < blockSize; ++i)
            {
                const double y = block.getSample (0, i);
                if (! std::isfinite (y))
                    allFinite = false;
                const double phase = omega * (double) (position + i);
                local.energy += y * y;
                local.inPhase += y * std::sin (phase);
                local.quadrature += y * std::cos (phase);
            }
            position += blockSize;
            local.samples += blockSize;
            totals.write (local);
        };

        runBlock();
        testutil::ScopedAllocationCounter counter;

        while (running.load())
        {
            runBlock();
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (period);
            std::this_thread::sleep_until (next);
        }

        allocations = counter.allocations();
        frees = counter.deallocations();
    }

    /** Running sums over the output, written by the audio thread, read by the test. */
    struct Totals
    {
        struct Values
        {
            double energy = 0.0, inPhase = 0.0, quadrature = 0.0, samples = 0.0;
        };

        void write (const Values& v) noexcept
        {
            energy.store (v.energy, std::memory_order_relaxed);
            inPhase.store (v.inPhase, std::memory_order_relaxed);
            quadrature.store (v.quadrature, std::memory_order_relaxed);
            samples.store (v.samples, std::memory_order_release);
        }

        Values read() const noexcept
        {
            Values v;
            v.samples = samples.load (std::memory_order_acquire);
            v.energy = energy.load (std::memory_order_relaxed);
            v.inPhase = inPhase.load (std::memory_order_relaxed);
            v.quadrature = quadrature.load (std::memory_order_relaxed);
            return v;
        }

        std::atomic<double> energy { 0.0 }, inPhase { 0.0 }, quadrature { 0.0 }, samples { 0.0 };
    };

    static constexpr double omega = 2.0 * juce::MathConstants<double>::pi * inputHz / sampleRate;

    BrimtorProcessor& processor;
    std::atomic<bool> running { true };
    Totals totals;
    std::thread thread;
};

/** Pumps the message loop until the amp has no load pending, building or waiting and has the
    other channel's set standing by; then long enough for the set to be adopted and its
    crossfade to end. Asks only what
    may be asked while the audio thread runs. */
bool settle (BrimtorProcessor& p)
{
    auto* amp = p.getAmpBlock();
    auto& models = amp->getStage().getModelFilter();
    const bool reached = testutil::runMessageLoopUntil (
        [&] { return ! amp->hasPendingPack() && ! models.isLoading() && ! models.isSetWaiting() && models.getStandbyKey() != 0; },
        120000);
    testutil::runMessageLoopFor (1000);
    return reached;
}

// Sanitizers keep freed memory in their own allocators: resident figures mean nothing there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool residentMemoryIsMeaningful = false;
#else
constexpr bool residentMemoryIsMeaningful = true;
#endif
} // namespace

TEST (AmpChannelStress, TwentySwitchesAtTwentyPerSecondBuildNoSetAndGiveTheMemoryBack)
{
    BrimtorProcessor p;
    setNormalised (p, "amp_on", 1.0f);
    setNormalised (p, "amp_red", 0.0f);
    testutil::runMessageLoopFor (10);
    p.prepareToPlay (sampleRate, blockSize);

    PacedAudio audio (p);

    // Both channels' sound for this input, each heard alone, then back to the normal channel:
    // the steady state the burst starts from.
    ASSERT_TRUE (settle (p));
    const auto normal = audio.measure (500);
    setNormalised (p, "amp_red", 1.0f);
    ASSERT_TRUE (settle (p));
    const auto red = audio.measure (500);
    setNormalised (p, "amp_red", 0.0f);
    ASSERT_TRUE (settle (p));
    ASSERT_GT (std::abs (red.distortionDb - normal.distortionDb), 6.0) << "the two channels must be told apart";

    const double steadyMb = residentMegabytes();
    const int beforeBurst = setsBuilt();
    double peakMb = steadyMb;

    // Twenty switches, 50 ms apart: red, normal, red, ... ending on the normal channel.
    for (int k = 0; k < 20; ++k)
    {
        setNormalised (p, "amp_red", k % 2 == 0 ? 1.0f : 0.0f);
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds (50);
        while (std::chrono::steady_clock::now() < next)
        {
            testutil::runMessageLoopFor (5);
            peakMb = std::max (peakMb, residentMegabytes());
        }
    }

    const auto burstEnd = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (std::chrono::steady_clock::now() < burstEnd)
    {
        testutil::runMessageLoopFor (20);
        peakMb = std::max (peakMb, residentMegabytes());
    }

    // Builds under a sanitizer, or on a machine busy with other work, can take longer than the
    // whole burst: then the memory is read again once no load is waiting or building any more,
    // before counting and listening. On an idle machine everything has finished by now.
    auto queue = nmdl::KorvModelFilter::CommandQueue::getShared();
    auto* amp = p.getAmpBlock();
    ASSERT_NE (amp, nullptr);
    const auto quiet = [&] {
        return ! amp->hasPendingPack() && queue->getNumWaiting() == 0
               && nmdl::KorvModelFilter::EngineQueue::getSetBuildsFinished() == setsBuilt();
    };
    const double fiveSecondsAfterMb = residentMegabytes();
    const bool loadsDoneInFiveSeconds = quiet();

    auto quietSince = std::chrono::steady_clock::now();
    for (int waitedMs = 0; waitedMs < 300000; waitedMs += 20)
    {
        testutil::runMessageLoopFor (20);
        if (! quiet())
            quietSince = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - quietSince > std::chrono::seconds (1))
            break;
    }

    const int builtInBurst = setsBuilt() - beforeBurst;
    const double afterMb = loadsDoneInFiveSeconds ? fiveSecondsAfterMb : residentMegabytes();
    const auto last = audio.measure (500);
    audio.stop();

    std::printf ("[ figures  ] level and distortion: normal %.2f / %.2f dB, red %.2f / %.2f dB, after the burst %.2f / "
                 "%.2f dB; %d sets built in the burst; resident %.0f MB steady, %.0f MB peak, %.0f MB 5 s after, %.0f MB "
                 "once every load finished\n",
                 normal.levelDb, normal.distortionDb, red.levelDb, red.distortionDb, last.levelDb, last.distortionDb,
                 builtInBurst, steadyMb, peakMb, fiveSecondsAfterMb, afterMb);

    // The two channels' sets are built before the burst; a switch takes the one standing by, or
    // waits for the one it left to be back at its rest.
    EXPECT_EQ (builtInBurst, 0);
    if (residentMemoryIsMeaningful)
    {
        EXPECT_LE (afterMb, steadyMb + 100.0);
    }
    EXPECT_LT (std::abs (last.distortionDb - normal.distortionDb), std::abs (last.distortionDb - red.distortionDb))
        << "the last choice (normal) is what plays";
    EXPECT_LT (std::abs (last.levelDb - normal.levelDb), 1.0);
    EXPECT_TRUE (audio.allFinite.load());
    EXPECT_EQ (audio.allocations.load(), 0);
    EXPECT_EQ (audio.frees.load(), 0);
}
