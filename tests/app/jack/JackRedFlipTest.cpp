// The amp's RED switch clicked on the editor, as a user does, while a held chord plays through
// the real application on a JACK server of the test's own: every flip changes the model set,
// and none may leave a hole in the sound. Printed per run: the playing level and the longest
// stretch more than 20 dB under it.
#include "controls/ParamSwitch.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/app/jack/support/JackApp.h"
#include "tests/app/jack/support/JackSession.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/endtoend/EndToEndDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ostream>
#include <thread>
#include <vector>

namespace
{
using jacktest::makeHeldChord;
using jacktest::rateHz;
constexpr int msFrames = rateHz / 1000;
constexpr int windowMs = 10;
constexpr double gapLimitDb = -20.0; // a 10 ms window this far under the playing level is a gap
constexpr int flipSpacingMs = 650;   // longer than the longest gap ever seen on an idle machine
constexpr int leadMs = 1500;         // playing before the first flip: the level it is judged by

double toDb (double meanSquare) { return 10.0 * std::log10 (std::max (meanSquare, 1.0e-20)); }

struct Gaps
{
    double levelDb = 0.0;      // median level of the 10 ms windows
    int quietWindows = 0;      // 10 ms windows (every 1 ms) more than 20 dB under it
    int holes = 0;             // separate runs of such windows
    int longestMs = 0;         // the longest stretch those windows cover
    int longestZeros = 0;      // the longest run of samples exactly 0
    double deepestDb = 0.0;    // the quietest window against the level
};

/** Gaps in recorded[from, to). */
Gaps findGaps (const std::vector<float>& recorded, int from, int to)
{
    std::vector<double> ms;
    for (int i = from; i + msFrames <= to; i += msFrames)
    {
        double e = 0.0;
        for (int k = i; k < i + msFrames; ++k)
            e += (double) recorded[(size_t) k] * recorded[(size_t) k];
        ms.push_back (e / msFrames);
    }

    std::vector<double> windowsDb;
    for (size_t i = 0; i + windowMs <= ms.size(); ++i)
    {
        double e = 0.0;
        for (size_t k = i; k < i + windowMs; ++k)
            e += ms[k];
        windowsDb.push_back (toDb (e / windowMs));
    }

    Gaps g;
    for (int i = from, zeros = 0; i < to; ++i)
    {
        zeros = recorded[(size_t) i] == 0.0f ? zeros + 1 : 0;
        g.longestZeros = std::max (g.longestZeros, zeros);
    }

    if (windowsDb.empty())
        return g;

    auto sorted = windowsDb;
    std::nth_element (sorted.begin(), sorted.begin() + (long) sorted.size() / 2, sorted.end());
    g.levelDb = sorted[sorted.size() / 2];

    int run = 0;
    for (const double w : windowsDb)
    {
        const bool quiet = w < g.levelDb + gapLimitDb;
        g.quietWindows += quiet ? 1 : 0;
        g.deepestDb = std::min (g.deepestDb, w - g.levelDb);
        g.holes += quiet && run == 0 ? 1 : 0;
        run = quiet ? run + 1 : 0;
        // a run of windows 1 ms apart spans its length plus one window
        g.longestMs = std::max (g.longestMs, run > 0 ? run + windowMs - 1 : 0);
    }
    return g;
}


struct FlipRun
{
    int periodFrames;
    int flips; // odd: the state saved at the end tells that the clicks reached the switch
};

void PrintTo (const FlipRun& run, std::ostream* os) { *os << run.periodFrames << " frames, " << run.flips << " flips"; }

class JackRedFlip : public ::testing::TestWithParam<FlipRun>
{
};
} // namespace

TEST_P (JackRedFlip, FlippingRedWhileAChordHoldsLeavesNoGap)
{
    if (testutil::runTool ({ "sh", "-c", "command -v jackd" }).trim().isEmpty())
        GTEST_SKIP() << "jackd is not installed";

    const auto run = GetParam();
    e2e::AppDriver app;

    jacktest::OwnServer jack ("brimtor-red", app.getHome(), run.periodFrames);
    juce::String error;
    ASSERT_TRUE (jack.ready (error)) << error;

    jacktest::PlayerRecorder client (jack.name, "brimtor-red", 1);
    ASSERT_TRUE (client.isOpen());

    ASSERT_TRUE (app.start()) << app.stderrLines().joinIntoString ("\n");
    ASSERT_TRUE (jacktest::connectToApp (client, 1, error)) << error;

    e2e::EditorLayoutProbe layout (app.editorSize());
    const auto red = layout.boundsOf (e2e::findParamControl<cmn::ParamSwitch> (layout.getEditor(), "amp_red"));
    ASSERT_FALSE (red.isEmpty()) << "no RED switch on the page a first start shows";

    // Until the first model set plays, the amp passes the chord unchanged: a take first, so
    // that the flips start from a channel that plays (a first start builds its set in well
    // under a second).
    const auto warmUp = makeHeldChord (2 * rateHz);
    jacktest::PlayerRecorder::Take first;
    ASSERT_TRUE (client.take (warmUp, (int) warmUp.size(), 60000, first));
    testutil::runMessageLoopFor (1000);

    const int takeMs = leadMs + run.flips * flipSpacingMs + 1000;
    const auto chord = makeHeldChord (takeMs * msFrames);
    // Clicks at a steady pace, timed from the start of the take.
    std::vector<int> clickMs;
    for (int k = 0; k < run.flips; ++k)
        clickMs.push_back (leadMs + k * flipSpacingMs);
    jacktest::PlayerRecorder::Take take;
    ASSERT_TRUE (jacktest::takeWhileActing (client, chord, clickMs, [&] (int) { app.click (red); app.moveAway(); }, 120000, take))
        << "the recorder stopped receiving cycles";

    const auto& out = take.channels[0];
    const auto gaps = findGaps (out, (leadMs / 2) * msFrames, (int) out.size());
    std::printf ("[ figures  ] %d frames, %d flips: level %.1f dB, quietest 10 ms %.1f dB under it, %d windows over %.0f dB "
                 "under it in %d holes, longest hole %d ms, longest run of exact zeros %d samples, %d xruns\n",
                 run.periodFrames, run.flips, gaps.levelDb, -gaps.deepestDb, gaps.quietWindows, -gapLimitDb, gaps.holes,
                 gaps.longestMs, gaps.longestZeros, take.xruns);

    EXPECT_GT (gaps.levelDb, -40.0) << "the chord does not come through the application";
    EXPECT_EQ (gaps.quietWindows, 0) << "a flip of RED left a gap of up to " << gaps.longestMs << " ms";

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
    auto saved = app.savedProcessor();
    ASSERT_NE (saved, nullptr);
    EXPECT_GT (saved->getParameterTree().getRawParameterValue ("amp_red")->load(), 0.5f)
        << "an odd number of clicks on RED did not leave it on";
}

// 21 flips at 128 frames give the longest gap over more than twenty; 64 and 256 frames each
// with fewer.
INSTANTIATE_TEST_SUITE_P (Periods, JackRedFlip,
                          ::testing::Values (FlipRun { 64, 7 }, FlipRun { 128, 21 }, FlipRun { 256, 7 }),
                          [] (const ::testing::TestParamInfo<FlipRun>& info) {
                              return "Frames" + std::to_string (info.param.periodFrames);
                          });
