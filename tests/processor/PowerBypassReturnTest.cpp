// The amp's POWER and the product's bypass, switched while blocks run on a thread of their own as
// a device runs them: a part that is not run while switched off must not come back with what it
// held from before (a chord played before seconds of silence), and a switch while playing must
// stay as smooth as it was.
#include "processor/BrimtorProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using processortest::setParam;
constexpr double rate = 48000.0;

float toDbfs (float gain) { return juce::Decibels::gainToDecibels (gain, -400.0f); }

/** Runs the processor's blocks on a thread of its own: segments of a held E major chord or of
    exact silence, each either at the pace of a device (for the moments a switch is clicked) or
    as fast as they run (the seconds of waiting cost no wall time). Keeps both output channels. */
class BlockThread
{
public:
    enum class Input { chord, silence };
    enum class Pace { device, fast };

    BlockThread (BrimtorProcessor& processorToPlay, int framesPerBlock)
        : processor (processorToPlay), blockSize (framesPerBlock)
    {
        for (auto& c : out)
            c.reserve ((size_t) (maxSeconds * rate));
        thread = std::thread ([this] { run(); });
    }

    ~BlockThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            running = false;
        }
        wake.notify_all();
        thread.join();
    }

    /** Queues a segment; the thread starts it once the ones before are played. */
    void queue (double seconds, Input input, Pace pace)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            segments.push_back ({ (long) std::llround (seconds * rate), input, pace });
        }
        wake.notify_all();
    }

    /** Runs the message loop until every queued segment is played. */
    void finish()
    {
        ASSERT_TRUE (testutil::runMessageLoopUntil ([this] {
            const std::lock_guard<std::mutex> lock (mutex);
            return segments.empty() && ! busy;
        }, 120000));
    }

    /** Plays a segment to its end. */
    void play (double seconds, Input input, Pace pace)
    {
        queue (seconds, input, pace);
        finish();
    }

    /** Frames played so far. */
    long played() const { return framesPlayed.load(); }

    /** The loudest sample of either channel over [from, to) frames. Only once finished. */
    float peak (long from, long to) const
    {
        float p = 0.0f;
        for (const auto& c : out)
            for (long i = std::max (0L, from); i < std::min (to, (long) c.size()); ++i)
                p = std::max (p, std::abs (c[(size_t) i]));
        return p;
    }

    /** The level of the 10 ms from frame `from` (RMS of both channels), in dBFS. Only once
        finished. */
    double windowDb (long from) const
    {
        constexpr long window = 480;
        double e = 0.0;
        for (const auto& c : out)
            for (long i = std::max (0L, from); i < std::min (from + window, (long) c.size()); ++i)
                e += (double) c[(size_t) i] * c[(size_t) i];
        return 10.0 * std::log10 (std::max (e / (2.0 * window), 1.0e-40));
    }

    /** The largest step between two neighbouring samples of either channel over [from, to). */
    float largestStep (long from, long to) const
    {
        float step = 0.0f;
        for (const auto& c : out)
            for (long i = std::max (1L, from); i < std::min (to, (long) c.size()); ++i)
                step = std::max (step, std::abs (c[(size_t) i] - c[(size_t) i - 1]));
        return step;
    }

private:
    static constexpr double maxSeconds = 30.0;

    struct Segment
    {
        long frames;
        Input input;
        Pace pace;
    };

    void run()
    {
        static constexpr double notesHz[] { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        long chordPosition = 0; // the chord goes on where the last chord segment ended

        for (;;)
        {
            Segment segment;
            {
                std::unique_lock<std::mutex> lock (mutex);
                wake.wait (lock, [this] { return ! running || ! segments.empty(); });
                if (! running)
                    return;
                segment = segments.front();
                busy = true;
            }

            auto next = std::chrono::steady_clock::now();
            for (long done = 0; done < segment.frames; done += blockSize)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    double s = 0.0;
                    if (segment.input == Input::chord)
                        for (const double f : notesHz)
                            s += 0.04 * std::sin (juce::MathConstants<double>::twoPi * f * (double) (chordPosition + i) / rate);
                    block.setSample (0, i, (float) s);
                    block.setSample (1, i, (float) s);
                }
                if (segment.input == Input::chord)
                    chordPosition += blockSize;
                processor.processBlock (block, midi);

                if (out[0].size() + (size_t) blockSize <= out[0].capacity())
                    for (int ch = 0; ch < 2; ++ch)
                        out[(size_t) ch].insert (out[(size_t) ch].end(), block.getReadPointer (ch),
                                                 block.getReadPointer (ch) + blockSize);
                framesPlayed += blockSize;

                if (segment.pace == Pace::device)
                {
                    next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                        std::chrono::duration<double> (blockSize / rate));
                    std::this_thread::sleep_until (next);
                }
            }

            {
                const std::lock_guard<std::mutex> lock (mutex);
                segments.pop_front();
                busy = false;
            }
        }
    }

    BrimtorProcessor& processor;
    const int blockSize;
    std::vector<float> out[2];
    std::atomic<long> framesPlayed { 0 };
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Segment> segments;
    bool running = true, busy = false;
    std::thread thread;
};

struct SwitchCase
{
    const char* id;
    float offValue, onValue;
    double overshootLimitDb; // over the louder state while playing
};

const SwitchCase switches[] { { "amp_on", 0.0f, 1.0f, 4.0 }, { "bypass", 1.0f, 0.0f, 1.0 } };

/** Plays silence into a product prepared for the block size until it is fully loaded (at most
    60 s: the loader builds every processor's sets in turn). */
void playUntilLoaded (BrimtorProcessor& p, int blockSize, BlockThread& thread)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! p.isFullyLoaded() && std::chrono::steady_clock::now() < deadline)
    {
        thread.play (blockSize / rate, BlockThread::Input::silence, BlockThread::Pace::fast);
        testutil::runMessageLoopFor (2);
    }
    ASSERT_TRUE (p.isFullyLoaded()) << "amp off " << p.isAmpBypassed() << ", cabinet loaded " << p.isCabinetLoaded()
                                    << ", pack " << p.getLoadedAmpPack();
}
} // namespace

// Switched off while a chord plays, on again after 4 s of exact silence: the output stays silent.
// While off, the amp (POWER) or the whole processed path (bypass) is not heard; what it held of
// the chord must not sound when it is heard again.
TEST (PowerBypassReturn, SwitchedBackOnAfterSilenceStaysSilent)
{
    for (const int blockSize : { 64, 128, 256 })
        for (const auto& c : switches)
        {
            SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (blockSize) + " frames");
            BrimtorProcessor p;
            processortest::deliverUpdates();
            p.prepareToPlay (rate, blockSize);
            BlockThread blocks (p, blockSize);
            playUntilLoaded (p, blockSize, blocks);

            using Input = BlockThread::Input;
            using Pace = BlockThread::Pace;
            blocks.play (1.0, Input::chord, Pace::fast);
            blocks.queue (0.5, Input::chord, Pace::device);
            testutil::runMessageLoopFor (100);
            setParam (p, c.id, c.offValue);
            blocks.finish();
            blocks.play (4.0, Input::silence, Pace::fast);
            const long quietFrom = blocks.played() - (long) (0.5 * rate);

            blocks.queue (0.6, Input::silence, Pace::device);
            testutil::runMessageLoopFor (100);
            const long switchedAt = blocks.played();
            setParam (p, c.id, c.onValue);
            blocks.finish();
            blocks.play (0.5, Input::silence, Pace::fast);

            const float before = blocks.peak (quietFrom, switchedAt);
            const float after = blocks.peak (switchedAt, blocks.played());
            std::printf ("[ figures  ] %s, %d frames: silence before the switch %.1f dBFS, after it %.1f dBFS\n", c.id,
                         blockSize, toDbfs (before), toDbfs (after));
            EXPECT_LT (toDbfs (before), -120.0f);
            EXPECT_LT (toDbfs (after), -100.0f);
        }
}

// Switched off and on again while the chord plays, once after 1.5 s off (the amp then holds its
// response to silence) and once after 0.1 s (it is still running down), against the two states
// playing the same chord alongside, unswitched. The bypass crossfades: no 10 ms around it is
// louder than the louder state at that moment by more than 1 dB. POWER switches the amp in and
// out at once, and the step alone overshoots: swept over 48 places in the chord for the switch
// on after 1.5 s off, by up to 3.5 dB at 64 frames and 2.0 dB at 256 (4.3 and 2.9 dB when the
// amp came back with the chord it held from before); held here to 4 dB.
TEST (PowerBypassReturn, SwitchedWhilePlayingStaysWithinTheLouderState)
{
    using Input = BlockThread::Input;
    using Pace = BlockThread::Pace;

    for (const int blockSize : { 64, 128, 256 })
        for (const auto& c : switches)
        {
            SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (blockSize) + " frames");
            // The switched one, and the two states unswitched (each loaded before the next is
            // made: the loaders are the process's).
            std::vector<std::unique_ptr<BrimtorProcessor>> processors;
            std::vector<std::unique_ptr<BlockThread>> threads;
            std::vector<long> chordFrom;
            for (const bool staysOff : { false, false, true })
            {
                processors.push_back (std::make_unique<BrimtorProcessor>());
                auto& p = *processors.back();
                processortest::deliverUpdates();
                p.prepareToPlay (rate, blockSize);
                threads.push_back (std::make_unique<BlockThread> (p, blockSize));
                playUntilLoaded (p, blockSize, *threads.back());
                if (staysOff)
                    setParam (p, c.id, c.offValue);
                threads.back()->play (0.5, Input::silence, Pace::fast);
                chordFrom.push_back (threads.back()->played());
            }
            auto& switched = *processors[0];
            auto& blocks = *threads[0];

            // The states play as fast as they run; the switched one at a device's pace around
            // each switch.
            std::vector<long> switchedAt;
            const auto switchWhilePlaying = [&] (float value, double secondsAfter)
            {
                for (size_t t = 1; t < threads.size(); ++t)
                    threads[t]->queue (0.2 + secondsAfter, Input::chord, Pace::fast);
                blocks.queue (0.2 + secondsAfter, Input::chord, Pace::device);
                testutil::runMessageLoopFor (200);
                switchedAt.push_back (blocks.played());
                setParam (switched, c.id, value);
                for (auto& t : threads)
                    t->finish();
            };

            for (auto& t : threads)
                t->play (1.0, Input::chord, Pace::fast);
            switchWhilePlaying (c.offValue, 1.5);
            switchWhilePlaying (c.onValue, 1.0);
            switchWhilePlaying (c.offValue, 0.1);
            switchWhilePlaying (c.onValue, 1.0);

            double worstExcessDb = -400.0;
            float worstStep = 0.0f, statesStep = 0.0f;
            for (const long at : switchedAt)
            {
                double excessDb = -400.0;
                // From 0.1 s before the switch (a click reaches the block thread late) to 0.3 s
                // after it.
                for (long w = at - 4800; w < at + 14400; w += 48)
                {
                    const long inStates = w - chordFrom[0];
                    const double louder = std::max (threads[1]->windowDb (inStates + chordFrom[1]),
                                                    threads[2]->windowDb (inStates + chordFrom[2]));
                    excessDb = std::max (excessDb, blocks.windowDb (w) - louder);
                }
                std::printf ("[ figures  ] %s, %d frames, switch at %.2f s: %+.2f dB\n", c.id, blockSize, (at - chordFrom[0]) / rate, excessDb);
                worstExcessDb = std::max (worstExcessDb, excessDb);
                worstStep = std::max (worstStep, blocks.largestStep (at - 4800, at + 14400));
                for (size_t t = 1; t < threads.size(); ++t)
                {
                    const long from = at - 4800 - chordFrom[0] + chordFrom[t];
                    statesStep = std::max (statesStep, threads[t]->largestStep (from, from + 19200));
                }
            }
            std::printf ("[ figures  ] %s, %d frames: around the switches at most %+.2f dB over the louder state; "
                         "largest step between samples %.4f (%.4f in the states alone)\n",
                         c.id, blockSize, worstExcessDb, worstStep, statesStep);
            EXPECT_LT (worstExcessDb, c.overshootLimitDb);
        }
}

// The amp running down on silence after POWER off and the path running down while bypassed
// allocate and free nothing, nor do their returns (the switches themselves are set between the
// counted blocks, as the message thread sets them).
TEST (PowerBypassReturn, RunningDownAndComingBackAllocateNothing)
{
    for (const int blockSize : { 64, 256 })
    {
        SCOPED_TRACE (blockSize);
        BrimtorProcessor p;
        for (auto* id : { "odrv_on", "boost_on", "chorus_on", "reverb_on" })
            setParam (p, id, 1.0f);
        processortest::deliverUpdates();
        p.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        long frame = 0;
        const auto play = [&] (double seconds)
        {
            for (int b = 0; b < (int) std::ceil (seconds * rate / blockSize); ++b)
            {
                for (int i = 0; i < blockSize; ++i, ++frame)
                    for (int ch = 0; ch < 2; ++ch)
                        block.setSample (ch, i, 0.2f * (float) std::sin (0.0107 * (double) frame));
                p.processBlock (block, midi);
            }
        };
        for (int i = 0; i < 20000 && ! p.isFullyLoaded(); ++i)
        {
            play (blockSize / rate);
            testutil::runMessageLoopFor (1);
        }
        ASSERT_TRUE (p.isFullyLoaded());
        play (0.2);

        for (const auto& c : switches)
            for (const float value : { c.offValue, c.onValue })
            {
                setParam (p, c.id, value);
                testutil::ScopedAllocationCounter counter;
                play (1.0);
                EXPECT_EQ (counter.allocations(), 0) << c.id << " " << value;
                EXPECT_EQ (counter.deallocations(), 0) << c.id << " " << value;
            }
    }
}
