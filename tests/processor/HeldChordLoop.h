#pragma once

// A held chord played in a loop into the product processor on an audio thread of its own at a
// device's pace, while the test's thread is the message thread: what the cases that change many
// parameters at once while a chord rings (preset steps, A/B switches, their undo) share.

#include "processor/BrimtorProcessor.h"
#include "tests/common/TestSupport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace processortest
{
/** A chord held at a steady level the whole round (six strings of an open E chord, each tuned to
    a whole number of cycles per round, so that the loop has no seam): a sustained input shows at
    every instant what a model, drive or filter arriving at the wrong time does, where a plucked
    passage hides it in the decay. */
inline juce::AudioBuffer<float> makeHeldChord (int roundSamples, double rateHz)
{
    const double notesHz[] { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 };
    juce::AudioBuffer<float> loop (1, roundSamples);
    for (int i = 0; i < roundSamples; ++i)
    {
        double s = 0.0;
        for (const double f : notesHz)
        {
            const double cycles = std::round (f * roundSamples / rateHz);
            s += 0.04 * std::sin (2.0 * juce::MathConstants<double>::pi * cycles * i / roundSamples);
        }
        loop.setSample (0, i, (float) s);
    }
    return loop;
}

inline double toDb (double gain) { return 20.0 * std::log10 (std::max (gain, 1.0e-9)); }

/** Plays the loop (one round: the whole buffer, which the block size divides) into the processor
    on an audio thread of its own at the pace of a device, as the application does: a change made
    on the message thread arrives in pieces between blocks wherever the work of applying it falls
    (a model pack inflated, a microphone's response blended, a tone stack built), which a change
    made between two blocks never shows. Keeps every output sample (both channels' peak). */
class LiveLoop
{
public:
    /** playToLimitMs: how long playTo waits for the audio thread before it gives up. */
    LiveLoop (BrimtorProcessor& p, const juce::AudioBuffer<float>& loopIn, double rate, int block, int playToLimitMs)
        : processor (p), loop (loopIn), rateHz (rate), blockSize (block), playToLimit (playToLimitMs),
          peaks ((size_t) keptSamples, 0.0f)
    {
        thread = std::thread ([this] { run(); });
    }

    ~LiveLoop() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    /** Samples played so far; the last keptSamples of them can be read. */
    int position() const { return played.load(); }
    /** Whether everything the settings ask for has loaded, as the audio thread last saw it. */
    bool isLoaded() const { return loaded.load(); }

    /** Pumps the message loop until the audio thread has played up to `samples`. */
    bool playTo (int samples) { return testutil::runMessageLoopUntil ([&] { return position() >= samples; }, playToLimit); }

    /** Plays until everything has loaded (a loaded machine may take a while: the limit is
        generous). */
    bool playUntilLoaded() { return testutil::runMessageLoopUntil ([&] { return isLoaded(); }, 120000); }

    /** The output's magnitude (the larger channel's) at a sample played in the last keptSamples. */
    float at (int sample) const { return peaks[(size_t) (sample % keptSamples)]; }

    float peak (int from, int to) const
    {
        float p = 0.0f;
        for (int i = from; i < to; ++i)
            p = std::max (p, at (i));
        return p;
    }

    /** The longest run of exact silence (both channels 0) in [from, to). */
    int longestSilence (int from, int to) const
    {
        int longest = 0, run = 0;
        for (int i = from; i < to; ++i)
        {
            run = at (i) == 0.0f ? run + 1 : 0;
            longest = std::max (longest, run);
        }
        return longest;
    }

    /** 30 s at 48 kHz. */
    static constexpr int keptSamples = 30 * 48000;

private:
    void run()
    {
        juce::AudioBuffer<float> work (2, blockSize);
        juce::MidiBuffer midi;
        auto next = std::chrono::steady_clock::now();
        int done = 0;
        const int roundSamples = loop.getNumSamples();

        while (running.load())
        {
            const int phase = done % roundSamples; // the block size divides the round
            for (int ch = 0; ch < 2; ++ch)
                work.copyFrom (ch, 0, loop, 0, phase, blockSize);
            processor.processBlock (work, midi);
            for (int i = 0; i < blockSize; ++i)
                peaks[(size_t) ((done + i) % keptSamples)] = std::max (std::abs (work.getSample (0, i)), std::abs (work.getSample (1, i)));

            done += blockSize;
            loaded = processor.isFullyLoaded();
            played = done;

            next += std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSize / rateHz));
            std::this_thread::sleep_until (next);
        }
    }

    BrimtorProcessor& processor;
    const juce::AudioBuffer<float>& loop;
    const double rateHz;
    const int blockSize;
    const int playToLimit;
    std::vector<float> peaks;
    std::atomic<int> played { 0 };
    std::atomic<bool> running { true }, loaded { false };
    std::thread thread;
};
} // namespace processortest
