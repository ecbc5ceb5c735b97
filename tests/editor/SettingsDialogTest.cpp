/*
 * Tests the settings dialog on top of a fake audio card that is published as the standalone device
 * manager. The dialog chooses its page when it is built: the standalone audio page while a manager
 * is published, the DAW page when there is none. The fixture must therefore exist before the
 * dialog. The remembered page number and the settings file outlast a dialog, so some tests build
 * it in an inner block and check them after it has been destroyed.
 */
#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "editor/DAWAudioSettingsPanel.h"
#include "editor/PropertyRows.h"
#include "editor/SettingsDialog.h"
#include "editor/StandaloneAudioSettingsPanel.h"
#include "processor/DummyProcessor.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/FakeAudioDevices.h"

#include <gtest/gtest.h>

using editortest::bits;
using editortest::ScopedStandaloneDeviceManager;

namespace
{
// Offers three rates and four buffer sizes, and leaves the rest of the offer at its defaults.
editortest::FakeDeviceOffer card()
{
    editortest::FakeDeviceOffer offer;
    offer.name = "Card";
    offer.rates = { 44100.0, 48000.0, 96000.0 };
    offer.sizes = { 64, 128, 256, 512 };
    return offer;
}

struct DialogFixture
{
    DialogFixture()
    {
        // An empty string is JUCE's sign that the device opened without an error.
        EXPECT_EQ (manager.openDevice ("Card", bits ({ 0, 1 }), bits ({ 0, 1 })), "");
    }

    editortest::FakeDeviceManager manager { { { "Fake", { card() } } } };
    // Declared after the manager it points to. Members are destroyed in reverse order, so the
    // manager is withdrawn before it is destroyed.
    ScopedStandaloneDeviceManager published { &manager };
    cmn::DummyProcessor processor;
};

int sectionsOf (cmn::PropertiesPanel& panel) { return panel.getNumSections(); }
} // namespace

TEST (SettingsDialog, OpensOnTheRememberedPageClampedIntoThePagesPresent)
{
    DialogFixture fixture;
    // There is one page only, so a number that is too high and a negative one both end at 0.
    const struct { int remembered; int expected; } cases[] = { { 0, 0 }, { 5, 0 }, { -1, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.remembered);
        // Set before the dialog is built, because the constructor already opens the page.
        cmn::SettingsDialog::lastSettingsPage = c.remembered;
        {
            cmn::SettingsDialog dialog (fixture.processor, nullptr);
            EXPECT_EQ (dialog.getCurrentPage(), c.expected);
            ASSERT_EQ (dialog.getNumPages(), 1);
            EXPECT_TRUE (dialog.getPageButton (0)->getToggleState());
            EXPECT_TRUE (dialog.getPage (0)->isVisible());
        }
        // The clamped number has replaced the remembered one, so a bad value does not come back
        // with the next dialog.
        EXPECT_EQ (cmn::SettingsDialog::lastSettingsPage.load(), c.expected);
    }
}

TEST (SettingsDialog, PagesFollowTheAdapterAndTheHeaderIsLaidOutForOnePage)
{
    DialogFixture fixture;
    {
        cmn::SettingsDialog dialog (fixture.processor, nullptr);
        EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 690, 500));
        EXPECT_NE (dynamic_cast<cmn::StandaloneAudioSettingsPanel*> (dialog.getPage (0)), nullptr);
        EXPECT_EQ (dialog.getSearchButton().getBounds(), juce::Rectangle<int> (4, 1, 38, 38));
        // The button takes what the header leaves: it starts 2 after the search button's right
        // edge at 42 and ends at 638.
        EXPECT_EQ (dialog.getPageButton (0)->getBounds(), juce::Rectangle<int> (44, 1, 594, 38)); // 44 .. 638
        EXPECT_EQ (dialog.getPageButton (0)->getRadioGroupId(), 1321016801);
        // The header is 40 high, which leaves 500 - 40 = 460 for the page.
        EXPECT_EQ (dialog.getPage (0)->getBounds(), juce::Rectangle<int> (0, 40, 690, 460));
        EXPECT_EQ (dialog.getSearchPanel()->getBounds(), juce::Rectangle<int> (0, 0, 690, 500));
        EXPECT_FALSE (dialog.getSearchPanel()->isVisible());

        // Clicking the one page button again keeps it on and its page shown.
        dialog.getPageButton (0)->triggerClick();
        testutil::runMessageLoopFor (20);
        EXPECT_TRUE (dialog.getPageButton (0)->getToggleState());
        EXPECT_TRUE (dialog.getPage (0)->isVisible());
    }

    // Hides the fixture's manager by publishing none in its place. The first dialog is already
    // gone at this point.
    ScopedStandaloneDeviceManager noDeviceManager (nullptr);
    cmn::SettingsDialog dialog (fixture.processor, nullptr);
    EXPECT_NE (dynamic_cast<cmn::DAWAudioSettingsPanel*> (dialog.getPage (0)), nullptr);
}

TEST (SettingsDialog, BackgroundClicksPassThroughToWhatLiesBelow)
{
    DialogFixture fixture;
    cmn::SettingsDialog dialog (fixture.processor, nullptr);

    // The page button ends at 638, so x = 660 meets no button although it is inside the dialog.
    EXPECT_FALSE (dialog.hitTest (660, 20)); // the header band beside the buttons
    EXPECT_FALSE (dialog.hitTest (2, 39));
    EXPECT_EQ (dialog.getComponentAt (660, 20), nullptr);
    EXPECT_TRUE (dialog.hitTest (20, 20));  // the search button
    EXPECT_TRUE (dialog.hitTest (300, 20)); // the page button
}

TEST (SettingsDialog, SearchOffAndOnAgainGivesNewPagesAndAnEmptySearch)
{
    DialogFixture fixture;
    cmn::SettingsDialog dialog (fixture.processor, nullptr);
    auto& search = dialog.getSearchButton();

    search.triggerClick();
    // triggerClick() only posts the click, so the loop has to run before the toggle state is read.
    testutil::runMessageLoopFor (20);
    ASSERT_TRUE (search.getToggleState());
    auto* overlay = dialog.getSearchPanel();
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (overlay->getSearchEditor().getBounds(), juce::Rectangle<int> (46, 5, 594, 30));

    // The second argument sends the change notification that starts the search. Results come
    // later, hence the wait.
    overlay->getSearchEditor().setText ("rate", true);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return sectionsOf (overlay->getResultsPanel()) == 1; }));
    EXPECT_EQ (overlay->getResultsPanel().getSection (0)->getName(), "Device Configuration");
    EXPECT_EQ (overlay->getResultsPanel().getSection (0)->getNumRows(), 1); // "Sample rate"

    // A SafePointer turns null when its component is deleted. Comparing raw addresses would not
    // do, as a new page could be given the old one's address.
    const juce::Component::SafePointer<juce::Component> oldPage (dialog.getPage (0));
    search.triggerClick();
    testutil::runMessageLoopFor (20);
    EXPECT_FALSE (search.getToggleState());
    EXPECT_EQ (oldPage, nullptr); // pages and overlay were built anew
    EXPECT_NE (dialog.getSearchPanel(), nullptr);
    EXPECT_FALSE (dialog.getSearchPanel()->isVisible());
    EXPECT_TRUE (dialog.getPage (0)->isVisible());

    search.triggerClick();
    testutil::runMessageLoopFor (50);
    // The overlay was rebuilt with the pages, so the earlier pointer must not be used any more.
    overlay = dialog.getSearchPanel();
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_EQ (overlay->getSearchEditor().getText(), "");
    EXPECT_EQ (sectionsOf (overlay->getResultsPanel()), 0);
}

TEST (SettingsDialog, ClosingWritesTheSettingsFileEvenWhenNothingChanged)
{
    DialogFixture fixture;
    auto settings = cmn::SettingsFile::getInstance();
    const int writesBefore = settings->getWriteCount();
    // With the file gone, its presence at the end can only come from the write on closing.
    settings->getLocation().deleteFile();

    {
        cmn::SettingsDialog dialog (fixture.processor, nullptr);
        // Building the dialog writes nothing, so the single write counted below belongs to its
        // destruction.
        EXPECT_EQ (settings->getWriteCount(), writesBefore);
    }

    EXPECT_EQ (settings->getWriteCount(), writesBefore + 1);
    EXPECT_TRUE (settings->getLocation().existsAsFile());
}
