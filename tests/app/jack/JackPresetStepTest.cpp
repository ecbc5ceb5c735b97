// The toolbar's preset arrows clicked on the editor, as a user does, while a held chord plays
// through the real application on a JACK server of the test's own: back and forth between two
// presets that differ in nearly everything (the amp's channel, its gain from full to a quarter,
// tone, master, level, both microphones, the pedals and the effects). At no instant may a step
// be louder than the louder of the two presets on their own: the recording is compared, per
// 10 ms window and aligned to the sample, with `render` of each preset over the same signal.
// Printed per run: the worst window over the louder render and when it came.
#include "app/shell/StndlPluginApp.h"
#include "editor/PluginEditor.h"
#include "editor/PluginToolbar.h"
#include "processor/PluginProcessor.h"
#include "tests/app/jack/support/JackApp.h"
#include "tests/app/jack/support/JackSession.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/endtoend/EndToEndDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using jacktest::appPort;
using jacktest::gainToDb;
using jacktest::makeHeldChord;
using jacktest::peakOf;
using jacktest::presetFile;
using jacktest::preRollFrames;
using jacktest::rateHz;
constexpr int msFrames = rateHz / 1000;
constexpr int windowFrames = 10 * msFrames;
constexpr double toleranceDb = 1.0;
constexpr int steps = 11;           // odd: the take ends on the second preset, which the saved state tells
constexpr int stepSpacingMs = 800;  // each preset plays long enough to settle before the next step
constexpr int leadMs = 1500;        // the first preset alone before the first step
} // namespace

TEST (JackPresetStep, SteppingWithTheArrowsNeverRisesAboveEitherPreset)
{
    if (! jacktest::isJackdInstalled())
        GTEST_SKIP() << "jackd is not installed";

    const auto first = presetFile ("Dread_Emperor.bt_preset"), second = presetFile ("Echo_of_the_Future.bt_preset");
    ASSERT_TRUE (first.existsAsFile() && second.existsAsFile());

    e2e::AppDriver app;
    jacktest::OwnServer jack ("brimtor-step", app.getHome());
    juce::String serverError;
    ASSERT_TRUE (jack.ready (serverError)) << serverError;

    jacktest::PlayerRecorder client (jack.name, "brimtor-step", 1);
    ASSERT_TRUE (client.isOpen());
    const auto startState = jacktest::startStateOf (first);
    ASSERT_TRUE (startState.isNotEmpty());
    {
        auto settings = app.openUserSettings();
        settings->setValue ("filterState", startState);
        ASSERT_TRUE (settings->saveIfNeeded());
    }

    ASSERT_TRUE (app.start()) << app.stderrLines().joinIntoString ("\n");
    juce::String connectError;
    ASSERT_TRUE (jacktest::connectToApp (client, 1, connectError)) << connectError;

    e2e::EditorLayoutProbe layout (app.editorSize(), startState);
    const auto next = layout.boundsOf (&layout.getToolbar().getNextPresetButton());
    const auto previous = layout.boundsOf (&layout.getToolbar().getPreviousPresetButton());
    ASSERT_FALSE (next.isEmpty() || previous.isEmpty()) << "no preset arrows on the toolbar";

    // The first preset's model sets are built (and the other channel's stands by) while a first
    // take plays.
    const auto warmUp = makeHeldChord (3 * rateHz);
    jacktest::PlayerRecorder::Take warm;
    ASSERT_TRUE (client.take (warmUp, (int) warmUp.size(), 60000, warm));
    testutil::runMessageLoopFor (1000);

    const int takeMs = leadMs + steps * stepSpacingMs + 1000;
    const auto signal = jacktest::makeHeldChordTake (takeMs);

    // "Next" from the first preset to the second, "previous" back, at a steady pace timed from
    // the start of the take.
    std::vector<int> atMs;
    for (int k = 0; k < steps; ++k)
        atMs.push_back (preRollFrames / msFrames + leadMs + k * stepSpacingMs);

    jacktest::PlayerRecorder::Take take;
    const bool recorded = jacktest::takeWhileActing (
        client, signal, atMs,
        [&] (int k) {
            app.click (k % 2 == 0 ? next : previous);
            app.moveAway();
        },
        120000, take);
    ASSERT_TRUE (recorded) << "the recorder stopped receiving cycles";

    juce::AudioBuffer<float> ownFirst, ownSecond;
    juce::String error;
    ASSERT_TRUE (jacktest::renderOffline (signal, app.getHome(), ownFirst, error, first)) << error;
    ASSERT_TRUE (jacktest::renderOffline (signal, app.getHome(), ownSecond, error, second)) << error;

    const auto& out = take.channels[0];
    const auto judged = jacktest::compareWithLouderPreset (out, ownFirst, ownSecond, takeMs, leadMs, windowFrames, toleranceDb);
    const int lag = judged.lag;
    const double beforeStepsDb = judged.beforeStepsDb, worstDb = judged.worstDb, worstAtMs = judged.worstAtMs;
    const int windowsOver = judged.windowsOver;
    std::vector<double> worstPerStep ((size_t) steps, -100.0); // from each click to the next
    for (const auto& window : judged.windows)
    {
        const int step = (window.frame - preRollFrames - leadMs * msFrames) / (stepSpacingMs * msFrames);
        if (step >= 0)
            worstPerStep[(size_t) std::min (step, steps - 1)] = std::max (worstPerStep[(size_t) std::min (step, steps - 1)], window.overDb);
    }

    std::printf ("[ figures  ] %d steps at %d frames: worst 10 ms window %.2f dB over the louder preset, %.0f ms into the "
                 "take, %d windows over %.1f dB; before the first step within %.2f dB of its render; latency %d frames, "
                 "%d xruns\n",
                 steps, jacktest::periodFrames, worstDb, worstAtMs, windowsOver, toleranceDb, beforeStepsDb, lag, take.xruns);

    juce::String perStep;
    for (size_t k = 0; k < worstPerStep.size(); ++k)
        perStep << (k % 2 == 0 ? " first->second " : " second->first ") << juce::String (worstPerStep[k], 2);
    std::printf ("[ figures  ] worst window per step (dB over the louder preset):%s\n", perStep.toRawUTF8());

    // What a step costs: the output is silent while the new preset's parts settle. The longest
    // run of silent samples after each click (the chord itself never rests).
    double shortestGapMs = 1.0e9, longestGapMs = 0.0;
    for (int k = 0; k < steps; ++k)
    {
        const int from = atMs[(size_t) k] * msFrames + lag; // the click, in the recording
        const int to = std::min ((int) out.size(), from + stepSpacingMs * msFrames);
        int run = 0, longest = 0;
        for (int i = std::max (0, from); i < to; ++i)
        {
            run = std::abs (out[(size_t) i]) < 1.0e-6f ? run + 1 : 0;
            longest = std::max (longest, run);
        }
        shortestGapMs = std::min (shortestGapMs, (double) longest / msFrames);
        longestGapMs = std::max (longestGapMs, (double) longest / msFrames);
    }
    std::printf ("[ figures  ] silence at a step: %.1f to %.1f ms\n", shortestGapMs, longestGapMs);

    // The comparison only means something when the take matches the first preset's render
    // before any step.
    EXPECT_LT (beforeStepsDb, 0.5) << "the recording does not match the first preset's render";
    EXPECT_EQ (windowsOver, 0) << "a step rose " << worstDb << " dB over the louder preset, " << worstAtMs << " ms into the take";

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
    auto saved = app.savedProcessor();
    ASSERT_NE (saved, nullptr);
    // An odd number of steps from the first preset ends on the second: the clicks reached the arrows.
    EXPECT_LT (saved->getParameterTree().getRawParameterValue ("amp_red")->load(), 0.5f);
    EXPECT_NEAR (saved->getParameterTree().getRawParameterValue ("amp_gain")->load(), 2.5f, 0.01f);
}
