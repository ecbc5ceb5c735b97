// The render manager on a real window under the X server, with renderers that count their calls.
#include "RenderManagerTestSupport.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using rendertest::RecordingRenderer;
using rendertest::RendererCounts;
using rendertest::TestWindow;

constexpr int waitMs = 10000;

TEST (RenderManager, RendererRegisteredBeforeAttachIsCreatedThenDrawn)
{
    TestWindow window;
    cmn::RenderManager manager;
    RendererCounts counts;
    auto renderer = std::make_unique<RecordingRenderer> (manager, counts);
    window.addAndMakeVisible (*renderer);
    renderer->setBounds (10, 5, 100, 14);
    manager.registerNvgRenderer (*renderer);
    EXPECT_EQ (counts.inits.load(), 0);

    manager.attachTo (window);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() >= 3; }, waitMs));
    EXPECT_EQ (counts.inits.load(), 1);
    EXPECT_EQ (counts.releases.load(), 0);
    EXPECT_TRUE (counts.canvasSeen.load());
    EXPECT_EQ (counts.lastClip(), juce::Rectangle<int> (0, 0, 100, 14));

    renderer.reset();
    EXPECT_EQ (counts.releases.load(), 1);
    EXPECT_FALSE (manager.hasEntry (nullptr));
    EXPECT_EQ (manager.getNumEntries(), 0);
}

TEST (RenderManager, RegisteringTwiceOrANonRendererDoesNothing)
{
    cmn::RenderManager manager;
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    juce::Component plain;
    manager.registerNvgRenderer (renderer);
    manager.registerNvgRenderer (renderer);
    manager.registerNvgRenderer (plain);
    EXPECT_EQ (manager.getNumEntries(), 1);
    manager.unregisterNvgRenderer (&plain);
    manager.unregisterNvgRenderer (nullptr);
    EXPECT_EQ (manager.getNumEntries(), 1);
}

TEST (RenderManager, HidingReleasesAndShowingCreatesAgain)
{
    TestWindow window;
    cmn::RenderManager manager;
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    window.addAndMakeVisible (renderer);
    renderer.setBounds (10, 5, 100, 14);
    manager.attachTo (window);
    manager.registerNvgRenderer (renderer);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() >= 2; }, waitMs));

    renderer.setVisible (false);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.releases.load() == 1; }, waitMs));
    const int rendersWhileHidden = counts.renders.load();
    testutil::runMessageLoopFor (200);
    EXPECT_EQ (counts.renders.load(), rendersWhileHidden);

    renderer.setVisible (true);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() > rendersWhileHidden + 2; }, waitMs));
    EXPECT_EQ (counts.inits.load(), 2);
    EXPECT_EQ (counts.initsWhileCreated.load(), 0);
    EXPECT_EQ (counts.rendersWithoutResources.load(), 0);
}

TEST (RenderManager, DetachAndReattachKeepCreateAndReleaseBalanced)
{
    TestWindow window;
    cmn::RenderManager manager;
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    window.addAndMakeVisible (renderer);
    renderer.setBounds (0, 0, 50, 10);
    manager.registerNvgRenderer (renderer);

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE (round);
        manager.attachTo (window);
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.inits.load() == round && counts.renders.load() > 0; }, waitMs));
        manager.detach();
        EXPECT_EQ (counts.releases.load(), round);   // the context closed before detach returned
        EXPECT_FALSE (manager.isCanvasReady());
        counts.renders = 0;
    }
    EXPECT_EQ (counts.initsWhileCreated.load(), 0);
    EXPECT_EQ (counts.rendersWithoutResources.load(), 0);
}

TEST (RenderManager, DeletedRendererIsNeverDrawnOnceItsDeletionBegan)
{
    TestWindow window;
    cmn::RenderManager manager;
    manager.attachTo (window);

    RendererCounts counts;
    for (int i = 0; i < 8; ++i)
    {
        auto renderer = std::make_unique<RecordingRenderer> (manager, counts);
        window.addAndMakeVisible (*renderer);
        renderer->setBounds (i * 10, 0, 10, 10);
        manager.registerNvgRenderer (*renderer);
        const int before = counts.renders.load();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() > before; }, waitMs));
        renderer.reset();
    }
    EXPECT_EQ (counts.rendersAfterDeletionBegan.load(), 0);
    EXPECT_EQ (counts.inits.load(), counts.releases.load());
    EXPECT_EQ (manager.getNumEntries(), 0);
}

TEST (RenderManager, ComponentDeletedWithoutUnregisteringIsRemoved)
{
    TestWindow window;
    cmn::RenderManager manager;
    manager.attachTo (window);
    RendererCounts counts;
    auto renderer = std::make_unique<RecordingRenderer> (manager, counts, RecordingRenderer::Unregister::no);
    window.addAndMakeVisible (*renderer);
    renderer->setBounds (0, 0, 10, 10);
    manager.registerNvgRenderer (*renderer);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() > 0; }, waitMs));
    renderer->setVisible (false);   // released before the component goes
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.releases.load() == 1; }, waitMs));
    renderer.reset();
    EXPECT_EQ (manager.getNumEntries(), 0);
}

TEST (RenderManager, IdleFrameRateIsBounded)
{
    TestWindow window;
    cmn::RenderManager manager;
    manager.attachTo (window);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return manager.getFrameCount() > 5; }, waitMs));

    const auto frames0 = manager.getFrameCount();
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    testutil::runMessageLoopFor (2000);
    const auto frames = manager.getFrameCount() - frames0;
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    const double rate = static_cast<double> (frames) / seconds;
    EXPECT_LE (rate, 65.0);
    EXPECT_GT (rate, 5.0);   // still rendering
}

TEST (RenderManager, WithoutACanvasItTurnsOffSaysSoOnceAndStaysOff)
{
    TestWindow window;
    cmn::RenderManager manager ([]() -> VectorCanvas* { return nullptr; });
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    window.addAndMakeVisible (renderer);
    renderer.setBounds (0, 0, 10, 10);
    manager.registerNvgRenderer (renderer);

    testing::internal::CaptureStderr();
    manager.attachTo (window);
    const bool turnedOff = testutil::runMessageLoopUntil ([&] { return manager.hasFailed() && manager.getTopComponent() == nullptr; }, waitMs);
    manager.attachTo (window);   // stays off
    testutil::runMessageLoopFor (300);
    const auto printed = testing::internal::GetCapturedStderr();

    ASSERT_TRUE (turnedOff);
    EXPECT_FALSE (manager.getContext().isAttached());
    EXPECT_EQ (manager.getTopComponent(), nullptr);
    EXPECT_EQ (counts.inits.load(), 0);
    EXPECT_EQ (counts.renders.load(), 0);
    EXPECT_NE (printed.find ("GPU meters are off"), std::string::npos) << printed;
    EXPECT_EQ (juce::StringArray::fromLines (juce::String (printed).trim()).size(), 1) << printed;
}
} // namespace
