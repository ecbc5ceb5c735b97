#pragma once

#include "app/shell/MainToolbarButton.h"
#include "look/VnLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
/** A full-width button with its text on the left and an icon glyph on the right; connected
    edges (setConnectedEdges) lose their rounded corners, so stacked buttons form one block.
    Filled in "Panel background active" while the pointer is over it, "Panel foreground"
    otherwise. [message thread] */
class WidePanelButton : public juce::TextButton
{
public:
    WidePanelButton (const juce::String& glyph, int glyphHeight, int glyphColourId);
    ~WidePanelButton() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** The outline: a rectangle inset by half a pixel, corners of 8 only where neither of the
        corner's edges is connected. */
    static juce::Path makeOutline (float width, float height, int connectedEdgeFlags);
    /** Where the glyph goes on a button of this size: it ends 12 pixels before the right edge. */
    static juce::Rectangle<int> glyphArea (int width, int height);

    juce::String glyph;
    int glyphHeight = 13;
    int glyphColourId = 32;

    JUCE_DECLARE_NON_COPYABLE (WidePanelButton)
};

/** The content of the "About" dialog: logo, product name, ownership notice and version badge,
    a credit line when a plug-in host runs the processor, three stacked links ("Website",
    "Community", "Contact Us", opened with openWebLink, with a message box when that fails) and
    "License", which covers the panel with the licence text until its close button is pressed.
    The identity comes from the application adapter; 360 x 420. The panel lets clicks through
    to its children only.
    [message thread] */
class AboutPanel : public juce::Component
{
public:
    class LicensePanel;

    AboutPanel();
    ~AboutPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The credit line for a wrapper type (the framework's numbering); empty for the standalone
        and any type without one. */
    static juce::String creditLineFor (int wrapperType);

    /** The forum page: "/forums/" on the maker's site. */
    static juce::String communityUrl();

    /** The message shown over the editor when a link could not be opened (refused, or no
        program to open it could be started); it holds the address. */
    static juce::String linkNotOpenedText (const juce::String& address);

    // Read by tests.
    WidePanelButton& getWebsiteButton() noexcept { return websiteButton; }
    WidePanelButton& getCommunityButton() noexcept { return communityButton; }
    WidePanelButton& getContactButton() noexcept { return contactButton; }
    WidePanelButton& getLicenseButton() noexcept { return licenseButton; }
    LicensePanel& getLicensePanel() noexcept { return *licensePanel; }
    MainToolbarButton& getCloseLicenseButton() noexcept { return closeLicenseButton; }
    const juce::String& getCreditLine() const noexcept { return creditLine; }
    const juce::Image& getScaledLogo() const noexcept { return scaledLogo; }
    /** How often the logo was resampled (once per drawn size). */
    int getLogoResampleCount() const noexcept { return logoResamples; }
    /** Replaces the logo picture (tests hand in their own while the artwork slot is empty). */
    void setLogo (const juce::Image& picture);

    /** Where the version badge goes on a panel of this size. */
    static juce::Rectangle<int> badgeArea (int width, int height);
    /** Where the logo goes on a panel of this size. */
    static juce::Rectangle<int> logoArea (int width, int height);

    static constexpr int panelWidth = 360;
    static constexpr int panelHeight = 420;

    // Theme colour ids the panel paints with.
    static constexpr int toolbarActiveTextColourId = 2;
    static constexpr int popupMenuOutlineColourId = 16;
    static constexpr int dialogBackgroundColourId = 23;
    static constexpr int panelForegroundColourId = 31;
    static constexpr int panelTextColourId = 32;
    static constexpr int panelBackgroundActiveColourId = 33;

private:
    void drawLogo (juce::Graphics& g);
    /** Opens a link's address; when that fails, says so in a message box over the editor. */
    void openLink (const juce::String& address);

    // First, so that it goes last: every child draws with it.
    std::shared_ptr<VnLook> look;
    WidePanelButton websiteButton, communityButton, contactButton, licenseButton;
    std::unique_ptr<LicensePanel> licensePanel;
    MainToolbarButton closeLicenseButton;
    juce::Image logo, scaledLogo;
    int logoResamples = 0;
    juce::String creditLine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutPanel)
};

/** The licence agreement (the adapter's licence resource, "%(PRODUCT)%" replaced by the product
    name) in a read-only, word-wrapped text editor on the dialog background. */
class AboutPanel::LicensePanel : public juce::Component
{
public:
    LicensePanel();
    ~LicensePanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The licence text as shown: the resource's UTF-8 text with every "%(PRODUCT)%" replaced;
        empty when the resource does not load. */
    static juce::String loadLicenseText();

    juce::TextEditor& getTextEditor() noexcept { return text; }

private:
    juce::TextEditor text;

    JUCE_DECLARE_NON_COPYABLE (LicensePanel)
};
} // namespace cmn
