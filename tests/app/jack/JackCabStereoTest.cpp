// The cabinet's STEREO switch clicked on the editor, as a user does, while the real application
// plays on a JACK server of the test's own: switched off while a chord plays, then on again
// after seconds of silence at the output. The stereo side's delay lines and cuts did not run
// while it was off; switched on again, they must not play what they held from before.
#include "controls/ParamSwitch.h"
#include "editor/PluginEditor.h"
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
using jacktest::rateHz;
constexpr int msFrames = rateHz / 1000;
using namespace jacktest::offThenOn;

/** How far the right side is from a fixed multiple of the left over [fromMs, toMs): 0 when both
    carry the same sound (mono), near 1 when they are unrelated. */
double distanceFromMono (const std::vector<float>& left, const std::vector<float>& right, int fromMs, int toMs)
{
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (int i = fromMs * msFrames; i < toMs * msFrames; ++i)
    {
        lr += (double) left[(size_t) i] * right[(size_t) i];
        ll += (double) left[(size_t) i] * left[(size_t) i];
        rr += (double) right[(size_t) i] * right[(size_t) i];
    }
    return ll > 0.0 && rr > 0.0 ? 1.0 - lr * lr / (ll * rr) : 1.0;
}

float toDbfs (float gain) { return juce::Decibels::gainToDecibels (gain, -200.0f); }
} // namespace

TEST (JackCabStereo, SwitchedOnAfterSilenceStaysSilent)
{
    if (testutil::runTool ({ "sh", "-c", "command -v jackd" }).trim().isEmpty())
        GTEST_SKIP() << "jackd is not installed";

    e2e::AppDriver app;
    jacktest::OwnServer jack ("brimtor-cab", app.getHome());
    juce::String error;
    ASSERT_TRUE (jack.ready (error)) << error;

    jacktest::PlayerRecorder client (jack.name, "brimtor-cab", 2);
    ASSERT_TRUE (client.isOpen());

    ASSERT_TRUE (app.start()) << app.stderrLines().joinIntoString ("\n");
    ASSERT_TRUE (jacktest::connectToApp (client, 2, error)) << error;

    e2e::EditorLayoutProbe layout (app.editorSize());
    const auto stereo = layout.boundsOf (e2e::findParamControl<cmn::ParamSwitch> (layout.getEditor(), "cab_stereo"));
    ASSERT_FALSE (stereo.isEmpty()) << "no STEREO switch on the page a first start shows";

    // A first take lets the amp's first model set come in.
    const auto signal = makeChordThenSilence (true); // the chord faded out at its end
    jacktest::PlayerRecorder::Take first;
    ASSERT_TRUE (client.take (signal, (int) signal.size(), 60000, first));
    testutil::runMessageLoopFor (1000);

    jacktest::PlayerRecorder::Take take;
    ASSERT_TRUE (jacktest::takeWhileActing (client, signal, { offClickMs, onClickMs },
                                            [&] (int) { app.click (stereo); app.moveAway(); }, 120000, take))
        << "the recorder stopped receiving cycles";

    const auto& left = take.channels[0];
    const auto& right = take.channels[1];
    const auto [playing, before, after] = peaksOf (take);
    std::printf ("[ figures  ] playing peak %.1f dBFS; silence before the click %.1f dBFS, after it %.1f dBFS; %d xruns\n",
                 toDbfs (playing), toDbfs (before), toDbfs (after), take.xruns);

    EXPECT_GT (toDbfs (playing), -40.0f) << "the chord does not come through the application";
    // STEREO off makes both sides one sound: the first click reached the switch.
    EXPECT_GT (distanceFromMono (left, right, 400, offClickMs - 200), 1.0e-3) << "the default cabinet plays in stereo";
    EXPECT_LT (distanceFromMono (left, right, offClickMs + 700, chordMs - 50), 1.0e-6) << "STEREO off did not make it mono";
    ASSERT_LT (toDbfs (before), -120.0f) << "the output was not silent before STEREO came on again";
    EXPECT_LT (toDbfs (after), -120.0f) << "STEREO on replayed audio from before it went off";

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
    auto saved = app.savedProcessor();
    ASSERT_NE (saved, nullptr);
    EXPECT_GT (saved->getParameterTree().getRawParameterValue ("cab_stereo")->load(), 0.5f)
        << "two clicks on STEREO did not leave it on";
}
