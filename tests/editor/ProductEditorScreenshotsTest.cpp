// Pages of a product editor made inside the test process, for `make screenshots`: each view page
// (the amp off), the amp lit on both channels and the bypassed rack, with probes of the lit and
// unlit page pictures. The running application's own pages come from the end-to-end suite
// EditorAppScreenshots (editor-page-*.png, editor-lit-*.png, editor-bypassed.png); these
// snapshots keep their own names beside them.
#include "controls/ImageResampler.h"
#include "controls/layout/ProductLayout.h"
#include "editor/PluginPanels.h"
#include "processor/BrimtorProcessor.h"
#include "product/BrimtorEditor.h"
#include "tests/common/Screenshots.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

using editortest::EditorFixture;

namespace
{
void setSwitches (cmn::PluginProcessor& p, std::initializer_list<std::pair<const char*, bool>> switches)
{
    for (const auto& [id, on] : switches)
        p.getParameterTree().getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
}

/** The product editor as the application's factory makes it, on a page. */
cmn::PluginEditor& openOnPage (EditorFixture& f, int page)
{
    auto* product = dynamic_cast<BrimtorProcessor*> (&f.processor);
    f.closeEditor();
    f.processor.viewScale = 1.0f;
    f.processor.editorWidth = f.processor.editorHeight = -1;
    product->editorShowMode = page;
    f.editor.reset (dynamic_cast<cmn::PluginEditor*> (product->createEditorIfNeeded()));
    editortest::runMessageLoop (100);
    return *f.editor;
}

juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

int distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
}

/** The pilot jewel's centre in editor coordinates, and the page picture's pixel there. */
struct JewelProbe
{
    juce::Point<int> where;
    juce::Colour lit, unlit;
};

JewelProbe jewelProbe (cmn::PluginEditor& editor, int page, int litPicture, int unlitPicture)
{
    auto* panel = editor.getCtrlPanel();
    const auto& spot = page == 0 ? cmn::layout::ampLampSpots().fullRack[0] : cmn::layout::ampLampSpots().unitPage[0];
    const juce::Point<int> local ((int) (spot.centreX * panel->getWidth()), (int) (spot.centreY * panel->getHeight()));
    auto pixelOf = [&] (int picture)
    {
        return cmn::resizeImageHighQuality (cmn::loadEmbeddedImage (picture), panel->getWidth(), panel->getHeight())
            .getPixelAt (local.x, local.y);
    };
    return { local + panel->getPosition(), pixelOf (litPicture), pixelOf (unlitPicture) };
}
} // namespace

TEST (ProductEditorScreenshots, EveryPage)
{
    EditorFixture f;
    setSwitches (f.processor, { { "amp_on", false }, { "bypass", false }, { "cab_on", true }, { "cab_stereo", false } });
    const char* names[] = { "editor-snapshot-page-full.png", "editor-snapshot-page-amp.png", "editor-snapshot-page-cab.png",
                            "editor-snapshot-page-stomps.png" };
    const int heights[] = { 1027, 408, 408, 408 };

    for (int page = 0; page < 4; ++page)
    {
        SCOPED_TRACE (page);
        auto& editor = openOnPage (f, page);
        EXPECT_EQ (editor.getWidth(), 960);
        EXPECT_EQ (editor.getHeight(), heights[page]);
        const auto image = snapshot (editor);
        testutil::saveScreenshot (image, names[page]);

        if (page <= 1)
        {
            // The amp is off: the page's own picture shows at the pilot jewel.
            const auto probe = jewelProbe (editor, page, page == 0 ? 53 : 48, page == 0 ? 52 : 47);
            const auto seen = image.getPixelAt (probe.where.x, probe.where.y);
            EXPECT_LT (distance (seen, probe.unlit), distance (seen, probe.lit)) << seen.toString();
        }
    }
}

TEST (ProductEditorScreenshots, LitAndBypassed)
{
    EditorFixture f;
    struct Shot
    {
        const char* name;
        bool red, bypass;
        int picture; // the page picture the jewel must show
    };
    const Shot shots[] = {
        { "editor-snapshot-lit-normal.png", false, false, 53 },
        { "editor-snapshot-lit-red.png", true, false, 54 },
        { "editor-snapshot-bypassed.png", true, true, 52 },
    };

    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        setSwitches (f.processor, { { "amp_on", true }, { "amp_red", shot.red }, { "bypass", shot.bypass }, { "cab_on", true },
                                    { "cab_stereo", true }, { "ngate_on", true }, { "chorus_on", true } });
        auto& editor = openOnPage (f, 0);
        const auto image = snapshot (editor);
        testutil::saveScreenshot (image, shot.name);

        const auto probe = jewelProbe (editor, 0, shot.picture, shot.picture == 52 ? 53 : 52);
        const auto seen = image.getPixelAt (probe.where.x, probe.where.y);
        EXPECT_LT (distance (seen, probe.lit), distance (seen, probe.unlit)) << seen.toString();
        EXPECT_LE (distance (seen, probe.lit), 9) << seen.toString() << " " << probe.lit.toString();
    }
}
