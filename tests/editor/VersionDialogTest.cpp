/*
 * Checks the new-version dialog on its own and inside the window that launch() opens. Directly
 * built dialogs get their name, address and notes as plain strings plus a source for the picture,
 * which is enough to test layout and picture handling. The launched ones take their contents from
 * a finished check against a loopback server. Link opening is replaced by a recorder wherever OK
 * is pressed, so no browser starts, and the message loop has to run before a click takes effect.
 */
#include "app/services/WebAccess.h"
#include "editor/PluginLatestVersionUserDialog.h"
#include "tests/editor/VersionTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Dialog = cmn::PluginLatestVersionUserDialog;
using namespace versiontest;

// Returning false reports that there is no picture data at all, unlike a source that succeeds with
// an empty block.
bool noIcon (juce::MemoryBlock&) { return false; }

// Only the pointer is captured, so the text must outlive the source; string literals do. The
// terminating zero is not copied, so "" gives an empty block together with a true result.
Dialog::IconSource iconFromText (const char* text)
{
    return [text] (juce::MemoryBlock& block) {
        block.replaceAll (text, std::strlen (text));
        return true;
    };
}
} // namespace

TEST (VersionDialog, ChildrenByNameWithTheirBounds)
{
    Dialog dialog ({ "Velunor-Brimtor", "https://h/x", "" }, noIcon);
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 518, 269));

    const struct { const char* name; juce::Rectangle<int> bounds; } children[] = {
        { "Content Label", { 88, 40, 397, 51 } },
        { "Change Log Label", { 22, 92, 341, 24 } },
        { "Change Log", { 24, 112, 476, 102 } },
        { "OK Button", { 340, 232, 70, 28 } },
        { "Cancel Button", { 424, 232, 70, 28 } },
    };
    for (const auto& c : children)
    {
        SCOPED_TRACE (c.name);
        auto* child = childNamed (dialog, c.name);
        // Stops here on a missing child, as the lines below dereference it.
        ASSERT_NE (child, nullptr);
        EXPECT_TRUE (child->isVisible());
        EXPECT_EQ (child->getBounds(), c.bounds);
    }

    auto* message = dynamic_cast<juce::Label*> (childNamed (dialog, "Content Label"));
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getText(), "A new version of 'Velunor-Brimtor' is available - would you like to download it?");
    EXPECT_EQ (message->getFont().getHeight(), 15.0f);
    EXPECT_EQ (message->getJustificationType(), juce::Justification::topLeft);
    EXPECT_EQ (dynamic_cast<juce::Label*> (childNamed (dialog, "Change Log Label"))->getText(), "Release Notes:");
    EXPECT_EQ (dynamic_cast<juce::Button*> (childNamed (dialog, "OK Button"))->getButtonText(), "OK");
    EXPECT_EQ (dynamic_cast<juce::Button*> (childNamed (dialog, "Cancel Button"))->getButtonText(), "Cancel");

    // Empty notes: an empty, read-only box.
    auto* notes = dynamic_cast<juce::TextEditor*> (childNamed (dialog, "Change Log"));
    ASSERT_NE (notes, nullptr);
    EXPECT_TRUE (notes->getText().isEmpty());
    EXPECT_TRUE (notes->isReadOnly());
    EXPECT_TRUE (notes->isMultiLine());
    EXPECT_FALSE (notes->isCaretVisible());

    // Buttons follow the dialog's size.
    dialog.setSize (600, 300);
    // The buttons keep their distance to the right and bottom edges. Cancel sits 24 from the right
    // and 9 from the bottom: 600 - 24 - 70 = 506 and 300 - 9 - 28 = 263. OK stays 14 to its left:
    // 506 - 14 - 70 = 422.
    EXPECT_EQ (childNamed (dialog, "OK Button")->getBounds(), juce::Rectangle<int> (422, 263, 70, 28));
    EXPECT_EQ (childNamed (dialog, "Cancel Button")->getBounds(), juce::Rectangle<int> (506, 263, 70, 28));
}

TEST (VersionDialog, ThePictureIsShownOnlyForSvg)
{
    // The cases fail at successive points: no data, empty data, not XML, XML with another root,
    // and an SVG that breaks off. The capitals case shows that the root's name is matched
    // regardless of case. The last one passes an empty source, for which the dialog is expected to
    // find its own picture.
    const struct { const char* name; Dialog::IconSource source; bool shown; } cases[] = {
        { "missing", noIcon, false },
        { "empty", iconFromText (""), false },
        { "not XML", iconFromText ("\x89PNG\r\n"), false },
        { "other XML", iconFromText ("<html><body/></html>"), false },
        { "damaged SVG", iconFromText ("<svg><rect"), false },
        { "SVG in capitals", iconFromText (R"(<SVG xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8" height="8" fill="#00f"/></SVG>)"), true },
        { "embedded 64008", {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Dialog dialog ({ "Velunor-Brimtor", "https://h/x", "notes" }, c.source);
        EXPECT_EQ (dialog.hasIcon(), c.shown);
        EXPECT_NE (childNamed (dialog, "Change Log"), nullptr); // everything else unchanged
    }
}

TEST (VersionDialog, OkOpensTheCopiedAddressAndClosesCancelOpensNothing)
{
    juce::StringArray opened;
    // Replaces the opening of web links while in scope; returning true reports the link as opened.
    cmn::ScopedWebLinkOpener opener ([&] (const juce::String& a) { opened.add (a); return true; });

    // The dialog is built from a checker that is gone before OK is pressed.
    Server server ([] (const juce::String&) { return documentWithLinuxVersion ("1.0.1", "Notes\nline two"); });
    // Held by pointer so that it can be destroyed while the dialog is still open.
    auto checker = std::make_unique<cmn::PluginLatestVersionChecker> (server.url ("/doc.json"), "1.0.0");
    ASSERT_TRUE (runCheckToEnd (*checker));
    ASSERT_TRUE (checker->isUpdateAvailable());

    for (const bool pressOk : { false, true }) // OK last: its checker is gone before the click
    {
        SCOPED_TRACE (pressOk ? "OK" : "Cancel");
        opened.clear();
        // The window deletes itself once dismissed. The safe pointer then turns null, which is
        // what the wait below looks for.
        juce::Component::SafePointer<juce::DialogWindow> window (Dialog::launch (*checker));
        // From here the notes and the download address can only come from copies made during
        // launch().
        if (pressOk)
            checker.reset();
        ASSERT_NE (window.getComponent(), nullptr);
        EXPECT_EQ (window->getName(), "A new version of 'Velunor-Brimtor' is available");
        EXPECT_TRUE (window->isCurrentlyModal());
        EXPECT_TRUE (window->isUsingNativeTitleBar());
        EXPECT_FALSE (window->isResizable());
        EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff0e1621));

        auto* dialog = dynamic_cast<Dialog*> (window->getContentComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dynamic_cast<juce::TextEditor*> (childNamed (*dialog, "Change Log"))->getText(), "Notes\nline two");

        // triggerClick() posts the click instead of running it, so nothing happens until the
        // message loop runs in the next line.
        dynamic_cast<juce::Button*> (childNamed (*dialog, pressOk ? "OK Button" : "Cancel Button"))->triggerClick();
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return window == nullptr; }, 5000));

        // The address is the one from the served document, opened exactly once for OK; Cancel
        // leaves the list empty.
        EXPECT_EQ (opened, pressOk ? juce::StringArray ("https://h/linux.tar.gz") : juce::StringArray());
    }
}

TEST (VersionDialog, ButtonsOutsideADialogWindowDoNothing)
{
    juce::StringArray opened;
    cmn::ScopedWebLinkOpener opener ([&] (const juce::String& a) { opened.add (a); return true; });

    // There is no window around this dialog, so the click handler finds nothing to close and must
    // not open the link either.
    Dialog dialog ({ "Velunor-Brimtor", "https://h/x", "" }, noIcon);
    dynamic_cast<juce::Button*> (childNamed (dialog, "OK Button"))->triggerClick();
    // Delivers the posted click; without it the list would be empty simply because the button
    // never acted.
    testutil::runMessageLoopFor (100);
    EXPECT_TRUE (opened.isEmpty());
}
