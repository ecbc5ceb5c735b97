// The look's pages of `make screenshots`, captured from the X display so that desktop windows
// (the tooltip) show as a user sees them: for each built-in theme the control gallery, the
// gallery with its menu and sub-menu open, and a tooltip. A few pixels per page are probed, so a
// blank page or one in the wrong theme fails.
//
// Each test runs on an X server of its own (see CMakeLists.txt): a capture reads the root
// window, so another process's window on a shared server would show in it, and a window of
// another process taking the input focus makes the framework close an open menu.
#include "look/Fonts.h"
#include "look/VnLook.h"
#include "look/themes/ThemeColours.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"
#include "tests/common/XCapture.h"
#include "tools/lookgallery/LookGallery.h"

#include <gtest/gtest.h>

namespace
{
constexpr int canvasBackgroundId = 7;
constexpr int popupMenuBackgroundId = 36;
constexpr int popupMenuBackgroundActiveId = 37;
/** A pointer position off the page, where it hovers nothing. */
const juce::Point<float> pointerOffPage { 1500.0f, 1000.0f };

// The shared look as the framework's default in one theme, with the Inter default face.
struct DefaultLookInTheme
{
    explicit DefaultLookInTheme (int themeIndex)
        : look (cmn::getSharedLook())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
        lookgallery::applyBuiltInTheme (*look, themeIndex);
        cmn::applyDefaultFont ({});
    }
    ~DefaultLookInTheme()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        cmn::releaseSharedLook (look);
    }
    std::shared_ptr<cmn::VnLook> look;
};

/** One pixel a page must show, in screen coordinates. */
struct Probe
{
    const char* what;
    juce::Point<int> atScreen;
    juce::Colour expected;
};

/** Captures area (screen coordinates) until every probe shows its colour or the time runs out;
    the last picture either way. */
juce::Image captureUntil (juce::Rectangle<int> area, const std::vector<Probe>& probes)
{
    return testutil::captureScreenAreaUntil (area,
                                             [&] (const juce::Image& shot)
                                             {
                                                 for (const auto& p : probes)
                                                     if (! testutil::isNearColour (shot.getPixelAt (p.atScreen.x - area.getX(), p.atScreen.y - area.getY()),
                                                                 p.expected))
                                                         return false;
                                                 return true;
                                             });
}

void expectProbes (const juce::Image& shot, juce::Rectangle<int> area, const std::vector<Probe>& probes)
{
    for (const auto& p : probes)
    {
        const auto seen = shot.getPixelAt (p.atScreen.x - area.getX(), p.atScreen.y - area.getY());
        EXPECT_TRUE (testutil::isNearColour (seen, p.expected)) << p.what << ": " << seen.toString() << " instead of " << p.expected.toString();
    }
}

/** Makes the gallery's window the focused one, as a user's click would: the framework closes an
    open menu of a process that is not in front. */
bool bringToFront (lookgallery::LookGallery& gallery)
{
    return testutil::runMessageLoopUntil (
        [&]
        {
            if (! juce::Process::isForegroundProcess())
                gallery.focusSampleEditor();
            return juce::Process::isForegroundProcess() && juce::Component::getCurrentlyFocusedComponent() != nullptr;
        },
        5000);
}

void controlsPage (lookgallery::LookGallery& gallery, const cmn::VnLook& look, const juce::String& theme)
{
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return gallery.isLaidOut(); }, 5000)) << "the tree's rows did not come";
    const auto page = gallery.getScreenBounds();
    auto& combo = gallery.getPlainComboBox();
    const std::vector<Probe> probes {
        { "combo fill", combo.localPointToGlobal (juce::Point<int> (combo.getWidth() - 40, 4)),
          combo.findColour (juce::ComboBox::backgroundColourId) },
        { "canvas", page.getBottomRight() - juce::Point<int> (3, 3), look.findColour (canvasBackgroundId) },
    };
    const auto shot = captureUntil (page, probes);
    ASSERT_TRUE (shot.isValid());
    expectProbes (shot, page, probes);
    testutil::saveScreenshot (shot, "look-" + theme + "-controls.png");
}

void menuPage (lookgallery::LookGallery& gallery, const cmn::VnLook& look, const juce::String& theme)
{
    ASSERT_TRUE (bringToFront (gallery)) << "the gallery did not get the input focus";
    gallery.openMenu();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return gallery.findSubMenuItemOnScreen().has_value(); }, 5000))
        << "the menu did not open";
    ASSERT_TRUE (gallery.openSubMenu()) << "the sub-menu did not open";

    const auto menuBounds = gallery.findMenuWindows().getFirst()->getScreenBounds();
    const auto subMenuItem = *gallery.findSubMenuItemOnScreen();
    const std::vector<Probe> probes {
        { "menu body", { menuBounds.getX() + 8, menuBounds.getCentreY() }, look.findColour (popupMenuBackgroundId) },
        { "highlight", { subMenuItem.getX() + subMenuItem.getWidth() * 3 / 5, subMenuItem.getCentreY() },
          look.findColour (popupMenuBackgroundActiveId) },
    };
    const auto page = gallery.getScreenBounds();
    const auto shot = captureUntil (page, probes);
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (gallery.findMenuWindows().size(), 2) << "menu and sub-menu stay open while captured";
    expectProbes (shot, page, probes);
    testutil::saveScreenshot (shot, "look-" + theme + "-menu.png");

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return gallery.findMenuWindows().isEmpty(); }, 5000));
}

void tooltipPage (lookgallery::LookGallery& gallery, const cmn::VnLook& look, const juce::String& theme)
{
    // A tip shown by hand stays only while the pointer is over some component: rest it on the
    // button the tip belongs to, as a user's would be.
    // The X server's pointer is moved as well as the framework told, which does not wait for the
    // server's motion event.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto onButton = gallery.getTooltipButton().getScreenBounds().getCentre();
    mouse.setScreenPosition (onButton.toFloat());
    ASSERT_TRUE (testutil::runMessageLoopUntil (
        [&]
        {
            gallery.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                                 gallery.getLocalPoint (nullptr, onButton).toFloat(), {},
                                                 juce::MouseInputSource::defaultPressure,
                                                 juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
            return mouse.getComponentUnderMouse() == &gallery.getTooltipButton();
        },
        5000))
        << "the pointer did not reach the tooltip button";
    gallery.showTooltip();
    juce::Component* tip = nullptr;
    ASSERT_TRUE (testutil::runMessageLoopUntil (
        [&]
        {
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* c = juce::Desktop::getInstance().getComponent (i);
                    dynamic_cast<juce::TooltipWindow*> (c) != nullptr && c->isVisible())
                    tip = c;
            return tip != nullptr;
        },
        5000));
    const auto tipBounds = tip->getScreenBounds();
    const std::vector<Probe> probes {
        { "tooltip body", { tipBounds.getX() + 8, tipBounds.getCentreY() }, look.findColour (popupMenuBackgroundId) },
    };
    const auto area = tipBounds.getUnion (gallery.getTooltipButton().getScreenBounds()).expanded (40).getIntersection (gallery.getScreenBounds());
    const auto shot = captureUntil (area, probes);
    ASSERT_TRUE (shot.isValid());
    expectProbes (shot, area, probes);
    testutil::saveScreenshot (shot, "look-" + theme + "-tooltip.png");

    gallery.hideTooltip();
    mouse.setScreenPosition (pointerOffPage);
}

void makeThemePages (int themeIndex)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    const auto theme = cmn::builtInThemeNames()[themeIndex].toLowerCase();
    DefaultLookInTheme defaultLook (themeIndex);
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (pointerOffPage);

    lookgallery::LookGallery gallery;
    gallery.setTopLeftPosition (0, 0);
    gallery.addToDesktop (0);
    gallery.setVisible (true);
    ASSERT_TRUE (bringToFront (gallery)) << "the gallery did not get the input focus";

    {
        SCOPED_TRACE ("controls page");
        controlsPage (gallery, *defaultLook.look, theme);
    }
    {
        SCOPED_TRACE ("menu page");
        menuPage (gallery, *defaultLook.look, theme);
    }
    {
        SCOPED_TRACE ("tooltip page");
        tooltipPage (gallery, *defaultLook.look, theme);
    }
    gallery.removeFromDesktop();
}
} // namespace

TEST (LookGalleryScreenshots, Default)
{
    makeThemePages (0);
}

TEST (LookGalleryScreenshots, Dark)
{
    makeThemePages (1);
}

TEST (LookGalleryScreenshots, Light)
{
    makeThemePages (2);
}
