// The amp's POWER switch and the status bar's bypass clicked on the editor, as a user does, while
// the real application plays on a JACK server of the test's own at 64, 128 and 256 frames:
// switched off while a chord plays, then on again after 4 s of silence at the output. While off,
// the amp (POWER) or the whole processed path (bypass) is not heard; switched on again, it must
// not play what it held from before.
#include "controls/ParamSwitch.h"
#include "editor/PluginEditor.h"
#include "editor/PluginStatusBar.h"
#include "processor/PluginProcessor.h"
#include "tests/app/jack/support/JackApp.h"
#include "tests/app/jack/support/JackSession.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/endtoend/EndToEndDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
using namespace jacktest::offThenOn;

float toDbfs (float gain) { return juce::Decibels::gainToDecibels (gain, -400.0f); }

using FindSwitch = std::function<juce::Rectangle<int> (e2e::EditorLayoutProbe&)>;

/** Off while the chord plays, on again after 4 s of silence, at each period size: the output is
    silent before the second click and stays so after it, and two clicks leave the switch on. */
void switchBackOnAfterSilence (const char* name, const char* parameterId, float onValue, const FindSwitch& findSwitch)
{
    if (testutil::runTool ({ "sh", "-c", "command -v jackd" }).trim().isEmpty())
        GTEST_SKIP() << "jackd is not installed";

    for (const int period : { 64, 128, 256 })
    {
        SCOPED_TRACE (juce::String (name) + " at " + juce::String (period) + " frames");
        e2e::AppDriver app;
        jacktest::OwnServer jack ("brimtor-power", app.getHome(), period);
        juce::String error;
        ASSERT_TRUE (jack.ready (error)) << error;

        jacktest::PlayerRecorder client (jack.name, "brimtor-power", 2);
        ASSERT_TRUE (client.isOpen());

        ASSERT_TRUE (app.start()) << app.stderrLines().joinIntoString ("\n");
        ASSERT_TRUE (jacktest::connectToApp (client, 2, error)) << error;

        e2e::EditorLayoutProbe layout (app.editorSize());
        const auto bounds = findSwitch (layout);
        ASSERT_FALSE (bounds.isEmpty()) << "no " << name << " switch on the page a first start shows";

        // A first take of the chord alone lets the amp's first model set come in.
        const auto signal = makeChordThenSilence (false);
        const std::vector<float> chord (signal.begin(), signal.begin() + chordMs * (jacktest::rateHz / 1000));
        jacktest::PlayerRecorder::Take first;
        ASSERT_TRUE (client.take (chord, (int) chord.size(), 60000, first));
        testutil::runMessageLoopFor (1000);

        jacktest::PlayerRecorder::Take take;
        ASSERT_TRUE (jacktest::takeWhileActing (client, signal, { offClickMs, onClickMs },
                                                [&] (int) { app.click (bounds); app.moveAway(); }, 120000, take))
            << "the recorder stopped receiving cycles";

        const auto [playing, before, after] = peaksOf (take);
        std::printf ("[ figures  ] %s, %d frames: playing peak %.1f dBFS; silence before the click %.1f dBFS, after it "
                     "%.1f dBFS; %d xruns\n",
                     name, period, toDbfs (playing), toDbfs (before), toDbfs (after), take.xruns);

        EXPECT_GT (toDbfs (playing), -40.0f) << "the chord does not come through the application";
        ASSERT_LT (toDbfs (before), -120.0f) << "the output was not silent before " << name << " came on again";
        EXPECT_LT (toDbfs (after), -100.0f) << name << " on replayed audio from before it went off";

        EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
        auto saved = app.savedProcessor();
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getParameterTree().getRawParameterValue (parameterId)->load(), onValue)
            << "two clicks on " << name << " did not leave it as it was";
    }
}
} // namespace

TEST (JackPowerBypass, PowerSwitchedOnAfterSilenceStaysSilent)
{
    switchBackOnAfterSilence ("POWER", "amp_on", 1.0f, [] (e2e::EditorLayoutProbe& layout) {
        return layout.boundsOf (e2e::findParamControl<cmn::ParamSwitch> (layout.getEditor(), "amp_on"));
    });
}

TEST (JackPowerBypass, BypassSwitchedOffAfterSilenceStaysSilent)
{
    switchBackOnAfterSilence ("Bypass", "bypass", 0.0f, [] (e2e::EditorLayoutProbe& layout) {
        return layout.boundsOf (&layout.getStatusBar().getBypassSwitch());
    });
}
