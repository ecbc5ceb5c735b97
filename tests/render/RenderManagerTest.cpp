// The render manager on a real window under the X server, with renderers that count their calls.
#include "RenderManagerQuiet.h"
#include "RenderManagerTestSupport.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include "render/GlRendererProbe.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>

namespace
{
using rendertest::RecordingRenderer;
using rendertest::RendererCounts;
using rendertest::TestWindow;

// An upper limit for a slow machine. The waits end as soon as their condition holds.
constexpr int waitMs = 10000;

// Follows one renderer through its whole life: registered with no context, created and drawn after
// attaching, released on deletion.
TEST (RenderManager, RendererRegisteredBeforeAttachIsCreatedThenDrawn)
{
    TestWindow window;
    cmn::RenderManager manager (nullptr, cmn::RenderManager::GpuPolicy::on);
    RendererCounts counts;
    auto renderer = std::make_unique<RecordingRenderer> (manager, counts);
    window.addAndMakeVisible (*renderer);
    renderer->setBounds (10, 5, 100, 14);
    manager.registerNvgRenderer (*renderer);
    // There is no context before attachTo, so registering alone must not create anything.
    EXPECT_EQ (counts.inits.load(), 0);

    manager.attachTo (window);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() >= 1; }, waitMs));
    EXPECT_EQ (counts.inits.load(), 1);
    EXPECT_EQ (counts.releases.load(), 0);
    EXPECT_TRUE (counts.canvasSeen.load());
    // The clip is in the renderer's own coordinates: it sits at (10, 5) in the window, but its
    // clip starts at (0, 0) with its full size of 100 by 14.
    EXPECT_EQ (counts.lastClip(), juce::Rectangle<int> (0, 0, 100, 14));

    renderer.reset();
    // Read without running the message loop, so the release must have finished by the time the
    // destructor returned.
    EXPECT_EQ (counts.releases.load(), 1);
    EXPECT_FALSE (manager.hasEntry (nullptr));
    EXPECT_EQ (manager.getNumEntries(), 0);
}

// The manager is never attached here, so just its list of entries is tested. A plain component has
// no IRenderer side and must be ignored.
TEST (RenderManager, RegisteringTwiceOrANonRendererDoesNothing)
{
    cmn::RenderManager manager (nullptr, cmn::RenderManager::GpuPolicy::on);
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    juce::Component plain;
    manager.registerNvgRenderer (renderer);
    manager.registerNvgRenderer (renderer);
    manager.registerNvgRenderer (plain);
    EXPECT_EQ (manager.getNumEntries(), 1);
    // Removing something that was not registered, or null, must leave the real entry in place.
    manager.unregisterNvgRenderer (&plain);
    manager.unregisterNvgRenderer (nullptr);
    EXPECT_EQ (manager.getNumEntries(), 1);
}

// A hidden renderer gives up its resources and gets new ones when shown, without being registered
// again.
TEST (RenderManager, HidingReleasesAndShowingCreatesAgain)
{
    TestWindow window;
    cmn::RenderManager manager (nullptr, cmn::RenderManager::GpuPolicy::on);
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    window.addAndMakeVisible (renderer);
    renderer.setBounds (10, 5, 100, 14);
    manager.attachTo (window);
    manager.registerNvgRenderer (renderer);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() >= 1; }, waitMs));

    renderer.setVisible (false);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.releases.load() == 1; }, waitMs));
    // Taken after the release was seen, so a later draw would be one made while hidden.
    const int rendersWhileHidden = counts.renders.load();
    testutil::runMessageLoopFor (200);
    EXPECT_EQ (counts.renders.load(), rendersWhileHidden);

    renderer.setVisible (true);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() > rendersWhileHidden; }, waitMs));
    // One init for each time it was shown. The zero counts below prove that the release came
    // between the two and that no draw came before the second init.
    EXPECT_EQ (counts.inits.load(), 2);
    EXPECT_EQ (counts.initsWhileCreated.load(), 0);
    EXPECT_EQ (counts.rendersWithoutResources.load(), 0);
}

// The renderer stays registered through all three rounds, so each attach must create its resources
// again and each detach must release them.
TEST (RenderManager, DetachAndReattachKeepCreateAndReleaseBalanced)
{
    TestWindow window;
    cmn::RenderManager manager (nullptr, cmn::RenderManager::GpuPolicy::on);
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    window.addAndMakeVisible (renderer);
    renderer.setBounds (0, 0, 50, 10);
    manager.registerNvgRenderer (renderer);

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE (round);
        manager.attachTo (window);
        // In round 2, for example, inits must be exactly 2: one from the first attach and one from
        // this one.
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.inits.load() == round && counts.renders.load() > 0; }, waitMs));
        manager.detach();
        EXPECT_EQ (counts.releases.load(), round);   // the context closed before detach returned
        EXPECT_FALSE (manager.isCanvasReady());
        // Set back so that the next round waits for a draw of its own. The context is closed at
        // this point, so no frame is counting.
        counts.renders = 0;
    }
    EXPECT_EQ (counts.initsWhileCreated.load(), 0);
    EXPECT_EQ (counts.rendersWithoutResources.load(), 0);
}

// Each of the eight renderers is deleted right after it was seen drawing, when another frame may
// already be on its way. Its destructor sets deletionBegan before it unregisters, so a draw in
// that gap would be counted.
TEST (RenderManager, DeletedRendererIsNeverDrawnOnceItsDeletionBegan)
{
    TestWindow window;
    cmn::RenderManager manager (nullptr, cmn::RenderManager::GpuPolicy::on);
    manager.attachTo (window);

    RendererCounts counts;
    for (int i = 0; i < 8; ++i)
    {
        auto renderer = std::make_unique<RecordingRenderer> (manager, counts);
        window.addAndMakeVisible (*renderer);
        renderer->setBounds (i * 10, 0, 10, 10);
        manager.registerNvgRenderer (*renderer);
        // The counters are shared by all eight renderers, so the wait compares with the count so
        // far and not with 1.
        const int before = counts.renders.load();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() > before; }, waitMs));
        renderer.reset();
    }
    EXPECT_EQ (counts.rendersAfterDeletionBegan.load(), 0);
    EXPECT_EQ (counts.inits.load(), counts.releases.load());
    EXPECT_EQ (manager.getNumEntries(), 0);
}

// With Unregister::no the destructor does not tell the manager anything, so the manager has to
// notice the component's deletion by itself.
TEST (RenderManager, ComponentDeletedWithoutUnregisteringIsRemoved)
{
    TestWindow window;
    cmn::RenderManager manager (nullptr, cmn::RenderManager::GpuPolicy::on);
    manager.attachTo (window);
    RendererCounts counts;
    auto renderer = std::make_unique<RecordingRenderer> (manager, counts, RecordingRenderer::Unregister::no);
    window.addAndMakeVisible (*renderer);
    renderer->setBounds (0, 0, 10, 10);
    manager.registerNvgRenderer (*renderer);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() > 0; }, waitMs));
    // releaseNvg belongs to the derived class and can't be called on it once its destructor has
    // run, so the release is made to happen while the object is still whole.
    renderer->setVisible (false);   // released before the component goes
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.releases.load() == 1; }, waitMs));
    renderer.reset();
    EXPECT_EQ (manager.getNumEntries(), 0);
}

// Checks both sides of drawing on demand: an idle window costs no frames, and each kind of change
// brings drawing back.
TEST (RenderManager, DrawsNoFrameWhileNothingChangesAndResumesOnARequestARepaintAndAMove)
{
    TestWindow window;
    cmn::RenderManager manager (nullptr, cmn::RenderManager::GpuPolicy::on);
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    window.addAndMakeVisible (renderer);
    renderer.setBounds (10, 5, 100, 14);
    manager.registerNvgRenderer (renderer);
    manager.attachTo (window);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() >= 1; }, waitMs));
    // The first frames after attaching must have died down before the counters are read as a
    // baseline.
    ASSERT_TRUE (rendertest::waitUntilNoFrames (manager, waitMs));

    // A second in which nothing changes: the pacing runs, no frame is asked for or drawn (but
    // for the window's own repaints, should its first expose only arrive now).
    const auto frames = manager.getFrameCount();
    const auto asked = manager.getFramesAskedFor();
    const auto ticks = manager.getPacingTicks();
    const int paints = window.paints.load();
    testutil::runMessageLoopFor (1000);
    // The ticks must go on, or the unchanged frame counts below would prove only that the pacing
    // had stopped.
    EXPECT_GT (manager.getPacingTicks(), ticks + 10);
    EXPECT_EQ (manager.getFramesAskedFor(), asked);
    // Compares differences, so a late window repaint adds one to both sides. With 2 paints in this
    // second, exactly 2 frames are allowed.
    EXPECT_EQ (manager.getFrameCount() - frames, window.paints.load() - paints);

    // Each change starts from a quiet manager, so the draw that follows can be put down to that
    // change.
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] {
        { "a renderer's request", [&] { manager.requestFrame(); } },
        { "a repaint", [&] { window.repaint(); } },
        { "a move", [&] { renderer.setTopLeftPosition (20, 5); } },
        { "a resize of the window", [&] { window.setSize (330, 120); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (rendertest::waitUntilNoFrames (manager, waitMs));
        // Read after the quiet wait and before the change, so frames left over from the previous
        // case don't count.
        const int rendersBefore = counts.renders.load();
        c.change();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return counts.renders.load() > rendersBefore; }, waitMs));
    }

    // A request is taken up by the next pacing tick (within a frame period); the drawing itself
    // follows on the render thread.
    ASSERT_TRUE (rendertest::waitUntilNoFrames (manager, waitMs));
    const auto askedBefore = manager.getFramesAskedFor();
    // Read before the request, so a tick that falls between the two lines counts against the
    // limit. A request made at tick 50 must be taken up by tick 52.
    const auto tickOfRequest = manager.getPacingTicks();
    manager.requestFrame();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return manager.getFramesAskedFor() > askedBefore; }, waitMs));
    EXPECT_LE (manager.getPacingTicks() - tickOfRequest, 2);
    // One request leads to one frame being asked for, not to a run of them.
    EXPECT_EQ (manager.getFramesAskedFor(), askedBefore + 1);
}

// The factory passed to the manager returns null, which stands for a canvas that can't be made.
// The manager must then detach, print one line and ignore later calls to attachTo.
TEST (RenderManager, WithoutACanvasItTurnsOffSaysSoOnceAndStaysOff)
{
    TestWindow window;
    cmn::RenderManager manager ([]() -> VectorCanvas* { return nullptr; }, cmn::RenderManager::GpuPolicy::on);
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    window.addAndMakeVisible (renderer);
    renderer.setBounds (0, 0, 10, 10);
    manager.registerNvgRenderer (renderer);

    // The capture spans both attachTo calls and the wait after them, so a message repeated by the
    // second attempt would be caught too.
    testing::internal::CaptureStderr();
    manager.attachTo (window);
    // The result is kept and asserted only after the capture has ended. An ASSERT here would leave
    // the test with stderr still redirected.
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
    // The text is trimmed first, so the line break at its end doesn't count as a second line.
    EXPECT_EQ (juce::StringArray::fromLines (juce::String (printed).trim()).size(), 1) << printed;
}

// The strings are matched directly, so no context is needed. The virtual GPU that passes work on
// to real hardware counts as hardware.
TEST (RenderManagerPolicy, SoftwareRasterizersAreKnownByTheirRendererString)
{
    struct Case
    {
        const char* renderer;
        bool software;
    };
    const Case cases[] {
        { "llvmpipe (LLVM 15.0.6, 256 bits)", true },
        { "softpipe", true },
        { "Software Rasterizer", true },
        { "swrast", true },
        { "Google SwiftShader", true },
        // Hardware, though the compiler's name is in the string.
        { "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false },
        { "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false },
        { "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false },
        { "virgl (Mesa Intel(R) UHD Graphics 620)", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cmn::RenderManager::isSoftwareRasterizer (c.renderer), c.software) << c.renderer;
}

// "on" and "off" count in upper or lower case. Any other value, such as "1", and an unset variable
// leave the choice to the manager.
TEST (RenderManagerPolicy, TheEnvironmentVariableForcesEitherWay)
{
    using Policy = cmn::RenderManager::GpuPolicy;
    // Copied before the loop, because setenv and unsetenv can invalidate the pointer that getenv
    // returned.
    const juce::String saved (std::getenv ("BRIMTOR_GPU"));
    // Kept apart from the text, as a String can't tell an unset variable from an empty one.
    const bool wasSet = std::getenv ("BRIMTOR_GPU") != nullptr;

    struct Case
    {
        const char* value;   // null: not set
        Policy policy;
    };
    const Case cases[] {
        { "on", Policy::on }, { "ON", Policy::on }, { "off", Policy::off }, { "Off", Policy::off },
        { "auto", Policy::automatic }, { "1", Policy::automatic }, { "", Policy::automatic }, { nullptr, Policy::automatic },
    };
    for (const auto& c : cases)
    {
        if (c.value != nullptr)
            ::setenv ("BRIMTOR_GPU", c.value, 1);
        else
            ::unsetenv ("BRIMTOR_GPU");
        EXPECT_EQ (cmn::RenderManager::gpuPolicyFromEnvironment(), c.policy) << (c.value != nullptr ? c.value : "(unset)");
    }

    // The environment belongs to the whole process, so it is put back for the tests that follow.
    if (wasSet)
        ::setenv ("BRIMTOR_GPU", saved.toRawUTF8(), 1);
    else
        ::unsetenv ("BRIMTOR_GPU");
}

// Unlike the missing canvas, this is an expected outcome, so nothing may be printed.
TEST (RenderManagerPolicy, OnASoftwareRasterizerTheAutomaticManagerTurnsItselfOffSilently)
{
    TestWindow window;
    cmn::RenderManager manager;   // automatic
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    window.addAndMakeVisible (renderer);
    renderer.setBounds (0, 0, 10, 10);
    manager.registerNvgRenderer (renderer);

    testing::internal::CaptureStderr();
    manager.attachTo (window);
    const bool settled = testutil::runMessageLoopUntil ([&] {
        // Ends on either outcome: the manager turned itself off, or it drew a first frame because
        // the renderer is hardware. Waiting for the first alone would run into the time limit on a
        // machine with a GPU.
        return (manager.hasFailed() && manager.getTopComponent() == nullptr) || counts.renders.load() > 0;
    }, waitMs);
    manager.attachTo (window);   // stays off when off
    testutil::runMessageLoopFor (200);
    const auto printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE (settled);

    const auto name = manager.getRendererName();
    // On hardware the test checks that the manager stayed on, then skips, because the rest applies
    // to software rasterizers.
    if (! cmn::RenderManager::isSoftwareRasterizer (name))
    {
        EXPECT_FALSE (manager.hasFailed());
        GTEST_SKIP() << "the OpenGL renderer here is \"" << name << "\", not a software rasterizer";
    }
    EXPECT_TRUE (manager.hasFailed());
    EXPECT_FALSE (manager.getContext().isAttached());
    EXPECT_EQ (manager.getTopComponent(), nullptr);
    EXPECT_EQ (counts.inits.load(), 0);
    EXPECT_EQ (counts.renders.load(), 0);
    EXPECT_TRUE (printed.empty()) << printed;

    // The renderer was asked of a child process: no driver was loaded into this one.
    std::ifstream maps ("/proc/self/maps");
    // The maps list the libraries of the whole process, so a driver loaded by an earlier test in
    // it would show up here as well.
    std::stringstream mapped;
    mapped << maps.rdbuf();
    EXPECT_EQ (mapped.str().find ("_dri.so"), std::string::npos);
    EXPECT_EQ (mapped.str().find ("libLLVM"), std::string::npos);
}

// Only the first line counts: "renderer " and a name give the name, "nocontext" says the child ran
// but got no context, and anything else is treated as if no child had answered. In the second case
// the line "more" is dropped.
TEST (RenderManagerPolicy, TheProbesAnswerIsReadLineByLine)
{
    using Kind = cmn::GlProbeOutcome::Kind;
    const struct
    {
        const char* output;
        Kind kind;
        const char* name;
    } cases[] = {
        { "renderer llvmpipe (LLVM 15.0.6, 256 bits)\n", Kind::renderer, "llvmpipe (LLVM 15.0.6, 256 bits)" },
        { "renderer AMD Radeon RX 6600\nmore\n", Kind::renderer, "AMD Radeon RX 6600" },
        { "nocontext\n", Kind::noContext, "" },
        { "", Kind::noChild, "" },
        { "something else\n", Kind::noChild, "" },
    };
    for (const auto& c : cases)
    {
        const auto outcome = cmn::GlRendererProbe::parse (c.output);
        EXPECT_EQ (outcome.kind, c.kind) << c.output;
        EXPECT_EQ (outcome.rendererName, juce::String (c.name)) << c.output;
    }
}

// With the policy off, hasFailed() is true from construction on, before any attempt to attach.
// Registering a renderer and calling attachTo must then leave the context, the frame count and the
// renderer untouched.
TEST (RenderManagerPolicy, ForcedOffItNeverAttaches)
{
    TestWindow window;
    cmn::RenderManager manager (nullptr, cmn::RenderManager::GpuPolicy::off);
    RendererCounts counts;
    RecordingRenderer renderer (manager, counts);
    window.addAndMakeVisible (renderer);
    renderer.setBounds (0, 0, 10, 10);
    manager.registerNvgRenderer (renderer);
    EXPECT_TRUE (manager.hasFailed());

    manager.attachTo (window);
    testutil::runMessageLoopFor (200);
    EXPECT_EQ (manager.getTopComponent(), nullptr);
    EXPECT_FALSE (manager.getContext().isAttached());
    EXPECT_EQ (manager.getFrameCount(), 0);
    EXPECT_EQ (counts.inits.load(), 0);
}
} // namespace
