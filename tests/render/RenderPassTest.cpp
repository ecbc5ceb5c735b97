// The render manager's pure pieces: the pass planner and the device rectangle.
#include "render/RenderManager.h"

#include <gtest/gtest.h>

namespace
{
// One object serves as both the component and the renderer of an entry. The tests create it as it
// stands, so IRenderer must not gain a pure virtual function without an override here.
struct NamedRenderer : juce::Component, cmn::IRenderer
{
};

TEST (RenderPass, DeviceRectangleFloorsAndCeilsOutwards)
{
    // The edges are scaled and rounded, and the size is their difference: -3 at 1.25 is -3.75,
    // floored to -4, while the right edge 0 stays 0, so a width of 3 becomes 4. In the last case
    // both x edges clamp to the same value, which leaves a width of 0.
    const struct
    {
        juce::Rectangle<int> area;
        float scale;
        juce::Rectangle<int> expected;
    } cases[] {
        { { 10, 5, 100, 14 }, 2.0f, { 20, 10, 200, 28 } },
        { { 3, 0, 5, 2 }, 1.5f, { 4, 0, 8, 3 } },   // x0 = floor 4.5, x1 = ceil 12
        { { 10, 5, 100, 14 }, 1.0f, { 10, 5, 100, 14 } },
        { { -3, -3, 3, 3 }, 1.25f, { -4, -4, 4, 4 } },
        { { 0, 0, 0, 0 }, 2.0f, { 0, 0, 0, 0 } },
        { { 2000000000, 0, 100, 1 }, 4.0f, { 2147483647, 0, 0, 4 } },   // clamped to the 32-bit range
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.area.toString() + " x " + juce::String (k.scale));
        EXPECT_EQ (cmn::deviceRectangle (k.area, k.scale), k.expected);
    }
}

TEST (RenderPass, PlannerCreatesDrawsAndReleasesByStateAndVisibility)
{
    NamedRenderer a, b, c, d;
    juce::Array<cmn::RendererEntry> entries;
    auto add = [&] (NamedRenderer& r, int state, bool visible)
    {
        cmn::RendererEntry e;
        e.component = &r;
        e.renderer = &r;
        e.state = state;
        e.visible = visible;
        e.boundsInTop = { 1, 2, 3, 4 };
        entries.add (e);
    };
    add (a, 0, true);    // waiting: created
    add (b, 1, true);    // created: drawn
    add (c, 1, false);   // hidden: released
    add (d, 0, false);   // idle: nothing
    // It has a renderer, is created and is visible, so the null component alone keeps it out of
    // the plan. Its state must stay 1 as well.
    cmn::RendererEntry removed;
    removed.renderer = &a;
    removed.state = 1;
    removed.visible = true;
    entries.add (removed);   // component null: skipped

    // One plan serves the three passes, so planRenderPass must drop the lists of the pass before.
    cmn::RenderPassPlan plan;
    cmn::planRenderPass (entries, false, plan);
    ASSERT_EQ (plan.create.size(), 1u);
    EXPECT_EQ (plan.create[0], static_cast<cmn::IRenderer*> (&a));
    ASSERT_EQ (plan.draw.size(), 1u);
    EXPECT_EQ (plan.draw[0].renderer, static_cast<cmn::IRenderer*> (&b));
    EXPECT_EQ (plan.draw[0].boundsInTop, juce::Rectangle<int> (1, 2, 3, 4));
    ASSERT_EQ (plan.release.size(), 1u);
    EXPECT_EQ (plan.release[0], static_cast<cmn::IRenderer*> (&c));
    // The pass updates the entries in place: a goes from 0 to 1 and c from 1 to 0.
    const int states[] { 1, 1, 0, 0, 1 };
    for (int i = 0; i < entries.size(); ++i)
        EXPECT_EQ (entries[i].state, states[i]) << i;

    // The next pass draws the renderer created in this one.
    cmn::planRenderPass (entries, false, plan);
    EXPECT_TRUE (plan.create.empty());
    EXPECT_EQ (plan.draw.size(), 2u);
    EXPECT_TRUE (plan.release.empty());

    // Closing releases every created renderer and leaves them waiting.
    cmn::planRenderPass (entries, true, plan);
    EXPECT_TRUE (plan.create.empty());
    EXPECT_TRUE (plan.draw.empty());
    // These are a and b; c went back to 0 in the first pass and is not released twice.
    EXPECT_EQ (plan.release.size(), 2u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (entries[i].state, 0) << i;
}
} // namespace
