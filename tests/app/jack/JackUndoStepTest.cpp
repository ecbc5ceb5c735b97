// Undo and redo clicked on the toolbar, as a user does, while a held chord plays through the real
// application on a JACK server of the test's own: of an A/B switch and of a preset step between
// two presets that differ in nearly everything (the amp's channel, its gain, tone, master,
// level, both microphones, the pedals and the effects). Their undo and redo restore the
// parameters one by one from the undo history: each is set in silence as the switch or the step
// itself is, and at no instant is louder than the louder of the two presets on their own (the
// recording against `render` of each preset, per 10 ms window, aligned to the sample).
#include "editor/PluginEditor.h"
#include "editor/PluginToolbar.h"
#include "processor/PluginProcessor.h"
#include "processor/StateChangeDuck.h"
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
using jacktest::gainToDb;
using jacktest::makeHeldChord;
using jacktest::peakOf;
using jacktest::presetFile;
using jacktest::preRollFrames;
using jacktest::rateHz;
constexpr int msFrames = rateHz / 1000;
constexpr int windowFrames = 10 * msFrames;
constexpr double toleranceDb = 1.0;
constexpr int stepSpacingMs = 800; // each state plays long enough to settle before the next click
constexpr int leadMs = 1500;       // the first preset alone before the first click
} // namespace

TEST (JackUndoStep, UndoAndRedoOfASwitchAndAStepAreSetInSilenceAndNeverRiseAboveEitherPreset)
{
    if (! jacktest::isJackdInstalled())
        GTEST_SKIP() << "jackd is not installed";

    const auto first = presetFile ("Dread_Emperor.bt_preset"), second = presetFile ("Echo_of_the_Future.bt_preset");
    ASSERT_TRUE (first.existsAsFile() && second.existsAsFile());

    e2e::AppDriver app;
    jacktest::OwnServer jack ("brimtor-undo", app.getHome());
    juce::String serverError;
    ASSERT_TRUE (jack.ready (serverError)) << serverError;

    jacktest::PlayerRecorder client (jack.name, "brimtor-undo", 1);
    ASSERT_TRUE (client.isOpen());
    const auto startState = jacktest::startStateOf (first, second);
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
    auto& toolbar = layout.getToolbar();
    const auto stateB = layout.boundsOf (&toolbar.getStateBButton());
    const auto undo = layout.boundsOf (&toolbar.getUndoButton());
    const auto redo = layout.boundsOf (&toolbar.getRedoButton());
    const auto next = layout.boundsOf (&toolbar.getNextPresetButton());
    ASSERT_FALSE (stateB.isEmpty() || undo.isEmpty() || redo.isEmpty() || next.isEmpty());

    // Slot B, its undo and redo, undo again (slot A), then the next preset (the second), its
    // undo and redo: the take ends on the second preset in slot A.
    const struct
    {
        const char* name;
        juce::Rectangle<int> bounds;
    } clicks[] = { { "slot B", stateB }, { "undo slot B", undo },   { "redo slot B", redo }, { "undo slot B", undo },
                   { "next preset", next }, { "undo next", undo }, { "redo next", redo } };
    const int steps = (int) std::size (clicks);

    // The first preset's model sets are built (and the other channel's stands by) while a first
    // take plays.
    const auto warmUp = makeHeldChord (3 * rateHz);
    jacktest::PlayerRecorder::Take warm;
    ASSERT_TRUE (client.take (warmUp, (int) warmUp.size(), 60000, warm));
    testutil::runMessageLoopFor (1000);

    const int takeMs = leadMs + steps * stepSpacingMs + 1000;
    const auto signal = jacktest::makeHeldChordTake (takeMs);

    std::vector<int> atMs;
    for (int k = 0; k < steps; ++k)
        atMs.push_back (preRollFrames / msFrames + leadMs + k * stepSpacingMs);

    jacktest::PlayerRecorder::Take take;
    const bool recorded = jacktest::takeWhileActing (
        client, signal, atMs,
        [&] (int k) {
            app.click (clicks[k].bounds);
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
    const int lag = judged.lag, heldEnd = judged.heldEnd;
    const double beforeStepsDb = judged.beforeStepsDb, worstDb = judged.worstDb, worstAtMs = judged.worstAtMs;
    const int windowsOver = judged.windowsOver;

    // The silences while the chord is held (it never rests by itself), each at least the
    // shortest hold: one per click. Found in the recording rather than at the clicks' times, as
    // a busy machine delays the server's cycles and the recording falls behind the clock.
    const int minHoldFrames = (int) (cmn::StateChangeDuck::minHoldSeconds * rateHz);
    juce::String silences;
    int numSilences = 0, run = 0;
    for (int i = preRollFrames + 100 * msFrames + lag; i <= heldEnd + lag && i < (int) out.size(); ++i)
    {
        const bool silent = std::abs (out[(size_t) i]) < 1.0e-6f && i < heldEnd + lag;
        if (silent)
        {
            ++run;
            continue;
        }
        if (run >= minHoldFrames)
        {
            ++numSilences;
            silences << " " << juce::String ((double) run / msFrames, 1) << " ms at " << (i - run - lag - preRollFrames) / msFrames
                     << " ms;";
        }
        run = 0;
    }

    std::printf ("[ figures  ] %d clicks at %d frames: worst 10 ms window %.2f dB over the louder preset, %.0f ms into the "
                 "take; before the first click within %.2f dB of its render; latency %d frames, %d xruns\n",
                 steps, jacktest::periodFrames, worstDb, worstAtMs, beforeStepsDb, lag, take.xruns);
    std::printf ("[ figures  ] silences:%s\n", silences.toRawUTF8());

    // The comparison only means something when the take matches the first preset's render
    // before any click.
    EXPECT_LT (beforeStepsDb, 0.5) << "the recording does not match the first preset's render";
    EXPECT_EQ (windowsOver, 0) << "a step rose " << worstDb << " dB over the louder preset, " << worstAtMs << " ms into the take";
    EXPECT_EQ (numSilences, steps) << "a click was not set in silence:" << silences;

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
    auto saved = app.savedProcessor();
    ASSERT_NE (saved, nullptr);
    // The clicks reached their buttons: the second preset plays, in slot A.
    EXPECT_FALSE (saved->bState);
    EXPECT_LT (saved->getParameterTree().getRawParameterValue ("amp_red")->load(), 0.5f);
    EXPECT_NEAR (saved->getParameterTree().getRawParameterValue ("amp_gain")->load(), 2.5f, 0.01f);
}
