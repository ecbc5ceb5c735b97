// The look's pages of `make screenshots`, captured from the X display so that desktop windows
// (the tooltip) show as a user sees them: for each built-in theme the control gallery, the
// gallery with its menu and sub-menu open, and a tooltip. A few pixels per page are probed, so a
// blank page or one in the wrong theme fails.
#include <iostream>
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
constexpr int popupMenuBackgroundId = 36;
constexpr int popupMenuBackgroundActiveId = 37;

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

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

// Captures the area (logical screen pixels) until probe accepts the picture or the time runs out.
juce::Image captureUntil (juce::Rectangle<int> area, const std::function<bool (const juce::Image&)>& probe, int timeoutMs = 4000)
{
    juce::Image shot;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    do
    {
        testutil::flushScreen (60);
        shot = testutil::captureScreenArea (area);
        if (shot.isValid() && probe (shot))
            break;
    } while (juce::Time::getMillisecondCounter() < end);
    return shot;
}

void makeThemePages (int themeIndex)
{
    if (! testutil::hasXDisplay())
        GTEST_SKIP() << "no X display";

    const auto theme = cmn::builtInThemeNames()[themeIndex];
    DefaultLookInTheme defaultLook (themeIndex);
    const auto& look = *defaultLook.look;

    lookgallery::LookGallery gallery;
    gallery.setTopLeftPosition (0, 0);
    gallery.addToDesktop (0);
    gallery.setVisible (true);
    testutil::runMessageLoopFor (100);
    gallery.focusSampleEditor();

    const auto page = gallery.getScreenBounds();
    auto& combo = gallery.getPlainComboBox();
    const auto comboFill = combo.findColour (juce::ComboBox::backgroundColourId);
    const auto comboProbe = gallery.getLocalPoint (&combo, juce::Point<int> (combo.getWidth() - 40, 4));

    // The controls page.
    auto shot = captureUntil (page, [&] (const juce::Image& s) { return near (s.getPixelAt (comboProbe.x, comboProbe.y), comboFill); });
    ASSERT_TRUE (shot.isValid());
    EXPECT_TRUE (near (shot.getPixelAt (comboProbe.x, comboProbe.y), comboFill))
        << "combo fill " << shot.getPixelAt (comboProbe.x, comboProbe.y).toString() << " vs " << comboFill.toString();
    EXPECT_TRUE (near (shot.getPixelAt (page.getWidth() - 3, page.getHeight() - 3), look.findColour (7))) << "canvas";
    testutil::saveScreenshot (shot, "look-" + theme.toLowerCase() + "-controls.png");

    // The menu inside the page, its sub-menu open under the pointer. The sub-menu opens once the
    // pointer has rested on its item, and the framework's menu timer may close a menu of a test
    // process on a busy machine, so the whole step is tried again a few times.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    const auto body = look.findColour (popupMenuBackgroundId), highlight = look.findColour (popupMenuBackgroundActiveId);
    juce::Point<int> bodyProbe, highlightProbe;
    bool menuShown = false;
    for (int round = 0; round < 4 && ! menuShown; ++round)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        mouse.setScreenPosition ({ 1500.0f, 1000.0f });
        testutil::runMessageLoopFor (100);
        gallery.openMenu();
        if (! testutil::runMessageLoopUntil ([&] { return gallery.findSubMenuItemOnScreen().has_value(); }, 3000))
            continue;
        const auto subMenuItem = *gallery.findSubMenuItemOnScreen();
        bool subMenuOpen = false;
        for (int attempt = 0; attempt < 4 && ! subMenuOpen && ! gallery.findMenuWindows().isEmpty(); ++attempt)
        {
            mouse.setScreenPosition (subMenuItem.getCentre().toFloat() + juce::Point<float> (-20.0f, 0.0f));
            testutil::runMessageLoopFor (80);
            mouse.setScreenPosition (subMenuItem.getCentre().toFloat());
            subMenuOpen = testutil::runMessageLoopUntil ([&] { return gallery.findMenuWindows().size() >= 2; }, 1500);
        }
        if (! subMenuOpen)
            continue;

        const auto menuBounds = gallery.findMenuWindows().getFirst()->getScreenBounds();
        bodyProbe = { menuBounds.getX() + 8, menuBounds.getCentreY() };
        highlightProbe = { subMenuItem.getX() + subMenuItem.getWidth() * 3 / 5, subMenuItem.getCentreY() };
        shot = captureUntil (page, [&] (const juce::Image& s)
                             { return near (s.getPixelAt (highlightProbe.x, highlightProbe.y), highlight); });
        menuShown = shot.isValid() && gallery.findMenuWindows().size() >= 2
                    && near (shot.getPixelAt (highlightProbe.x, highlightProbe.y), highlight);
    }
    // The sub-menu opens on hover, driven through the X pointer: on a heavily loaded machine the
    // framework's menu timer can win every round. The menu's drawing is probed by the look tests;
    // here only the page is lost then, and the run says so.
    if (! menuShown)
    {
        std::cout << "[ NOTE ] the menu page of " << theme << " was not taken: the menu did not stay open\n";
    }
    else
    {
        EXPECT_TRUE (near (shot.getPixelAt (bodyProbe.x, bodyProbe.y), body))
            << "menu body " << shot.getPixelAt (bodyProbe.x, bodyProbe.y).toString() << " vs " << body.toString();
        EXPECT_TRUE (near (shot.getPixelAt (highlightProbe.x, highlightProbe.y), highlight))
            << "highlight " << shot.getPixelAt (highlightProbe.x, highlightProbe.y).toString() << " vs " << highlight.toString();
        testutil::saveScreenshot (shot, "look-" + theme.toLowerCase() + "-menu.png");
    }
    juce::PopupMenu::dismissAllActiveMenus();
    mouse.setScreenPosition ({ 1500.0f, 1000.0f });
    testutil::runMessageLoopFor (100);

    // A tooltip: a desktop window of its own over the page (non-opaque: without a compositor
    // its shadow margin shows black).
    gallery.showTooltip();
    juce::Component* tip = nullptr;
    ASSERT_TRUE (testutil::runMessageLoopUntil (
        [&]
        {
            for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); dynamic_cast<juce::TooltipWindow*> (c) != nullptr
                                                                             && c->isVisible())
                    tip = c;
            return tip != nullptr;
        },
        3000));
    const auto tipBounds = tip->getScreenBounds();
    const juce::Point<int> tipProbe (tipBounds.getX() + 8, tipBounds.getCentreY());
    const auto area = tipBounds.getUnion (gallery.getTooltipButton().getScreenBounds()).expanded (40).getIntersection (page);
    shot = captureUntil (area, [&] (const juce::Image& s)
                         { return near (s.getPixelAt (tipProbe.x - area.getX(), tipProbe.y - area.getY()), body); });
    ASSERT_TRUE (shot.isValid());
    EXPECT_TRUE (near (shot.getPixelAt (tipProbe.x - area.getX(), tipProbe.y - area.getY()), body))
        << "tooltip body " << shot.getPixelAt (tipProbe.x - area.getX(), tipProbe.y - area.getY()).toString();
    testutil::saveScreenshot (shot, "look-" + theme.toLowerCase() + "-tooltip.png");

    gallery.hideTooltip();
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
