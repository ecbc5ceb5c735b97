/*
 * Offers a newer version to the user in a modal window, with its release notes, an optional SVG
 * icon, and OK and Cancel buttons. The static launch functions gather the texts, build the dialog
 * and hand it to a JUCE dialog window that owns it. A click ends that window's modal state, and OK
 * then also opens the download link. The icon is optional throughout: if it can't be loaded or
 * parsed, painting leaves its place empty.
 */
#include "editor/PluginLatestVersionUserDialog.h"

#include "app/services/AppAdapter.h"
#include "app/services/GuardedXml.h"
#include "app/services/WebAccess.h"
#include "app/version/PluginLatestVersionChecker.h"
#include "look/ImageStore.h"

namespace cmn
{
namespace
{
constexpr int updateImageId = 64008;
constexpr float labelFontHeight = 15.0f;

std::unique_ptr<juce::Label> makeLabel (const juce::String& name, const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (name, text);
    label->setFont (juce::Font (labelFontHeight, juce::Font::plain));
    label->setJustificationType (juce::Justification::topLeft);
    label->setEditable (false, false, false);
    return label;
}
} // namespace

PluginLatestVersionUserDialog::PluginLatestVersionUserDialog (Content contentToShow, IconSource iconSource)
    : content (std::move (contentToShow))
{
    // The parameter has been moved from by now, so the name has to come from the content member.
    messageLabel = makeLabel ("Content Label", juce::String ("A new version of '_VER_' is available - would you like to download it?")
                                                   .replace ("_VER_", content.productName));
    addAndMakeVisible (*messageLabel);

    okButton = std::make_unique<juce::TextButton> ("OK Button");
    okButton->setButtonText ("OK");
    addAndMakeVisible (*okButton);
    okButton->addListener (this);

    cancelButton = std::make_unique<juce::TextButton> ("Cancel Button");
    cancelButton->setButtonText ("Cancel");
    addAndMakeVisible (*cancelButton);
    cancelButton->addListener (this);

    notesLabel = makeLabel ("Change Log Label", "Release Notes:");
    addAndMakeVisible (*notesLabel);

    notesBox = std::make_unique<juce::TextEditor> ("Change Log");
    notesBox->setMultiLine (true, true);
    notesBox->setReturnKeyStartsNewLine (true);
    notesBox->setReadOnly (true);
    notesBox->setScrollbarsShown (true);
    notesBox->setCaretVisible (false);
    notesBox->setPopupMenuEnabled (false);
    // The box is read-only to the user only; setText still fills it.
    notesBox->setText (content.releaseNotes, juce::dontSendNotification);
    addAndMakeVisible (*notesBox);

    juce::MemoryBlock iconBytes;
    // A supplied source replaces the built-in resource entirely: if it returns false, the resource
    // is not tried and the icon stays null.
    const bool loaded = iconSource ? iconSource (iconBytes) : loadResourceBytes (updateImageId, iconBytes);
    if (loaded)
        icon = makeIcon (iconBytes);

    // Must stay last: setSize calls resized(), which dereferences every child made above.
    setSize (defaultWidth, defaultHeight);
}

PluginLatestVersionUserDialog::~PluginLatestVersionUserDialog()
{
    okButton->removeListener (this);
    cancelButton->removeListener (this);
}

PluginLatestVersionUserDialog::Content PluginLatestVersionUserDialog::contentOf (const PluginLatestVersionChecker& checker)
{
    // Positional initialisation: the order has to match the fields of Content.
    return { IAppAdapter::getInstance()->getProductName(), checker.getDownloadUrl(), checker.getReleaseNotes() };
}

juce::String PluginLatestVersionUserDialog::windowTitleFor (const juce::String& productName)
{
    return juce::String ("A new version of '_VER_' is available").replace ("_VER_", productName);
}

// Returns null for empty bytes, XML that does not parse, or a root element other than svg. Case is
// ignored, so "SVG" passes, but a prefixed "svg:svg" does not.
std::unique_ptr<juce::Drawable> PluginLatestVersionUserDialog::makeIcon (const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return nullptr;

    auto xml = GuardedXml::parse (bytes.getData(), bytes.getSize());
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("svg"))
        return nullptr;

    return juce::Drawable::createFromSVG (*xml);
}

juce::DialogWindow* PluginLatestVersionUserDialog::launch (const PluginLatestVersionChecker& checker)
{
    return launch (contentOf (checker));
}

juce::DialogWindow* PluginLatestVersionUserDialog::launch (Content contentToShow, IconSource iconSource)
{
    // Taken before contentToShow is moved into the dialog below; afterwards its product name could
    // be gone.
    const auto title = windowTitleFor (contentToShow.productName);

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colour (windowBackgroundArgb);
    // The window deletes the dialog along with itself, so the caller must not delete either one.
    options.content.setOwned (new PluginLatestVersionUserDialog (std::move (contentToShow), std::move (iconSource)));
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    // resized() gives the labels and notes box fixed bounds, so a larger window would only move
    // the buttons.
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    return options.launchAsync();
}

void PluginLatestVersionUserDialog::paint (juce::Graphics& g)
{
    auto& look = getLookAndFeel();
    g.fillAll (look.isColourSpecified (dialogBackgroundColourId) ? look.findColour (dialogBackgroundColourId)
                                                                  : juce::Colour (windowBackgroundArgb));

    // stretchToFit fills the 64 by 64 square and ignores the drawing's own proportions. Its right
    // edge at 84 leaves 4 pixels before the message label at 88.
    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<float> (20.0f, 17.0f, 64.0f, 64.0f), juce::RectanglePlacement::stretchToFit, 1.0f);
}

void PluginLatestVersionUserDialog::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    messageLabel->setBounds (88, 40, 397, 51);
    notesLabel->setBounds (22, 92, 341, 24);
    notesBox->setBounds (24, 112, 476, 102);
    // The buttons hang from the bottom right corner: OK ends at w - 108, 14 pixels before Cancel,
    // which ends 24 from the right edge.
    okButton->setBounds (w - 178, h - 37, 70, 28);
    cancelButton->setBounds (w - 94, h - 37, 70, 28);
}

// Does nothing unless the dialog sits inside a DialogWindow. The modal result is 1 for OK and 0
// for Cancel.
void PluginLatestVersionUserDialog::buttonClicked (juce::Button* button)
{
    auto* window = findParentComponentOfClass<juce::DialogWindow>();
    if (window == nullptr)
        return;

    if (button == okButton.get())
    {
        // The window (and this dialog with it) may be deleted once its modal state ends: keep
        // the address first.
        const auto address = content.downloadUrl;
        window->exitModalState (1);
        openWebLink (address);
    }
    else if (button == cancelButton.get())
    {
        window->exitModalState (0);
    }
}
} // namespace cmn
