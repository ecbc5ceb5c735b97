// The render manager while the message thread changes its entries as fast as it can and frames
// run on the render thread: geometry, visibility, registration and deletion racing the passes.
// Named "Stress" so `make tsan` runs it.
#include "RenderManagerTestSupport.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using rendertest::RecordingRenderer;
using rendertest::RendererCounts;
using rendertest::TestWindow;

// The checks at the end rest on the counters that each RecordingRenderer updates from its
// callbacks. The test looks for calls in a forbidden order, not for particular pixels or frame
// numbers.
TEST (RenderManagerStress, EntriesChangeWhileFramesRun)
{
    TestWindow window (400, 200);
    auto holder = std::make_unique<juce::Component>();   // a parent that moves and hides
    window.addAndMakeVisible (*holder);
    holder->setBounds (0, 0, 400, 200);

    cmn::RenderManager manager (nullptr, cmn::RenderManager::GpuPolicy::on);
    manager.attachTo (window);
    // The changes start only once the canvas is ready, so that they meet running frames and not
    // just the start-up.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return manager.isCanvasReady(); }, 10000));

    // Declared before the renderers, which hold a reference to it, so it is destroyed after them.
    RendererCounts counts;
    std::vector<std::unique_ptr<RecordingRenderer>> renderers;
    // The fixed seed repeats the same choices from run to run, leaving the timing between the
    // threads as what varies.
    std::mt19937 random (7);
    const auto startFrames = manager.getFrameCount();

    for (int step = 0; step < 400; ++step)
    {
        // Two of the six outcomes add a renderer and one deletes, so the list tends to grow
        // towards its limit of 12 and the other cases have something to act on.
        switch (random() % 6)
        {
            case 0:
            case 1:
                if (renderers.size() < 12)
                {
                    auto r = std::make_unique<RecordingRenderer> (manager, counts);
                    holder->addAndMakeVisible (*r);
                    r->setBounds (static_cast<int> (random() % 300), static_cast<int> (random() % 150), 40, 12);
                    manager.registerNvgRenderer (*r);
                    renderers.push_back (std::move (r));
                }
                break;
            case 2:
                // Erasing destroys the renderer, whose destructor unregisters it while a frame may
                // be under way.
                if (! renderers.empty())
                    renderers.erase (renderers.begin() + static_cast<long> (random() % renderers.size()));
                break;
            case 3:
                if (! renderers.empty())
                {
                    auto& r = *renderers[random() % renderers.size()];
                    r.setVisible (! r.isVisible());
                }
                break;
            case 4:
                holder->setTopLeftPosition (static_cast<int> (random() % 20), static_cast<int> (random() % 20));
                break;
            default:
                // The scale is 1, 1.5 or 2.
                if (! renderers.empty())
                    renderers[random() % renderers.size()]->setTransform (juce::AffineTransform::scale (1.0f + static_cast<float> (random() % 3) * 0.5f));
                break;
        }
        // The message loop runs on every eighth step, 50 times for 5 ms each. The steps between
        // follow one another without a pause.
        if (step % 8 == 0)
            testutil::runMessageLoopFor (5);
    }

    testutil::runMessageLoopFor (200);
    // Deleting the remaining renderers must release what they still hold, so this comes before
    // inits and releases are compared.
    renderers.clear();
    EXPECT_EQ (manager.getNumEntries(), 0);
    EXPECT_GT (manager.getFrameCount(), startFrames);
    EXPECT_EQ (counts.inits.load(), counts.releases.load());
    // Counts a second init without a release in between. The next two count draws without
    // resources and draws after the destructor had begun.
    EXPECT_EQ (counts.initsWhileCreated.load(), 0);
    EXPECT_EQ (counts.rendersWithoutResources.load(), 0);
    EXPECT_EQ (counts.rendersAfterDeletionBegan.load(), 0);
}
} // namespace
