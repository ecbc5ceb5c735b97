// The level faders with the editor's render manager on a window under the X server: the bars on
// the GPU, captured from the screen, the fall-back when the GPU is off, and teardown while the
// audio thread keeps measuring.
#include "LevelFaderTestSupport.h"

#include "look/VnLook.h"
#include "tests/render/RenderManagerQuiet.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"
#include "tests/common/XCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace
{
using cmn::HorzLevelFader;
using controlstest::TestEditor;

constexpr int waitMs = 30000;
constexpr int faderWidth = 360, faderHeight = 28;

/** The default look with the current theme while it lives. */
struct ScopedThemeLook
{
    ScopedThemeLook() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
    ~ScopedThemeLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    cmn::LookWithCurrentTheme look;
};

/** A measurer fed with blocks whose peak is peakGain, from a thread standing in for the audio
    thread. */
class FedMeasurer
{
public:
    explicit FedMeasurer (float peakGain) : measurer (new cmn::LevelMeasurer()), block (2, 256)
    {
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, 100, peakGain);
        thread = std::thread ([this] {
            while (! stop.load())
            {
                measurer->measureLevels (block, block.getNumSamples());
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });
    }

    ~FedMeasurer()
    {
        stop = true;
        thread.join();
    }

    cmn::LevelMeasurer::Ptr measurer;
    std::atomic<int> blocks { 0 };

private:
    juce::AudioBuffer<float> block;
    std::atomic<bool> stop { false };
    std::thread thread;
};

bool allBarsOnGpu (const cmn::LevelFader& fader, int bars)
{
    if (fader.getNumBars() != bars)
        return false;
    for (int i = 0; i < bars; ++i)
        if (! fader.getBar (i)->isGpuActive())
            return false;
    return true;
}

/** Screen pixels of the bar k of a fader (component coordinates of the bar), from a capture of
    the editor. */
juce::Colour barPixel (const juce::Image& editorCapture, juce::Component& editor, const cmn::LevelFader& fader, int k, float xProportion)
{
    const auto* bar = fader.getBar (k);
    const auto b = editor.getLocalArea (bar, bar->getLocalBounds());
    const int x = b.getX() + juce::roundToInt (xProportion * static_cast<float> (b.getWidth() - 1));
    return editorCapture.getPixelAt (x, b.getCentreY());
}

/** The screen pixel offsetFromRight pixels left of bar k's right edge, on its middle row. */
juce::Colour barPixelFromRight (const juce::Image& editorCapture, juce::Component& editor, const cmn::LevelFader& fader, int k, int offsetFromRight)
{
    const auto* bar = fader.getBar (k);
    const auto b = editor.getLocalArea (bar, bar->getLocalBounds());
    return editorCapture.getPixelAt (b.getRight() - 1 - offsetFromRight, b.getCentreY());
}

bool isGradient (juce::Colour c) { return c.getGreen() > 60 && c.getGreen() > c.getBlue() + 30; }
bool isBlack (juce::Colour c) { return c.getRed() < 16 && c.getGreen() < 16 && c.getBlue() < 16; }
bool isRed (juce::Colour c) { return c.getRed() > 220 && c.getGreen() < 40 && c.getBlue() < 40; }

TEST (LevelFaderGpu, BarsGoOnTheGpuAndTheFaderIsDestroyedWithoutDeadlock)
{
    ScopedThemeLook theme;
    TestEditor editor (faderWidth + 20, 60);
    auto fader = std::make_unique<HorzLevelFader> (editor, "INP", juce::Colour (0xff3e82a6));
    editor.addAndMakeVisible (*fader);
    fader->setBounds (10, 10, faderWidth, faderHeight);
    editor.show();

    FedMeasurer fed (0.5f);
    fader->setLevelMeasurer (fed.measurer.get());
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return allBarsOnGpu (*fader, 2); }, waitMs));
    EXPECT_EQ (editor.manager.getNumEntries(), 2);

    fader.reset();   // unregisters both bars while frames run and the measurer is fed
    EXPECT_EQ (editor.manager.getNumEntries(), 0);
    EXPECT_EQ (fed.measurer->getNumClients(), 0);
}

TEST (LevelFaderConcurrency, FadersComeAndGoWhileTheAudioThreadMeasuresAndFramesRun)
{
    TestEditor editor (faderWidth + 20, 100);
    editor.show();
    FedMeasurer fed (1.5f);

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE (round);
        auto fader = std::make_unique<HorzLevelFader> (editor, "OUT", juce::Colour (0xffffcc02));
        editor.addAndMakeVisible (*fader);
        fader->setBounds (10, 10 + (round % 3) * 30, faderWidth, faderHeight);
        fader->setLevelMeasurer (fed.measurer.get());
        testutil::runMessageLoopFor (60 + (round % 4) * 30);
        fader->setBounds (10, 40, faderWidth - round * 10, faderHeight);
        if (round % 3 == 1)
            fader->setLevelMeasurer (nullptr);
        if (round % 3 == 2)
            fader->setVisible (false);
        testutil::runMessageLoopFor (40);
    }
    EXPECT_EQ (editor.manager.getNumEntries(), 0);
    EXPECT_EQ (fed.measurer->getNumClients(), 0);
    EXPECT_GT (fed.blocks.load(), 10);
}

/** How the render manager ends up off in a case of WhenTheGpuIsOffTheBarsArePaintedWithTheirLevels. */
struct OffCase
{
    const char* what;
    cmn::RenderManager::CanvasFactory factory;
    cmn::RenderManager::GpuPolicy policy;
    bool saysSo;   // one line on standard error
};

TEST (LevelFaderGpu, WhenTheGpuIsOffTheBarsArePaintedWithTheirLevels)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    const OffCase cases[] {
        { "no canvas", []() -> VectorCanvas* { return nullptr; }, cmn::RenderManager::GpuPolicy::on, true },
        { "a software rasterizer", nullptr, cmn::RenderManager::GpuPolicy::automatic, false },
        { "forced off", nullptr, cmn::RenderManager::GpuPolicy::off, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedThemeLook theme;
        TestEditor editor (faderWidth + 20, 60, c.factory, c.policy);
        auto fader = std::make_unique<HorzLevelFader> (editor, "INP", juce::Colour (0xff3e82a6));
        editor.addAndMakeVisible (*fader);
        fader->setBounds (10, 10, faderWidth, faderHeight);

        testing::internal::CaptureStderr();
        editor.show();
        FedMeasurer fed (1.0f);   // 0 dB: level exp (-0.3) = 0.74
        fader->setLevelMeasurer (fed.measurer.get());
        const bool settled = testutil::runMessageLoopUntil ([&] {
            return fader->getNumBars() == 2
                   && ((editor.manager.hasFailed() && editor.manager.getTopComponent() == nullptr) || allBarsOnGpu (*fader, 2));
        }, waitMs);
        testutil::runMessageLoopFor (300);
        const auto printed = testing::internal::GetCapturedStderr();
        ASSERT_TRUE (settled);

        if (c.policy == cmn::RenderManager::GpuPolicy::automatic
            && ! cmn::RenderManager::isSoftwareRasterizer (editor.manager.getRendererName()))
        {
            std::cout << "skipped: the OpenGL renderer here is " << editor.manager.getRendererName() << "\n";
            continue;
        }
        EXPECT_TRUE (editor.manager.hasFailed());
        EXPECT_FALSE (fader->getBar (0)->isGpuActive());
        if (c.saysSo)
        {
            EXPECT_EQ (juce::StringArray::fromLines (juce::String (printed).trim()).size(), 1) << printed;
            EXPECT_NE (printed.find ("GPU meters are off"), std::string::npos) << printed;
        }
        else
        {
            EXPECT_TRUE (printed.empty()) << printed;
        }

        // The window shows the framework's painting: the meter picture up to the level, the bar
        // colour beyond it, and the fader cap.
        const float level = static_cast<float> (cmn::LevelFader::zeroDbValue);
        juce::Image shot;
        for (int attempt = 0; attempt < 30 && ! shot.isValid(); ++attempt)
        {
            auto candidate = testutil::captureComponentFromScreen (editor);
            if (candidate.isValid() && isGradient (barPixel (candidate, editor, *fader, 0, level - 0.06f))
                && isGradient (barPixel (candidate, editor, *fader, 1, level - 0.06f)))
                shot = candidate;
            else
                testutil::runMessageLoopFor (100);
        }
        ASSERT_TRUE (shot.isValid()) << "the levels never showed";
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_TRUE (isGradient (barPixel (shot, editor, *fader, k, 0.03f))) << k;
            EXPECT_TRUE (isBlack (barPixel (shot, editor, *fader, k, level + 0.06f))) << k;
            EXPECT_TRUE (isBlack (barPixel (shot, editor, *fader, k, 0.95f))) << k;
            EXPECT_FALSE (isRed (barPixelFromRight (shot, editor, *fader, k, 2))) << k;
        }

        const auto& slider = fader->getSlider();
        const auto thumbCentre = editor.getLocalPoint (&slider, juce::Point<float> (slider.getPositionOfValue (slider.getValue()), static_cast<float> (slider.getHeight()) * 0.25f));
        float brightest = 0.0f;   // the cap's light centre line, a pixel or less wide at this size
        for (int dx = -2; dx <= 2; ++dx)
            brightest = juce::jmax (brightest, shot.getPixelAt (juce::roundToInt (thumbCentre.x) + dx, juce::roundToInt (thumbCentre.y)).getBrightness());
        EXPECT_GT (brightest, 0.5f);
        fader.reset();
    }
}

/** A transparent component laid over a fader that records what each paint was asked to cover:
    whatever part of the fader repaints, it paints too. */
class PaintProbe : public juce::Component
{
public:
    explicit PaintProbe (juce::Component& over)
    {
        setInterceptsMouseClicks (false, false);
        over.addAndMakeVisible (*this);
        setBounds (over.getLocalBounds());
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        lastClip = g.getClipBounds();   // read only while no GL context paints
    }

    std::atomic<int> paints { 0 };
    juce::Rectangle<int> lastClip;
};

TEST (LevelFaderGpu, NoFrameWhileTheMetersRestAndALevelChangeIsDrawnAtTheNextTick)
{
    TestEditor editor (faderWidth + 20, 60);
    auto fader = std::make_unique<HorzLevelFader> (editor, "OUT", juce::Colour (0xffffcc02));
    editor.addAndMakeVisible (*fader);
    fader->setBounds (10, 10, faderWidth, faderHeight);
    PaintProbe probe (*fader);
    editor.show();

    cmn::LevelMeasurer::Ptr measurer (new cmn::LevelMeasurer());   // fed by hand below
    fader->setLevelMeasurer (measurer.get());
    controlstest::feedPeaks (*fader, 2, -100.0f);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return allBarsOnGpu (*fader, 2); }, waitMs));
    ASSERT_TRUE (rendertest::waitUntilNoFrames (editor.manager, waitMs));

    // A second with the meters at rest: the fader's timer and the pacing run, nothing is drawn
    // (but for the window's own repaints, should its first expose only arrive now).
    auto& manager = editor.manager;
    const auto frames = manager.getFrameCount();
    const auto asked = manager.getFramesAskedFor();
    const auto ticks = manager.getPacingTicks();
    const int paints = editor.paints.load() + probe.paints.load();
    testutil::runMessageLoopFor (1000);
    EXPECT_GT (manager.getPacingTicks(), ticks + 10);
    EXPECT_EQ (manager.getFramesAskedFor(), asked);
    EXPECT_LE (manager.getFrameCount() - frames, editor.paints.load() + probe.paints.load() - paints);
    EXPECT_EQ (fader->getBar (0)->getLevel(), 0.0f);

    // A level arrives (the fader's 40 ms tick, run here at once): the next pacing tick asks for a
    // frame, and it is drawn.
    controlstest::feedPeaks (*fader, 2, -20.0f);
    const auto tickOfChange = manager.getPacingTicks();
    fader->updateLevels();
    EXPECT_GT (fader->getBar (0)->getLevel(), 0.0f);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return manager.getFramesAskedFor() > asked; }, waitMs));
    EXPECT_LE (manager.getPacingTicks() - tickOfChange, 2);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return manager.getFrameCount() > frames; }, waitMs));

    // While the level falls back, a frame per change; at rest again, none.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return fader->getBar (0)->getLevel() == 0.0f && fader->getBar (1)->getLevel() == 0.0f; }, waitMs));
    ASSERT_TRUE (rendertest::waitUntilNoFrames (manager, waitMs));
    const auto restAsked = manager.getFramesAskedFor();
    testutil::runMessageLoopFor (500);
    EXPECT_EQ (manager.getFramesAskedFor(), restAsked);
    fader.reset();
}

TEST (LevelFaderPlain, BarsRepaintOnlyTheirOwnAreaAndOnlyWhileTheirLevelChanges)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    TestEditor editor (faderWidth + 20, 60, nullptr, cmn::RenderManager::GpuPolicy::off);
    auto fader = std::make_unique<HorzLevelFader> (editor, "INP", juce::Colour (0xff3e82a6));
    editor.addAndMakeVisible (*fader);
    fader->setBounds (10, 10, faderWidth, faderHeight);
    PaintProbe probe (*fader);
    editor.show();

    cmn::LevelMeasurer::Ptr measurer (new cmn::LevelMeasurer());
    fader->setLevelMeasurer (measurer.get());
    controlstest::feedPeaks (*fader, 2, -100.0f);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return fader->getNumBars() == 2 && probe.paints > 0; }, waitMs));
    int paints = -1;
    for (int round = 0; round < 50 && probe.paints != paints; ++round)
    {
        paints = probe.paints;
        testutil::runMessageLoopFor (200);
    }

    // At rest the 40 ms timer runs without painting.
    paints = probe.paints;
    testutil::runMessageLoopFor (500);
    EXPECT_EQ (probe.paints, paints);

    // A level: the bars' area is repainted, and nothing outside it (the name column stays).
    controlstest::feedPeaks (*fader, 2, -20.0f);
    fader->updateLevels();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return probe.paints > paints; }, waitMs));
    const auto bars = fader->getBar (0)->getBounds().getUnion (fader->getBar (1)->getBounds());
    EXPECT_TRUE (bars.contains (probe.lastClip)) << probe.lastClip.toString() << " outside " << bars.toString();
    EXPECT_GE (probe.lastClip.getX(), fader->getNameWidth());
    fader.reset();
}

TEST (LevelFaderScreenshots, MetersAtMinusTwelveZeroAndClipping)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    ScopedThemeLook theme;
    constexpr int rows = 3, rowHeight = 40;
    TestEditor editor (2 * faderWidth + 30, rows * rowHeight + 10);
    const float gains[rows] { juce::Decibels::decibelsToGain (-12.0f), 1.0f, 2.0f };   // -12 dB, 0 dB, +6 dB (clipping)
    std::vector<std::unique_ptr<FedMeasurer>> fed;
    std::vector<std::unique_ptr<HorzLevelFader>> faders;
    for (int r = 0; r < rows; ++r)
    {
        fed.push_back (std::make_unique<FedMeasurer> (gains[r]));
        for (int side = 0; side < 2; ++side)
        {
            auto f = std::make_unique<HorzLevelFader> (editor, side == 0 ? "INP" : "OUT", juce::Colour (side == 0 ? 0xff3e82a6 : 0xffffcc02));
            editor.addAndMakeVisible (*f);
            f->setBounds (10 + side * (faderWidth + 10), 10 + r * rowHeight, faderWidth, faderHeight);
            f->setLevelMeasurer (fed.back()->measurer.get());
            faders.push_back (std::move (f));
        }
    }
    editor.show();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] {
        for (auto& f : faders)
            if (! allBarsOnGpu (*f, 2))
                return false;
        return true;
    }, waitMs));

    // What every bar must show: gradient up to its level, black after it below 0 dB, the red clip
    // strip at the right end when clipping. Answers the probes that do not hold.
    const auto mismatches = [&] (const juce::Image& shot) {
        juce::StringArray wrong;
        const auto expect = [&] (bool holds, int r, int side, int k, const char* what) {
            if (! holds)
                wrong.add ("row " + juce::String (r) + " side " + juce::String (side) + " bar " + juce::String (k) + ": " + what);
        };
        for (int r = 0; r < rows; ++r)
        {
            for (int side = 0; side < 2; ++side)
            {
                auto& f = *faders[static_cast<std::size_t> (r * 2 + side)];
                const float level = juce::jmin (1.0f, static_cast<float> (cmn::LevelFader::dbToValue (juce::Decibels::gainToDecibels (gains[r]))));
                for (int k = 0; k < 2; ++k)
                {
                    expect (isGradient (barPixel (shot, editor, f, k, 0.03f)), r, side, k, "gradient at the start");
                    expect (isGradient (barPixel (shot, editor, f, k, level - 0.06f)), r, side, k, "gradient below the level");
                    if (r < 2)
                    {
                        expect (isBlack (barPixel (shot, editor, f, k, level + 0.06f)), r, side, k, "black above the level");
                        expect (! isRed (barPixelFromRight (shot, editor, f, k, 2)), r, side, k, "no clip strip");
                    }
                    else
                    {
                        expect (isRed (barPixelFromRight (shot, editor, f, k, 2)), r, side, k, "the 4-px clip strip (2)");
                        expect (isRed (barPixelFromRight (shot, editor, f, k, 3)), r, side, k, "the 4-px clip strip (3)");
                        expect (! isRed (barPixelFromRight (shot, editor, f, k, 6)), r, side, k, "no red left of the strip");
                        expect (isGradient (barPixel (shot, editor, f, k, 0.95f)), r, side, k, "gradient to the end");
                    }
                }
            }
        }
        return wrong;
    };

    // The levels rise to their steady values over a few ticks and the GPU frames land on the
    // screen whenever the loaded machine lets them: the page waits for the steady picture.
    const auto shot = testutil::captureComponentFromScreenUntil (editor, [&] (const juce::Image& now) { return mismatches (now).isEmpty(); },
                                                                 0, 30000);
    ASSERT_TRUE (shot.isValid());
    testutil::saveScreenshot (shot, "render-meters.png");
    EXPECT_TRUE (mismatches (shot).isEmpty()) << mismatches (shot).joinIntoString ("\n");
    faders.clear();
}
} // namespace
