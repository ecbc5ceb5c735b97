// Every switch that takes a stage of the chain out of the sound and brings it back: switched
// off while a chord plays, on again after seconds of silence at the output, the product must stay
// silent. A stage that stopped running while off and comes back with what it held would play
// that again.
#include "processor/BrimtorProcessor.h"
#include "tests/common/TestSupport.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
using processortest::setParam;
constexpr double rate = 48000.0;
constexpr int block = 128;

struct SwitchCase
{
    const char* id;
    float offValue, onValue;
};
} // namespace

TEST (StageSwitchReplay, AStageSwitchedBackOnAfterSilenceStaysSilent)
{
    const SwitchCase cases[] {
        { "cab_stereo", 0.0f, 1.0f }, { "cab_on", 0.0f, 1.0f },    { "ngate_on", 0.0f, 1.0f }, { "odrv_on", 0.0f, 1.0f },
        { "boost_on", 0.0f, 1.0f },   { "chorus_on", 0.0f, 1.0f }, { "reverb_on", 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        BrimtorProcessor p;
        processortest::deliverUpdates();
        // Stages the default preset leaves off are on for their own case.
        setParam (p, c.id, c.onValue);
        p.prepareToPlay (rate, block);

        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        int64_t frame = 0;
        const auto play = [&] (double seconds, bool chord)
        {
            for (int b = 0; b < (int) std::ceil (seconds * rate / block); ++b)
            {
                for (int i = 0; i < block; ++i, ++frame)
                {
                    double s = 0.0;
                    if (chord)
                        for (const double f : { 82.41, 123.47, 164.81, 207.65, 246.94, 329.63 })
                            s += 0.04 * std::sin (juce::MathConstants<double>::twoPi * f * (double) frame / rate);
                    buffer.setSample (0, i, (float) s);
                    buffer.setSample (1, i, (float) s);
                }
                p.processBlock (buffer, midi);
            }
        };

        for (int wait = 0; wait < 2000 && ! p.isFullyLoaded(); ++wait)
        {
            play (block / rate, false);
            testutil::runMessageLoopFor (2);
        }
        ASSERT_TRUE (p.isFullyLoaded());

        play (1.0, true);
        setParam (p, c.id, c.offValue);
        processortest::deliverUpdates();
        play (0.3, true);
        play (4.0, false);

        float quiet = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            quiet = std::max (quiet, buffer.getMagnitude (ch, 0, block));

        setParam (p, c.id, c.onValue);
        processortest::deliverUpdates();
        float peak = 0.0f;
        for (int b = 0; b < (int) (0.5 * rate / block); ++b)
        {
            play (block / rate, false);
            for (int ch = 0; ch < 2; ++ch)
                peak = std::max (peak, buffer.getMagnitude (ch, 0, block));
        }
        std::printf ("[ figures  ] %s: last block before %.1f dBFS, peak after the switch %.1f dBFS\n", c.id,
                     juce::Decibels::gainToDecibels (quiet, -200.0f), juce::Decibels::gainToDecibels (peak, -200.0f));
        EXPECT_LT (peak, juce::Decibels::decibelsToGain (-120.0f, -200.0f));
        p.releaseResources();
    }
}
