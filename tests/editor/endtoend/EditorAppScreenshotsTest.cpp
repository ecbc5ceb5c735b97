// Pages of the running application for `make screenshots`: each view page, the amp lit on both
// channels and the bypassed rack, and the cabinet view, every one reached with the user's own
// clicks on a freshly started application and captured from the X screen. Probes compare the
// captured control panel with the page picture the editor must be showing (lit or unlit), so a
// blank, stale or wrong capture fails (EndToEndDriver.h).
#include "controls/ImageResampler.h"
#include "controls/ParamRotaryKnob.h"
#include "controls/ParamSwitch.h"
#include "controls/layout/ProductLayout.h"
#include "cabfx/view/IrCabView.h"
#include "editor/PluginEditor.h"
#include "editor/PluginPanels.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "editor/RackEditor.h"
#include "product/CabDisplay.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/endtoend/EndToEndDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace
{
namespace res = cmn::layout::res;

/** The page picture at the panel's size, as the editor draws it at 100 %. */
juce::Image pagePicture (int pictureId, juce::Rectangle<int> panel)
{
    return cmn::resizeImageHighQuality (cmn::loadEmbeddedImage (pictureId), panel.getWidth(), panel.getHeight());
}

/** Share of the points where two pictures of the same place show the same colour. */
double shareAlike (const juce::Image& a, const juce::Image& b, const std::vector<juce::Point<int>>& points)
{
    if (points.empty())
        return 0.0;
    int same = 0;
    for (auto p : points)
        same += testutil::isNearColour (a.getPixelAt (p.x, p.y), b.getPixelAt (p.x, p.y), 4) ? 1 : 0;
    return (double) same / (double) points.size();
}

/** Points of the panel's background every few pixels, outside every visible control (panel
    coordinates). */
std::vector<juce::Point<int>> backgroundPoints (juce::Component& panel)
{
    std::vector<juce::Rectangle<int>> controls;
    for (auto* child : panel.getChildren())
        if (child->isVisible())
            controls.push_back (child->getBounds().expanded (2));

    std::vector<juce::Point<int>> points;
    for (int y = 1; y < panel.getHeight() - 1; y += 7)
        for (int x = 1; x < panel.getWidth() - 1; x += 7)
            if (std::none_of (controls.begin(), controls.end(), [&] (auto& r) { return r.contains (x, y); }))
                points.emplace_back (x, y);
    return points;
}

/** Points inside the inner half of an amp lamp's printed circle (panel coordinates). */
std::vector<juce::Point<int>> lampPoints (const cmn::layout::LampSpot& spot, juce::Rectangle<int> panel)
{
    const auto centre = juce::Point<double> (spot.centreX * panel.getWidth(), spot.centreY * panel.getHeight());
    const double radius = 0.5 * spot.radiusOfWidth * panel.getWidth();
    std::vector<juce::Point<int>> points;
    for (int y = (int) (centre.y - radius); y <= (int) (centre.y + radius); ++y)
        for (int x = (int) (centre.x - radius); x <= (int) (centre.x + radius); ++x)
            if (centre.getDistanceFrom ({ (double) x, (double) y }) <= radius)
                points.emplace_back (x, y);
    return points;
}

/** The pictures a page can show: unlit, and lit for each channel (the Cab and Stomps pages are
    never lit, so all three are their own picture). */
std::array<int, 3> pagePictures (int page)
{
    switch (page)
    {
        case 0: return { res::pageFullRack, res::pageFullRackLitNormal, res::pageFullRackLitRed };
        case 1: return { res::pageAmp, res::pageAmpLitNormal, res::pageAmpLitRed };
        case 2: return { res::pageCab, res::pageCab, res::pageCab };
        default: return { res::pageStomps, res::pageStomps, res::pageStomps };
    }
}

/** Whether a captured window shows the page's control panel with the picture shown (one of
    pagePictures (page)): its background everywhere outside the controls, and inside both amp
    lamps the shown picture rather than any other of the page's pictures that differs there.
    why receives the shares found. */
bool showsPagePicture (const juce::Image& window, cmn::PluginEditor& editor, const e2e::EditorLayoutProbe& layout,
                       int page, int shown, juce::String* why = nullptr)
{
    auto* panel = editor.getCtrlPanel();
    const auto area = layout.boundsOf (panel);
    const auto capture = window.getClippedImage (area);
    const auto expected = pagePicture (shown, area);
    const double background = shareAlike (capture, expected, backgroundPoints (*panel));
    bool ok = background >= 0.97;
    juce::String found = "background " + juce::String (background, 3);

    if (page <= 1)
    {
        const auto& spots = page == 0 ? cmn::layout::ampLampSpots().fullRack : cmn::layout::ampLampSpots().unitPage;
        for (const auto& spot : spots)
        {
            const auto points = lampPoints (spot, area);
            const double own = shareAlike (capture, expected, points);
            ok = ok && own >= 0.9;
            found << ", lamp " << juce::String (own, 3);
            for (int other : pagePictures (page))
            {
                const auto otherPicture = pagePicture (other, area);
                // Only a picture that differs from the shown one inside this lamp tells them apart.
                if (other == shown || shareAlike (expected, otherPicture, points) > 0.5)
                    continue;
                const double wrong = shareAlike (capture, otherPicture, points);
                ok = ok && wrong < 0.5;
                found << " (picture " << other << ": " << juce::String (wrong, 3) << ")";
            }
        }
    }
    if (why != nullptr)
        *why = found;
    return ok;
}

/** Clicks the page's button, waits for the window's new size, and brings the probe's editor to
    the same page and size. */
bool changePage (e2e::AppDriver& app, e2e::EditorLayoutProbe& layout, int page)
{
    auto& rack = dynamic_cast<cmn::RackEditor&> (layout.getEditor());
    app.click (layout.boundsOf (&rack.getViewButton (page)));
    app.moveAway();
    rack.setRackViewPage (page);
    const juce::Point<int> size (rack.getWidth(), rack.getHeight());
    return app.waitForEditorSize (size);
}

/** A switch of the shown page by its parameter. */
juce::Rectangle<int> switchOf (e2e::EditorLayoutProbe& layout, const juce::String& paramId)
{
    return layout.boundsOf (e2e::findParamControl<cmn::ParamSwitch> (layout.getEditor(), paramId));
}

/** The whole window once it holds still showing the page with that picture; when it never
    does, the window as it is then (the caller's probe says what is wrong with it). */
juce::Image windowWhenShowing (e2e::AppDriver& app, e2e::EditorLayoutProbe& layout, int page, int shown)
{
    const auto whole = juce::Rectangle<int> (app.editorSize().x, app.editorSize().y);
    juce::Image last;
    app.waitForSteadyPicture (whole, [&] (const juce::Image& now) {
        last = now;
        return showsPagePicture (now, layout.getEditor(), layout, page, shown);
    });
    return last.isValid() ? last : app.capture (whole);
}
/** The whole window once it holds still. */
juce::Image windowWhenSteady (e2e::AppDriver& app)
{
    const auto whole = juce::Rectangle<int> (app.editorSize().x, app.editorSize().y);
    app.waitForSteadyPicture (whole, [] (const juce::Image&) { return true; });
    return app.capture (whole);
}
} // namespace

// Each page from a fresh start, reached with its page button. The amp is on in a first start's
// state: the Full rack and Amp pages show it lit, the Cab and Stomps pages are never lit. The Cab
// page's capture also gives the cabinet view (cut to the display's bounds): both microphones
// drawn on the page's speakers, nothing else drawn over the page.
TEST (EditorAppScreenshots, EveryPageFromItsButton)
{
    const char* names[] = { "editor-page-full.png", "editor-page-amp.png", "editor-page-cab.png", "editor-page-stomps.png" };

    for (int page = 0; page < cmn::RackEditor::numPages; ++page)
    {
        SCOPED_TRACE (names[page]);
        e2e::AppDriver app;
        ASSERT_TRUE (app.start());
        e2e::EditorLayoutProbe layout (app.editorSize());
        if (page != 0)
        {
            ASSERT_TRUE (changePage (app, layout, page)) << "the window did not take the page's size";
        }

        const int shown = pagePictures (page)[1];
        const auto window = windowWhenShowing (app, layout, page, shown);
        juce::String why;
        EXPECT_TRUE (showsPagePicture (window, layout.getEditor(), layout, page, shown, &why)) << why;
        testutil::saveScreenshot (window, names[page]);

        if (page == 2)
        {
            auto* panel = dynamic_cast<cmn::RackEditor::RackCtrlPanel*> (layout.getEditor().getCtrlPanel());
            ASSERT_NE (panel, nullptr);
            ASSERT_NE (panel->cabDisplay, nullptr);
            auto* view = panel->cabDisplay->getView();
            ASSERT_NE (view, nullptr);
            // The probe's view places its microphones in a posted update, which a slow (sanitizer)
            // build delivers only after the page change: pump until they hold still.
            const auto micPlaces = [&] {
                juce::Array<juce::Rectangle<int>> places;
                for (auto* pane : { view->getLeftPane(), view->getRightPane() })
                    places.add (panel->getLocalArea (&pane->getMicComp(), pane->getMicComp().getLocalBounds()));
                return places;
            };
            auto placed = micPlaces();
            testutil::runMessageLoopUntil ([&] {
                testutil::runMessageLoopFor (200);
                const auto now = micPlaces();
                const bool still = now == placed;
                placed = now;
                return still;
            }, 3000);
            testutil::saveScreenshot (window.getClippedImage (layout.boundsOf (panel->cabDisplay)), "cabview.png");

            // Each microphone is drawn inside its component; outside them the view is clear.
            const auto onPanel = window.getClippedImage (layout.boundsOf (panel));
            const auto background = pagePicture (res::pageCab, onPanel.getBounds());
            const auto inPanel = [&] (juce::Component& c) { return panel->getLocalArea (&c, c.getLocalBounds()); };
            const auto displayArea = inPanel (*panel->cabDisplay);
            std::vector<juce::Point<int>> outside;
            for (int y = displayArea.getY(); y < displayArea.getBottom(); y += 3)
                for (int x = displayArea.getX(); x < displayArea.getRight(); x += 3)
                    outside.emplace_back (x, y);
            for (auto* pane : { view->getLeftPane(), view->getRightPane() })
            {
                const auto mic = inPanel (pane->getMicComp());
                std::vector<juce::Point<int>> inside;
                for (int y = mic.getY(); y < mic.getBottom(); ++y)
                    for (int x = mic.getX(); x < mic.getRight(); ++x)
                        inside.emplace_back (x, y);
                EXPECT_LT (shareAlike (onPanel, background, inside), 0.875) << "no microphone drawn at " << mic.toString();
                outside.erase (std::remove_if (outside.begin(), outside.end(), [&] (auto p) { return mic.contains (p); }),
                               outside.end());
            }
            EXPECT_GT (shareAlike (onPanel, background, outside), 0.99) << "the view drew outside its microphones";
        }

        EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
        EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
    }
}

// The Full rack with the noise gate and the chorus switched on by their switches, then the amp's
// channel switch (red) and then the status bar's bypass, each from a fresh start: the lit
// picture follows the channel, bypass shows the unlit picture, turns the amp knobs to their off
// set and darkens the units' lamps.
TEST (EditorAppScreenshots, AmpLitOnBothChannelsAndBypassed)
{
    struct Shot
    {
        const char* name;
        bool red, bypass;
        int shown;
    };
    const Shot shots[] = {
        { "editor-lit-normal.png", false, false, res::pageFullRackLitNormal },
        { "editor-lit-red.png", true, false, res::pageFullRackLitRed },
        { "editor-bypassed.png", true, true, res::pageFullRack },
    };

    // Areas of every shot's window, kept to compare the shots with one another.
    struct Seen
    {
        juce::Image ampKnob, gateLamp, chorusLamp;
    };
    std::vector<Seen> seen;

    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        e2e::AppDriver app;
        ASSERT_TRUE (app.start());
        e2e::EditorLayoutProbe layout (app.editorSize());
        auto* panel = dynamic_cast<cmn::RackEditor::RackCtrlPanel*> (layout.getEditor().getCtrlPanel());
        ASSERT_NE (panel, nullptr);

        std::vector<juce::Rectangle<int>> clicks { switchOf (layout, "ngate_on"), switchOf (layout, "chorus_on") };
        if (shot.red)
            clicks.push_back (switchOf (layout, "amp_red"));
        if (shot.bypass)
            clicks.push_back (layout.boundsOf (&layout.getStatusBar().getBypassSwitch()));
        for (auto area : clicks)
        {
            ASSERT_FALSE (area.isEmpty());
            // One switch at a time: each click lands before the next (a fast second click on
            // another switch is still a click, but the pictures of each step are then unchecked).
            const auto before = app.capture (area);
            app.click (area);
            app.moveAway();
            EXPECT_TRUE (app.waitForPicture (area, [&] (const juce::Image& now) { return e2e::looksDifferent (now, before); }))
                << "the switch at " << area.toString() << " did not move";
        }

        const auto window = windowWhenShowing (app, layout, 0, shot.shown);
        juce::String why;
        EXPECT_TRUE (showsPagePicture (window, layout.getEditor(), layout, 0, shot.shown, &why)) << why;
        testutil::saveScreenshot (window, shot.name);

        const auto* gain = e2e::findParamControl<cmn::ParamRotaryKnob> (layout.getEditor(), "amp_gain");
        ASSERT_NE (gain, nullptr);
        ASSERT_NE (panel->gateUnit.lamp, nullptr);
        ASSERT_NE (panel->chorusUnit.lamp, nullptr);
        seen.push_back ({ window.getClippedImage (layout.boundsOf (gain)), window.getClippedImage (layout.boundsOf (panel->gateUnit.lamp)),
                          window.getClippedImage (layout.boundsOf (panel->chorusUnit.lamp)) });

        EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
        EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
    }

    ASSERT_EQ (seen.size(), 3u);
    const auto& normal = seen[0];
    const auto& red = seen[1];
    const auto& bypassed = seen[2];
    // The amp knobs have a picture set per state: normal, red, off.
    EXPECT_TRUE (e2e::looksDifferent (normal.ampKnob, red.ampKnob));
    EXPECT_TRUE (e2e::looksDifferent (red.ampKnob, bypassed.ampKnob));
    EXPECT_TRUE (e2e::looksDifferent (normal.ampKnob, bypassed.ampKnob));
    // The lamps of units that are on stay lit on either channel and go dark with the bypass.
    EXPECT_TRUE (e2e::looksSame (normal.gateLamp, red.gateLamp));
    EXPECT_LT (e2e::meanBrightness (bypassed.gateLamp), e2e::meanBrightness (red.gateLamp));
    EXPECT_LT (e2e::meanBrightness (bypassed.chorusLamp), e2e::meanBrightness (red.chorusLamp));
}

// The main menu opened with the toolbar's button: its header shows the product's logo exactly as
// the header draws it (the window's floating close and minimise buttons, which sit over the
// editor's top-left corner, step aside while the menu lies there), and they come back once
// Escape has closed the menu.
TEST (EditorAppScreenshots, TheOpenMainMenuShowsItsLogoClearOfTheWindowButtons)
{
    e2e::AppDriver app;
    ASSERT_TRUE (app.start());
    e2e::EditorLayoutProbe layout (app.editorSize());
    const auto menuButton = layout.boundsOf (&layout.getToolbar().getMainMenuButton());
    const auto header = layout.menuHeaderBounds(); // opens the probe's menu
    auto* headerComponent = layout.getEditor().getSidePanel()->getHeader();
    ASSERT_NE (headerComponent, nullptr);
    // The logo's square at the header's left end.
    const auto logoArea = header.withWidth (juce::jmin (header.getWidth(), header.getHeight()));
    const auto drawnAlone = headerComponent->createComponentSnapshot (logoArea - header.getPosition(), true, 1.0f);

    const auto closeButton = e2e::EditorLayoutProbe::windowCloseButton (app.editorSize().x);
    ASSERT_TRUE (logoArea.intersects (closeButton)) << "the buttons do not reach the logo: nothing to check";
    app.moveAway();
    const auto closedMenu = app.capture (header);
    const auto buttonsBefore = app.capture (closeButton);

    app.click (menuButton);
    app.moveAway();
    std::vector<juce::Point<int>> logoPoints;
    for (int y = 0; y < logoArea.getHeight(); ++y)
        for (int x = 0; x < logoArea.getWidth(); ++x)
            logoPoints.emplace_back (x, y);
    EXPECT_TRUE (app.waitForSteadyPicture (header, [&] (const juce::Image& now) { return e2e::looksDifferent (now, closedMenu, 200); }))
        << "the main menu did not open";
    const auto window = windowWhenSteady (app);
    testutil::saveScreenshot (window, "editor-menu-open.png");
    EXPECT_GT (shareAlike (window.getClippedImage (logoArea), drawnAlone, logoPoints), 0.98)
        << "the menu's logo is not as its header draws it";

    app.pressKey ("Escape");
    app.moveAway();
    EXPECT_TRUE (app.waitForSteadyPicture (header, [&] (const juce::Image& now) { return e2e::looksSame (now, closedMenu); }))
        << "Escape did not close the main menu";
    EXPECT_TRUE (e2e::looksSame (app.capture (closeButton), buttonsBefore)) << "the window's buttons did not come back";

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
    EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
}
