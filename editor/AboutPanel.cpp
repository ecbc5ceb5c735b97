/*
 * Draws and runs the content of the About dialog. The constructor fetches the logo and credit line
 * from the application adapter and wires the buttons, resized() stacks them, and paint() draws
 * texts, badge, logo and shadows beneath them. Link clicks go through openLink(), which falls back
 * to a message box holding the address. The licence opens no window: a child panel and its close
 * button, both hidden at first, are shown over the rest. The logo is held twice, as given and
 * scaled, and drawLogo() renews the scaled one when the drawn size changes.
 */
#include "editor/AboutPanel.h"

#include "app/services/AppAdapter.h"
#include "app/services/WebAccess.h"
#include "controls/FullClientDialog.h"
#include "controls/ImageResampler.h"
#include "editor/MainMenu.h"
#include "editor/PluginPanels.h"
#include "look/ImageStore.h"
#include "look/Shadows.h"

#include <cmath>

namespace cmn
{
namespace
{
constexpr juce::uint32 linkShadowKey = 0x2b0c71e5;
constexpr juce::uint32 licenseShadowKey = 0x2b0c71e6;
constexpr juce::uint32 shadowColour = 0x52000000;
constexpr int shadowRadius = 8;
constexpr int logoSize = 84;
} // namespace

//==============================================================================
WidePanelButton::WidePanelButton (const juce::String& glyphText, int glyphHeightPixels, int glyphColour)
    : glyph (glyphText), glyphHeight (glyphHeightPixels), glyphColourId (glyphColour)
{
}

WidePanelButton::~WidePanelButton() = default;

void WidePanelButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    repaint(); // the fill follows the pointer
}

void WidePanelButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    repaint();
}

// With ConnectedOnBottom alone the two top corners stay rounded and the bottom ones are square;
// with top and bottom both connected all four are square. The half-pixel inset puts the 1-pixel
// stroke of paint() on pixel centres, which keeps the line crisp.
juce::Path WidePanelButton::makeOutline (float width, float height, int edges)
{
    const bool left = (edges & ConnectedOnLeft) != 0, right = (edges & ConnectedOnRight) != 0;
    const bool top = (edges & ConnectedOnTop) != 0, bottom = (edges & ConnectedOnBottom) != 0;

    juce::Path path;
    path.addRoundedRectangle (0.5f, 0.5f, width - 1.0f, height - 1.0f, 8.0f, 8.0f,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    return path;
}

// At width 320 the inner width l is 296 and g is 24, so the area runs from 284 to 308. Below width
// 48 the glyph area shrinks with l: at 30 both are 6, and it runs from 12 to 18.
juce::Rectangle<int> WidePanelButton::glyphArea (int width, int height)
{
    const int l = juce::jmax (0, width - 24);
    const int g = juce::jmin (l, 24);
    return { l - g + 12, 2, g, juce::jmax (0, height - 4) };
}

void WidePanelButton::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto outline = makeOutline ((float) w, (float) h, getConnectedEdgeFlags());

    if (! g.getClipBounds().isEmpty())
    {
        g.setColour (findColour (isMouseOver() ? AboutPanel::panelBackgroundActiveColourId
                                               : AboutPanel::panelForegroundColourId));
        g.fillPath (outline);
    }

    g.setColour (findColour (AboutPanel::popupMenuOutlineColourId));
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    // The label may use the whole inner width, glyph area included, so its length has to leave
    // room for the glyph drawn afterwards.
    drawRegularText (g, getButtonText(), { 12, 2, juce::jmax (0, w - 24), juce::jmax (0, h - 4) },
                     findColour (AboutPanel::panelTextColourId), juce::Justification::centredLeft);

    if (glyph.isNotEmpty())
        drawIconGlyph (g, glyph, glyphArea (w, h), findColour (glyphColourId), glyphHeight);
}

//==============================================================================
AboutPanel::LicensePanel::LicensePanel()
{
    // All three colours are fully transparent, so the rounded background from paint() shows
    // through and no frame appears, focused or not.
    text.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    text.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    text.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    text.setReadOnly (true);
    text.setMultiLine (true, true);
    text.setLineSpacing (1.1f);
    text.setText (loadLicenseText(), false);
    addAndMakeVisible (text);
}

AboutPanel::LicensePanel::~LicensePanel() = default;

juce::String AboutPanel::LicensePanel::loadLicenseText()
{
    auto adapter = IAppAdapter::getInstance();
    juce::MemoryBlock bytes;
    if (! loadResourceBytes (adapter->getEulaResourceId(), bytes) || bytes.isEmpty())
        return {};

    // The byte count is passed explicitly, so the resource needs no terminating zero.
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize())
        .replace ("%(PRODUCT)%", adapter->getProductName());
}

void AboutPanel::LicensePanel::paint (juce::Graphics& g)
{
    g.setColour (findColour (AboutPanel::dialogBackgroundColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);
}

void AboutPanel::LicensePanel::resized()
{
    // The text starts at 40 to stay clear of the close button, which AboutPanel lays over this
    // strip. The 48 is that strip plus a margin of 8 at the bottom.
    text.setBounds (16, 40, juce::jmax (0, getWidth() - 32), juce::jmax (0, getHeight() - 48));
}

//==============================================================================
AboutPanel::AboutPanel()
    : look (getSharedLook()),
      websiteButton ("O", 13, panelTextColourId),
      communityButton ("O", 13, panelTextColourId),
      contactButton ("O", 13, panelTextColourId),
      licenseButton ("<", 15, panelTextColourId),
      licensePanel (std::make_unique<LicensePanel>()),
      closeLicenseButton (";")
{
    auto adapter = IAppAdapter::getInstance();
    logo = loadEmbeddedImage (adapter->getLogoImageId());
    creditLine = creditLineFor (adapter->wrapperType.load());

    setInterceptsMouseClicks (false, true);
    setLookAndFeel (look.get());

    websiteButton.setButtonText ("Website");
    communityButton.setButtonText ("Community");
    contactButton.setButtonText ("Contact Us");
    // Only edges that touch a neighbouring link are marked, so the block is rounded at its two
    // ends and the middle button has no round corner.
    websiteButton.setConnectedEdges (juce::Button::ConnectedOnBottom);
    communityButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    contactButton.setConnectedEdges (juce::Button::ConnectedOnTop);
    for (auto* b : { &websiteButton, &communityButton, &contactButton })
        addAndMakeVisible (b);

    // Addresses are read at the click: the settings may have replaced them meanwhile.
    websiteButton.onClick = [this] { openLink (IAppAdapter::getInstance()->getWebSiteUrl()); };
    communityButton.onClick = [this] { openLink (communityUrl()); };
    contactButton.onClick = [this] { openLink (IAppAdapter::getInstance()->getContactUrl()); };

    licenseButton.setButtonText ("License");
    // The licence panel is added later and would otherwise lie over this button; always-on-top
    // keeps the button within reach.
    closeLicenseButton.setAlwaysOnTop (true);
    addChildComponent (closeLicenseButton);
    addAndMakeVisible (licenseButton);
    addChildComponent (*licensePanel); // last: it covers everything but the close button

    // Panel and close button change visibility as a pair: the panel covers "License" too, so
    // without the button it could not be dismissed.
    licenseButton.onClick = [this] {
        licensePanel->setVisible (true);
        closeLicenseButton.setVisible (true);
    };
    closeLicenseButton.onClick = [this] {
        licensePanel->setVisible (false);
        closeLicenseButton.setVisible (false);
    };

    // Comes last because setSize() calls resized() at once, and that lays out the licence panel
    // and the buttons.
    setSize (panelWidth, panelHeight);
}

AboutPanel::~AboutPanel()
{
    // Detaches the look while the shared pointer still holds it, so the component base never keeps
    // a pointer to a look that is gone.
    setLookAndFeel (nullptr);
}

juce::String AboutPanel::creditLineFor (int wrapperType)
{
    switch (wrapperType)
    {
        case 1: return "VST Plugin Technology by Steinberg";
        case 2: return "VST3 Plugin Technology by Steinberg";
        case 3: return "AU Plugin Technology by Apple";
        default: return {};
    }
}

juce::String AboutPanel::communityUrl()
{
    return joinWebAddress (IAppAdapter::getInstance()->getWebSiteUrl(), "/forums/");
}

juce::String AboutPanel::linkNotOpenedText (const juce::String& address)
{
    return "The web page could not be opened (xdg-open is needed). Its address is\n"
           + FullClientDialog::MessageBox::breakIntoLines (address);
}

void AboutPanel::openLink (const juce::String& address)
{
    if (openWebLink (address))
        return;

    // Without a program that opens web pages the click would do nothing visible: give the
    // address, so it can be typed into a browser.
    juce::Component* host = findParentComponentOfClass<juce::AudioProcessorEditor>();
    // A panel outside an editor uses its top-level component. For a panel without a parent that is
    // the panel itself, and the check against this then drops the message.
    if (host == nullptr)
        host = getTopLevelComponent();
    if (host != nullptr && host != this)
        showMessageBox (host, linkNotOpenedText (address), nullptr, "OK");
}

void AboutPanel::setLogo (const juce::Image& picture)
{
    logo = picture;
    // drawLogo() compares sizes only, so a scaled copy left here would go on showing the previous
    // picture.
    scaledLogo = {};
    repaint();
}

// At 360 x 420 the badge is centred in a 32-pixel strip starting at 162, which gives x 148 and y
// 166. With less room the strip shrinks: at height 170 it is 8, and y becomes 162 + (8 - 24) / 2 =
// 154.
juce::Rectangle<int> AboutPanel::badgeArea (int width, int height)
{
    const int x = (width - 64) / 2;
    const int y = 162 + (juce::jmin (juce::jmax (height - 162, 0), 32) - 24) / 2;
    return { x, y, 64, 24 };
}

// Centred across the width and within the top 120 pixels: at 360 x 420 the corner is at 138, 18.
juce::Rectangle<int> AboutPanel::logoArea (int width, int height)
{
    return { (width - logoSize) / 2, (juce::jmin (height, 120) - logoSize) / 2, logoSize, logoSize };
}

void AboutPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    licensePanel->setBounds (0, 0, w, h);

    const int e = juce::jmax (0, w - 40);
    // d is the height still to be shared out and y the next top edge. At height 420 d starts at
    // 190, each link takes 36, and their bounds start at 219, 255 and 291. A shorter panel starves
    // the lower buttons first: at 300 d is 70, so the links take 36, 34 and 0 and "License" gets
    // no height.
    int d = juce::jmax (0, h - 230);
    int y = 220;

    // The link buttons overlap by 2 pixels, so their outlines make single lines.
    for (auto* b : { &websiteButton, &communityButton, &contactButton })
    {
        const int m = juce::jmin (d, 36);
        b->setBounds (20, y - 1, e, m + 2);
        y += m;
        d -= m;
    }

    // The gap before "License" is given up last of all: at full size y is 328 here and the button
    // spans 340 to 376.
    const int m = juce::jmin (d, 12);
    licenseButton.setBounds (20, y + m, e, juce::jmin (d - m, 36));
    closeLicenseButton.setBounds (2, 0, 40, 40);
}

void AboutPanel::drawLogo (juce::Graphics& g)
{
    if (! logo.isValid() || g.getClipBounds().isEmpty())
        return;

    const auto target = logoArea (getWidth(), getHeight()).toFloat();

    // Resampled once per drawn size, in device pixels, so the logo stays sharp on a scaled
    // display.
    const float scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    // At a display scale of 1.5 the 84-pixel target gives 126; the transform below shrinks the
    // picture by 84/126 back to the logical area.
    const int s = juce::roundToInt (target.getWidth() * scale);
    if (! scaledLogo.isValid() || scaledLogo.getWidth() != s || scaledLogo.getHeight() != s)
    {
        scaledLogo = resizeImageHighQuality (logo, s, s);
        // Counts failed attempts too; after one, scaledLogo stays invalid and the next paint tries
        // again.
        ++logoResamples;
        if (! scaledLogo.isValid())
            return;
    }

    g.drawImageTransformed (scaledLogo,
                            juce::AffineTransform::scale (target.getWidth() / (float) scaledLogo.getWidth(),
                                                          target.getHeight() / (float) scaledLogo.getHeight())
                                .translated (target.getX(), target.getY()));
}

void AboutPanel::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    auto adapter = IAppAdapter::getInstance();
    const auto text = findColour (panelTextColourId);

    g.setColour (findColour (dialogBackgroundColourId));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 12.0f);

    drawWeightedText (g, adapter->getProductName(), 0, 100, w, 30, 30.0f, text, 1, juce::Justification::centred);
    drawWeightedText (g, adapter->getCopyright(), 0, 132, w, 30, 16.0f, text, 0, juce::Justification::centred);

    const auto badge = badgeArea (w, h);
    const auto badgeColour = findColour (toolbarActiveTextColourId);
    g.setColour (badgeColour);
    g.fillRoundedRectangle (badge.toFloat(), 12.0f);
    drawWeightedText (g, "v" + adapter->getVersionString(), badge.getX(), badge.getY(), badge.getWidth(),
                      badge.getHeight(), 16.0f, PluginEditor::MainMenuHeader::contrastingTextColour (badgeColour), 2,
                      juce::Justification::centred);

    drawLogo (g);

    if (creditLine.isNotEmpty())
    {
        const int h2 = juce::jmin (h, 20);
        drawWeightedText (g, creditLine, 10, h - h2 + 4, juce::jmax (0, w - 20), juce::jmax (0, h2 - 8), 12.0f, text, 0,
                          juce::Justification::centred);
    }

    // One soft shadow under the block of links, one under "License". (Each has a cache of its
    // own, so repainting does not blur again.)
    const auto links = websiteButton.getBounds().getUnion (contactButton.getBounds()).reduced (4).toFloat();
    // The union of the first and last link spans the middle one as well. Reduced by 4, the shape
    // lies inside the buttons, which are painted after this method as children and cover its solid
    // part, leaving the soft rim visible.
    juce::Path linkShape;
    linkShape.addRoundedRectangle (links, 8.0f);
    StackShadow::draw (linkShadowKey, g, linkShape, juce::Colour (shadowColour), shadowRadius, {});

    juce::Path licenseShape;
    licenseShape.addRoundedRectangle (licenseButton.getBounds().reduced (4).toFloat(), 8.0f);
    StackShadow::draw (licenseShadowKey, g, licenseShape, juce::Colour (shadowColour), shadowRadius, {});
}
} // namespace cmn
