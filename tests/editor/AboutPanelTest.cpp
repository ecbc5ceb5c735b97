// The About panel: its layout, what it draws from the adapter and the theme, the licence page
// and the links. Drawn off screen in the editor's look.
#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "app/services/WebAccess.h"
#include "controls/FullClientDialog.h"
#include "editor/AboutPanel.h"
#include "look/EditorLook.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
/** The shared look with the initial theme applied, as the editor has it while the panel shows. */
struct ThemedLook
{
    ThemedLook() { look.applyInitialTheme(); }
    juce::Component owner;
    cmn::EditorLook look { owner };
};

juce::Image snapshot (cmn::AboutPanel& panel, float scale = 1.0f)
{
    return panel.createComponentSnapshot (panel.getLocalBounds(), true, scale);
}

/** Clicks a button the way the framework does (asynchronously) and lets the click arrive. */
void click (juce::Button& button)
{
    button.triggerClick();
    testutil::runMessageLoopFor (20);
}

/** Probes allow the renderer's rounding of blended edges. */
bool isNear (juce::Colour a, juce::Colour b, int tolerance = 8) { return testutil::isNearColour (a, b, tolerance); }
} // namespace

TEST (AboutPanel, LaysOutTheStackedLinksAndTheLicenseButton)
{
    ThemedLook themed;
    cmn::AboutPanel panel;
    ASSERT_EQ (panel.getBounds(), juce::Rectangle<int> (0, 0, 360, 420));

    struct Case
    {
        int height;
        juce::Rectangle<int> website, community, contact, license;
    };
    const Case cases[] {
        { 420, { 20, 219, 320, 38 }, { 20, 255, 320, 38 }, { 20, 291, 320, 38 }, { 20, 340, 320, 36 } },
        // Too short for all of them: the free height is handed out from the top.
        { 300, { 20, 219, 320, 38 }, { 20, 255, 320, 36 }, { 20, 289, 320, 2 }, { 20, 290, 320, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        panel.setSize (360, c.height);
        EXPECT_EQ (panel.getWebsiteButton().getBounds(), c.website);
        EXPECT_EQ (panel.getCommunityButton().getBounds(), c.community);
        EXPECT_EQ (panel.getContactButton().getBounds(), c.contact);
        EXPECT_EQ (panel.getLicenseButton().getBounds(), c.license);
        EXPECT_EQ (panel.getLicensePanel().getBounds(), panel.getLocalBounds());
    }
    panel.setSize (360, 420);

    EXPECT_EQ (panel.getWebsiteButton().getButtonText(), "Website");
    EXPECT_EQ (panel.getCommunityButton().getButtonText(), "Community");
    EXPECT_EQ (panel.getContactButton().getButtonText(), "Contact Us");
    EXPECT_EQ (panel.getLicenseButton().getButtonText(), "License");
    EXPECT_EQ (panel.getLicenseButton().glyph, "<");
    EXPECT_EQ (panel.getLicenseButton().glyphHeight, 15);
    EXPECT_EQ (panel.getWebsiteButton().glyphHeight, 13);
    bool onSelf = true, onChildren = false;
    panel.getInterceptsMouseClicks (onSelf, onChildren);
    EXPECT_FALSE (onSelf);
    EXPECT_TRUE (onChildren);

    // The links are one block: only its outer corners are round; "License" stands alone. Probed
    // 1 px inside each corner (well outside a corner of 8), in colours that tell the fill from the
    // background (which the links' shadow darkens).
    const auto background = juce::Colours::red, fill = juce::Colours::lime;
    panel.setColour (cmn::AboutPanel::dialogBackgroundColourId, background);
    for (auto* b : { &panel.getWebsiteButton(), &panel.getCommunityButton(), &panel.getContactButton(), &panel.getLicenseButton() })
    {
        b->setColour (cmn::AboutPanel::panelForegroundColourId, fill);
        b->setColour (cmn::AboutPanel::popupMenuOutlineColourId, fill);
    }
    const auto shot = snapshot (panel);
    const struct { const char* corner; int x, y; bool round; } corners[] {
        { "Website top left", 21, 220, true },
        { "Website top right", 338, 220, true },
        { "Community top left, under Website", 21, 256, false },
        { "Contact top right, under Community", 338, 292, false },
        { "Contact bottom left", 21, 327, true },
        { "License top left", 21, 341, true },
        { "License bottom right", 338, 374, true },
    };
    for (const auto& c : corners)
    {
        const auto pixel = shot.getPixelAt (c.x, c.y);
        if (c.round)
            EXPECT_TRUE (pixel.getGreen() < 16 && pixel.getRed() > 96) << c.corner << " " << pixel.toDisplayString (true);
        else
            EXPECT_EQ (pixel, fill) << c.corner;
    }
    EXPECT_EQ (shot.getPixelAt (200, 358), fill);
}

TEST (AboutPanel, CreditLineOnlyInsideAPluginHost)
{
    ThemedLook themed;
    const struct { int wrapperType; const char* credit; } cases[] {
        { cmn::IAppAdapter::wrapperTypeStandalone, "" },
        { 2, "VST3 Plugin Technology by Steinberg" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wrapperType);
        editortest::ScopedWrapperType wrapper (c.wrapperType);
        cmn::AboutPanel panel;
        EXPECT_EQ (panel.getCreditLine(), c.credit);

        // The bottom band holds text only when there is a credit line.
        const auto shot = snapshot (panel);
        const auto background = panel.findColour (cmn::AboutPanel::dialogBackgroundColourId);
        int inked = 0;
        for (int y = 404; y < 416; ++y)
            for (int x = 20; x < 340; ++x)
                inked += isNear (shot.getPixelAt (x, y), background, 24) ? 0 : 1;
        EXPECT_EQ (inked > 0, juce::String (c.credit).isNotEmpty()) << inked;
    }
}

TEST (AboutPanel, IdentityTextsFitThePanel)
{
    // The name and the notice are shortened with an ellipsis when too long: the product's own
    // must fit the panel's 360 pixels.
    auto adapter = cmn::IAppAdapter::getInstance();
    EXPECT_LE (cmn::getFontByWeight (1).withHeight (30.0f).getStringWidthFloat (adapter->getProductName()), 360.0f);
    EXPECT_LE (cmn::getFontByWeight (0).withHeight (16.0f).getStringWidthFloat (adapter->getCopyright()), 360.0f);
    EXPECT_LE (cmn::getFontByWeight (2).withHeight (16.0f).getStringWidthFloat ("v" + adapter->getVersionString()), 64.0f);
}

TEST (AboutPanel, VersionTextContrastsWithTheBadge)
{
    ThemedLook themed;
    cmn::AboutPanel panel;
    const auto badge = cmn::AboutPanel::badgeArea (360, 420);
    ASSERT_EQ (badge, juce::Rectangle<int> (148, 166, 64, 24));

    const struct { juce::uint32 badge, text; } cases[] {
        { 0xff72aedf, 0xff000000 }, // brightness about 0.65
        { 0xff333333, 0xffffffff },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.badge));
        panel.setColour (cmn::AboutPanel::toolbarActiveTextColourId, juce::Colour (c.badge));
        const auto shot = snapshot (panel);

        // The pixel of the badge farthest from its colour is the text's.
        juce::Colour farthest (c.badge);
        float distance = 0.0f;
        for (int y = badge.getY() + 4; y < badge.getBottom() - 4; ++y)
            for (int x = badge.getX() + 8; x < badge.getRight() - 8; ++x)
            {
                const auto p = shot.getPixelAt (x, y);
                const float d = std::abs (p.getPerceivedBrightness() - juce::Colour (c.badge).getPerceivedBrightness());
                if (d > distance)
                {
                    distance = d;
                    farthest = p;
                }
            }
        EXPECT_TRUE (isNear (farthest, juce::Colour (c.text), 40)) << farthest.toDisplayString (true);
    }
}

TEST (AboutPanel, LogoIsResampledOncePerDrawnSize)
{
    ThemedLook themed;
    cmn::AboutPanel panel;
    panel.setLogo (editortest::makePicture (300, 300, juce::Colours::red));

    const auto first = snapshot (panel);
    ASSERT_EQ (panel.getLogoResampleCount(), 1);
    EXPECT_EQ (panel.getScaledLogo().getWidth(), 84);
    EXPECT_EQ (panel.getScaledLogo().getHeight(), 84);
    const auto logo = cmn::AboutPanel::logoArea (360, 420);
    EXPECT_EQ (logo, juce::Rectangle<int> (138, 18, 84, 84));
    EXPECT_TRUE (isNear (first.getPixelAt (logo.getCentreX(), logo.getCentreY()), juce::Colours::red));
    EXPECT_TRUE (isNear (first.getPixelAt (logo.getX() + 1, logo.getY() + 1), juce::Colours::red));

    snapshot (panel);
    EXPECT_EQ (panel.getLogoResampleCount(), 1); // the same size reuses it

    // A display at twice the density gets a picture of its own pixel size.
    const auto doubled = snapshot (panel, 2.0f);
    EXPECT_EQ (panel.getLogoResampleCount(), 2);
    EXPECT_EQ (panel.getScaledLogo().getWidth(), 168);
    EXPECT_TRUE (isNear (doubled.getPixelAt (2 * logo.getCentreX(), 2 * logo.getCentreY()), juce::Colours::red));

    // Without a logo nothing is drawn there.
    panel.setLogo ({});
    const auto none = snapshot (panel);
    EXPECT_TRUE (isNear (none.getPixelAt (logo.getCentreX(), logo.getCentreY()),
                         panel.findColour (cmn::AboutPanel::dialogBackgroundColourId)));
}

TEST (AboutPanel, LicenseCoversThePanelUntilClosed)
{
    ThemedLook themed;
    cmn::AboutPanel panel;
    panel.setVisible (true); // hit tests find only visible components
    auto& license = panel.getLicensePanel();
    auto& close = panel.getCloseLicenseButton();
    EXPECT_FALSE (license.isVisible());
    EXPECT_FALSE (close.isVisible());

    const auto text = license.getTextEditor().getText();
    const auto product = cmn::IAppAdapter::getInstance()->getProductName();
    EXPECT_TRUE (text.startsWith (product + " - ")) << text.substring (0, 60);
    EXPECT_FALSE (text.contains ("%(PRODUCT)%"));
    EXPECT_TRUE (license.getTextEditor().isReadOnly());

    click (panel.getLicenseButton());
    EXPECT_TRUE (license.isVisible());
    EXPECT_TRUE (close.isVisible());
    EXPECT_EQ (license.getBounds(), panel.getLocalBounds());
    EXPECT_EQ (close.getBounds(), juce::Rectangle<int> (2, 0, 40, 40));
    EXPECT_EQ (license.getTextEditor().getBounds(), juce::Rectangle<int> (16, 40, 328, 372));
    // The close button stays above the licence page.
    EXPECT_GT (panel.getIndexOfChildComponent (&close), panel.getIndexOfChildComponent (&license));
    EXPECT_EQ (panel.getComponentAt (22, 20), &close);
    auto* hit = panel.getComponentAt (180, 300);
    EXPECT_TRUE (hit == &license || license.isParentOf (hit));

    click (close);
    EXPECT_FALSE (license.isVisible());
    EXPECT_FALSE (close.isVisible());
    EXPECT_EQ (panel.getComponentAt (180, 300), &panel.getContactButton());
}

TEST (AboutPanel, LinksReachTheOpenerWithTheConfiguredAddresses)
{
    ThemedLook themed;
    auto& settings = cmn::IAppAdapter::getInstance()->settingsFile->tree;
    settings.setProperty (cmn::addressSettings::webSiteUrl, "http://127.0.0.1:9/site", nullptr);
    settings.setProperty (cmn::addressSettings::contactUrl, "http://127.0.0.1:9/contact", nullptr);

    juce::StringArray opened;
    {
        cmn::ScopedWebLinkOpener opener ([&] (const juce::String& address) {
            opened.add (address);
            return true;
        });
        cmn::AboutPanel panel;
        click (panel.getWebsiteButton());
        click (panel.getCommunityButton());
        click (panel.getContactButton());
    }
    settings.removeProperty (cmn::addressSettings::webSiteUrl, nullptr);
    settings.removeProperty (cmn::addressSettings::contactUrl, nullptr);

    EXPECT_EQ (opened, juce::StringArray ({ "http://127.0.0.1:9/site", "http://127.0.0.1:9/site/forums/",
                                             "http://127.0.0.1:9/contact" }));
}

// A link that could not be opened (no xdg-open, or refused) says so over the editor with the
// address, instead of doing nothing visible; a link that opened shows nothing.
TEST (AboutPanel, ALinkThatCouldNotBeOpenedShowsItsAddressInAMessageBox)
{
    ThemedLook themed;
    juce::Component host;
    host.setSize (800, 600);
    cmn::AboutPanel panel;
    host.addAndMakeVisible (panel);
    const auto boxes = [&]
    {
        juce::Array<cmn::FullClientDialog::MessageBox*> found;
        for (auto* child : host.getChildren())
            if (auto* dialog = dynamic_cast<cmn::FullClientDialog*> (child))
                if (auto* box = dynamic_cast<cmn::FullClientDialog::MessageBox*> (dialog->getContent()))
                    found.add (box);
        return found;
    };

    bool opens = true;
    cmn::ScopedWebLinkOpener opener ([&] (const juce::String&) { return opens; });
    click (panel.getContactButton());
    EXPECT_TRUE (boxes().isEmpty());

    opens = false;
    click (panel.getContactButton());
    ASSERT_EQ (boxes().size(), 1);
    const auto text = cmn::AboutPanel::linkNotOpenedText (cmn::IAppAdapter::getInstance()->getContactUrl());
    EXPECT_TRUE (text.removeCharacters ("\n").endsWith (cmn::IAppAdapter::getInstance()->getContactUrl())) << text;
    const auto& layout = boxes()[0]->textLayout;
    EXPECT_EQ (layout.getLine (layout.getNumLines() - 1).stringRange.getEnd(), text.length()) << "the box shows it";

    boxes()[0]->buttons[0]->triggerClick();
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return boxes().isEmpty(); }));
}
