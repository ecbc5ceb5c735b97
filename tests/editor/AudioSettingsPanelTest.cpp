/*
 * Exercises the audio settings pages: the standalone one over fake audio devices, and the plug-in
 * one over a dummy processor. A standalone case describes the devices a fake manager offers,
 * usually opens one, builds a page over that manager and finds rows by their label. It then
 * changes a row or the fake device and compares the rows with the manager's own state, so a page
 * that shows something other than what runs is caught. Much of the page's work arrives
 * asynchronously, so cases run the message loop before they look, and look rows up again after a
 * change. Global settings and the shared adapter value outlive a case, so they are put back.
 */
#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "controls/FullClientDialog.h"
#include "editor/DAWAudioSettingsPanel.h"
#include "editor/PropertyRows.h"
#include "editor/StandaloneAudioSettingsPanel.h"
#include "processor/DummyProcessor.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/FakeAudioDevices.h"
#include "tests/editor/PropertiesPanelText.h"

#include <gtest/gtest.h>

using editortest::bits;
using editortest::describe;
using editortest::FakeDeviceManager;
using editortest::FakeDeviceOffer;

namespace
{
// Despite the name, this setting widens the buffer size list as well as the rates: with it on, a
// size of 100 is listed beside 16.
const juce::Identifier showAllRates { "show_all_audio_device_rates" };

// Builds an offer whose channels are named by a count from 1, so channel index 8 is "In 9". Keep
// that shift in mind when comparing row labels with the channel masks, which count from 0.
FakeDeviceOffer device (const juce::String& name, juce::Array<double> rates, juce::Array<int> sizes, int numInputs = 2,
                       int numOutputs = 2)
{
    FakeDeviceOffer offer;
    offer.name = name;
    offer.rates = rates;
    offer.sizes = sizes;
    // Channel names already in a new offer would add to the counts asked for, so both lists start
    // empty. With counts of 0 they stay empty and the caller can fill in names of its own.
    offer.inputs.clear();
    offer.outputs.clear();
    for (int i = 0; i < numInputs; ++i)
        offer.inputs.add ("In " + juce::String (i + 1));
    for (int i = 0; i < numOutputs; ++i)
        offer.outputs.add ("Out " + juce::String (i + 1));
    return offer;
}

// Returns the first row with that label in section order. The search ends there even if the row is
// of another type than asked for, so null means either no such row or a row of a different kind.
// Without a type argument it tests for mere presence.
template <typename RowType = juce::PropertyComponent>
RowType* findRow (cmn::PropertiesPanel& panel, const juce::String& label)
{
    for (int s = 0; s < panel.getNumSections(); ++s)
        for (int r = 0; r < panel.getSection (s)->getNumRows(); ++r)
            if (panel.getSection (s)->getRow (r)->getName() == label)
                return dynamic_cast<RowType*> (panel.getSection (s)->getRow (r));
    return nullptr;
}

// Keeps the order of the list, so comparing the result checks the sorting of the choices as well
// as their presence.
juce::StringArray itemsOf (cmn::CallbackComboProperty& row)
{
    juce::StringArray items;
    for (int i = 0; i < row.getComboBox().getNumItems(); ++i)
        items.add (row.getComboBox().getItemText (i));
    return items;
}

// Selects by visible text and notifies synchronously, so the row's listeners have run when this
// returns and stderr can be captured around the call. A combo box sends no notification for an
// item that is already selected; pickFromPopup covers that case. An unknown text records a failure
// and changes nothing.
void choose (cmn::CallbackComboProperty& row, const juce::String& text)
{
    auto& box = row.getComboBox();
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            return box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
    ADD_FAILURE() << "no item " << text;
}

// Looks at direct children only and returns the first dialog, or null when there is none.
cmn::FullClientDialog* dialogOver (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (auto* dialog = dynamic_cast<cmn::FullClientDialog*> (child))
            return dialog;
    return nullptr;
}

/** Sets a global setting for the object's life, then removes it. */
struct ScopedGlobalSetting
{
    // The member initialiser below has already fetched the settings file when this body runs, so
    // the property can be written at once. Create the object before the page if the page should
    // start with the value.
    ScopedGlobalSetting (const juce::Identifier& settingName, const juce::var& value) : name (settingName)
    {
        settings->tree.setProperty (name, value, nullptr);
    }
    // Removes the property instead of restoring an earlier value, so the setting is unset
    // afterwards whatever it was before.
    ~ScopedGlobalSetting()
    {
        settings->tree.removeProperty (name, nullptr);
        settings->save(); // the next test may load the file afresh
    }

    // Holding a share keeps the settings object alive until the destructor has removed the
    // property and saved.
    std::shared_ptr<cmn::SettingsFile> settings = cmn::SettingsFile::getInstance();
    juce::Identifier name;
};

/** The panel over a device manager, 690 x 460 as in the dialog, with a fixed level source. */
struct AudioPage
{
    // The panel works on the caller's manager, so the manager has to be declared before the page
    // and outlive it. The two fixed levels stand in for live metering.
    explicit AudioPage (juce::AudioDeviceManager& manager)
        : panel (manager, { [] { return 0.125f; }, [] { return 0.5f; } })
    {
        panel.setSize (690, 460);
        testutil::runMessageLoopFor (50); // the choice rows' initial texts arrive asynchronously
    }

    // Fetches the rows' container anew on each call. Look rows up again after a change too,
    // because a rebuilt page need not keep the old row objects.
    cmn::PropertiesPanel& rows() { return *panel.getPropertiesPanel(); }

    cmn::StandaloneAudioSettingsPanel panel;
};
} // namespace

// The filter falls back per list: if no entry is a standard one, the whole list is shown so that
// the choice is never empty. In the first case 32000 drops out of the rates, and 100 and 4096 drop
// out of the sizes.
TEST (AudioSettingsPage, RatesAndSizesListOnlyStandardOnesUnlessNoneOrAllAreWanted)
{
    const struct
    {
        const char* name;
        juce::Array<double> rates;
        juce::Array<int> sizes;
        bool showAll;
        juce::StringArray expectedRates, expectedSizes;
    } cases[] = {
        { "standard ones only", { 32000.0, 44100.0, 48000.0 }, { 16, 100, 64, 4096 }, false, { "44100", "48000" }, { "16", "64" } },
        { "no standard one: all", { 22050.0, 32000.0 }, { 100, 200 }, false, { "22050", "32000" }, { "100", "200" } },
        { "show all", { 32000.0, 44100.0, 48000.0 }, { 16, 100 }, true, { "32000", "44100", "48000" }, { "16", "100" } },
        { "fractional rate keeps its fraction", { 44100.0, 44099.5 }, { 64 }, true, { "44100", "44099.5" }, { "64" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set before the page is built, so the first layout already follows it, and removed at the
        // end of each round so that the next case starts clean.
        ScopedGlobalSetting setting (showAllRates, c.showAll);
        FakeDeviceManager manager ({ { "Fake", { device ("Card", c.rates, c.sizes) } } });
        // Opens at the first rate and size on offer. In the first case the device therefore runs
        // at 32000, which still does not put that rate in the filtered list. The result is an
        // error text, and empty means the device opened.
        ASSERT_EQ (manager.openDevice ("Card", bits ({ 0 }), bits ({ 0, 1 }), c.rates.getFirst(), c.sizes.getFirst()), "");

        AudioPage page (manager);
        auto* rate = findRow<cmn::CallbackComboProperty> (page.rows(), "Sample rate");
        auto* size = findRow<cmn::CallbackComboProperty> (page.rows(), "Buffer size");
        ASSERT_NE (rate, nullptr);
        ASSERT_NE (size, nullptr);
        EXPECT_EQ (itemsOf (*rate), c.expectedRates);
        EXPECT_EQ (itemsOf (*size), c.expectedSizes);
    }
}

TEST (AudioSettingsPage, TheShowAllSettingRebuildsThePageShortlyAfterItChanges)
{
    ScopedGlobalSetting setting (showAllRates, false);
    FakeDeviceManager manager ({ { "Fake", { device ("Card", { 32000.0, 44100.0, 48000.0 }, { 64 }) } } });
    ASSERT_EQ (manager.openDevice ("Card", bits ({ 0 }), bits ({ 0, 1 }), 48000.0, 64), "");
    AudioPage page (manager);
    EXPECT_EQ (itemsOf (*findRow<cmn::CallbackComboProperty> (page.rows(), "Sample rate")), juce::StringArray ({ "44100", "48000" }));

    // Written straight to the settings tree, past the page, which has to notice by itself. The
    // list then grows from two rates to the three the device offers.
    setting.settings->tree.setProperty (showAllRates, true, nullptr);
    // The change reaches the page later, so this polls instead of checking at once. The row is
    // looked up on each turn because the rebuild may replace it.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] {
        return itemsOf (*findRow<cmn::CallbackComboProperty> (page.rows(), "Sample rate")).size() == 3;
    }));
}

// Separates the page's working setup from the running device: a refreshed offer may correct the
// setup, but reopening the device is left to a choice by the user.
TEST (AudioSettingsPage, ARateTheDeviceNoLongerOffersBecomesItsFirstWithoutApplying)
{
    FakeDeviceManager manager ({ { "Fake", { device ("Card", { 22050.0, 44100.0, 48000.0 }, { 256 }) } } });
    ASSERT_EQ (manager.openDevice ("Card", bits ({ 0 }), bits ({ 0, 1 }), 22050.0, 256), "");
    AudioPage page (manager);
    // 22050 is not among the standard rates the list would show, yet the working setup takes it
    // over because the device runs at it.
    ASSERT_EQ (page.panel.getSetup().sampleRate, 22050.0);

    auto& type = manager.fakeType (0);
    // Counts the opens so far, openDevice's own included, so that the comparison below reveals any
    // reopening.
    const int opensBefore = type.opens;
    type.offer (0).rates = { 44100.0, 48000.0 }; // the driver's offer changed
    // Makes the page read the changed offer. With 22050 gone, the working setup moves to the first
    // rate left, 44100.
    page.panel.updateDevices();
    testutil::runMessageLoopFor (50);

    auto* rate = findRow<cmn::CallbackComboProperty> (page.rows(), "Sample rate");
    ASSERT_NE (rate, nullptr);
    EXPECT_EQ (rate->getComboBox().getText(), "44100");
    EXPECT_EQ (page.panel.getSetup().sampleRate, 44100.0);
    EXPECT_EQ (type.opens, opensBefore); // nothing was applied
    // The device keeps its old rate, so setup and device differ here on purpose until something is
    // applied.
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 22050.0);
}

// The short form lists nine channels and then the action row, ten labels in all. The long form of
// a twelve-channel device has twelve and the action row, thirteen labels.
TEST (AudioSettingsPage, ManyChannelsHideBehindShowMoreAndComeBackWithShowFewer)
{
    FakeDeviceManager manager ({ { "Fake",
                                   { device ("Twelve", { 48000.0 }, { 256 }, 12, 2), device ("Nine", { 48000.0 }, { 256 }, 9, 2) } } });
    // Takes the last section, which holds the audio input, and skips its device row, so the labels
    // start with the first channel and may end with the action row.
    auto inputRows = [] (AudioPage& page) {
        juce::StringArray labels;
        auto* section = page.rows().getSection (page.rows().getNumSections() - 1);
        for (int r = 1; r < section->getNumRows(); ++r) // after "Input Device"
            labels.add (section->getRow (r)->getName());
        return labels;
    };
    // Hands the row a made-up release of a single click without a drag, so no window is needed.
    // The assertion leaves only this lambda when the row is not found; the calling case goes on.
    auto clickAction = [] (AudioPage& page, const juce::String& text) {
        auto* row = findRow<cmn::PropertiesPanel::ActionComponent> (page.rows(), text);
        ASSERT_NE (row, nullptr) << text;
        row->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                        0.0f, 0.0f, row, row, juce::Time(), {}, juce::Time(), 1, false));
    };

    {
        SCOPED_TRACE ("twelve inputs, none above 8 enabled");
        ASSERT_EQ (manager.openDevice ("Twelve", bits ({ 0, 1 }), bits ({ 0, 1 })), "");
        AudioPage page (manager);
        EXPECT_FALSE (page.panel.isShowingMoreInputChannels());
        auto labels = inputRows (page);
        ASSERT_EQ (labels.size(), 10);
        EXPECT_EQ (labels[8], "In 9");
        EXPECT_EQ (labels[9], "Show more input channels");

        clickAction (page, "Show more input channels");
        labels = inputRows (page);
        ASSERT_EQ (labels.size(), 13);
        EXPECT_EQ (labels[11], "In 12");
        EXPECT_EQ (labels[12], "Show fewer input channels");

        clickAction (page, "Show fewer input channels");
        EXPECT_EQ (inputRows (page).size(), 10);
    }
    {
        SCOPED_TRACE ("twelve inputs with index 10 enabled open in show-more");
        // Index 10 is "In 11", which the short form would hide. An enabled channel must not be out
        // of sight, so the page opens in the long form, while the two outputs need no such state.
        ASSERT_EQ (manager.openDevice ("Twelve", bits ({ 0, 10 }), bits ({ 0, 1 })), "");
        AudioPage page (manager);
        EXPECT_TRUE (page.panel.isShowingMoreInputChannels());
        EXPECT_FALSE (page.panel.isShowingMoreOutputChannels());
        EXPECT_EQ (inputRows (page).size(), 13);
    }
    {
        SCOPED_TRACE ("exactly nine inputs in the show-more state");
        ASSERT_EQ (manager.openDevice ("Twelve", bits ({ 0, 1 }), bits ({ 0, 1 })), "");
        AudioPage page (manager);
        EXPECT_EQ (inputRows (page).size(), 10); // a fresh page starts without show-more
        clickAction (page, "Show more input channels");

        // The flag outlives a device change: the nine-channel device opens in the show-more state.
        choose (*findRow<cmn::CallbackComboProperty> (page.rows(), "Output Device"), "Nine");
        // Waits for the device and the rows together, since the name can change before the page
        // has rebuilt. The old page had thirteen input labels, so ten here means the nine channels
        // and the action row.
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return manager.getCurrentAudioDevice()->getName() == "Nine"
                                                                 && inputRows (page).size() == 10; }));
        auto labels = inputRows (page);
        EXPECT_EQ (labels[8], "In 9");
        EXPECT_EQ (labels[9], "Show fewer input channels");

        // With exactly nine channels the short form hides nothing, so no action row is left: ten
        // labels become nine.
        clickAction (page, "Show fewer input channels");
        labels = inputRows (page);
        EXPECT_EQ (labels.size(), 9);
        EXPECT_EQ (labels[8], "In 9");
    }
}

// Works on bare channel masks without a device or page. In the first case channels 0 and 1 are on
// and 5 is added; three are too many, so the lowest other than 5, which is 0, goes and 1 and 5
// stay.
TEST (AudioSettingsPage, AtMostTwoChannelsStayEnabledAndTheLimitAlwaysEnds)
{
    const struct
    {
        const char* name;
        std::initializer_list<int> before;
        int toggled;
        bool on;
        std::initializer_list<int> after;
    } cases[] = {
        { "third channel clears the lowest other", { 0, 1 }, 5, true, { 1, 5 } },
        { "the toggled one is never cleared", { 1, 2 }, 0, true, { 0, 2 } },
        { "only indices 0..7 are looked at first", { 3, 9 }, 10, true, { 9, 10 } },
        { "all others at 8 or above (looped before)", { 8, 9 }, 10, true, { 9, 10 } },
        { "switching off never switches another on", { 4 }, 4, false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto mask = bits (c.before);
        // The mask has to contain the new state of the toggled channel before the limit is
        // applied. The index is passed along so that the limit knows which channel to spare.
        mask.setBit (c.toggled, c.on);
        cmn::StandaloneAudioSettingsPanel::limitEnabledChannels (mask, c.toggled);
        EXPECT_EQ (mask, bits (c.after)) << mask.toString (2);
    }
}

// Short names such as "L" would read alike in both sections, so the rows put the direction in
// front of them, while "Out 2" and "In 3" stay as the device gives them.
TEST (AudioSettingsPage, ChannelRowsAreNamedAndSwitchTheDevicesChannels)
{
    auto offer = device ("Card", { 48000.0 }, { 256 }, 0, 0);
    offer.inputs = { "L", "R", "In 3", "In 4", "In 5", "In 6" };
    offer.outputs = { "L", "Out 2" };
    FakeDeviceManager manager ({ { "Fake", { offer } } });
    ASSERT_EQ (manager.openDevice ("Card", bits ({ 0, 1 }), bits ({ 0 })), "");
    AudioPage page (manager);

    const auto sections = describe (page.rows());
    EXPECT_EQ (sections, juce::StringArray ({ "Device Configuration: Sample rate | Buffer size",
                                              "Audio Output: Output Device | Output L | Out 2",
                                              "Audio Input: Input Device | Input L | Input R | In 3 | In 4 | In 5 | In 6" }));

    // The row "In 6" is channel index 5, hence the variable's name and the bit expected below.
    auto* channel5 = findRow<cmn::ChannelToggleProperty> (page.rows(), "In 6");
    ASSERT_NE (channel5, nullptr);
    EXPECT_FALSE ((bool) channel5->getValue().getValue());
    channel5->getValue() = true; // as a click does; the row tells the page asynchronously

    // Channels 0 and 1 were on and 5 joins them. The limit of two clears the lowest other one, so
    // 1 and 5 reach the manager.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return manager.getAudioDeviceSetup().inputChannels == bits ({ 1, 5 }); }));
    // With the default flag still set, the device manager would put its default channels in place
    // of the chosen ones.
    EXPECT_FALSE (manager.getAudioDeviceSetup().useDefaultInputChannels);
}

TEST (AudioSettingsPage, WithoutADeviceOnlyTheDeviceRowsAndWhyShowAndTheMetersSitInTheTitleBands)
{
    FakeDeviceManager manager ({ { "Fake", { device ("Card", { 48000.0 }, { 256 }) } } });
    // Makes the manager create and scan its device types without opening a device, which is the
    // state this case needs.
    manager.getAvailableDeviceTypes();
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);

    AudioPage page (manager);
    // With a single device type there is no type row, and without a device there are no rate and
    // size rows. The configuration section therefore disappears altogether and the output section
    // comes first.
    EXPECT_EQ (describe (page.rows()), juce::StringArray ({ "Audio Output: No audio device is open | Output Device",
                                                            "Audio Input: Input Device" }));

    auto* outputSection = page.rows().getSection (0);
    auto* inputSection = page.rows().getSection (1);
    // Each meter is a child of its section, so the bounds compared below are relative to that
    // section and not to the page.
    EXPECT_EQ (page.panel.getOutputMeter().getParentComponent(), outputSection);
    EXPECT_EQ (page.panel.getInputMeter().getParentComponent(), inputSection);
    // 600 + (690 - 600) / 2 - 60: the meter ends at the column's right edge, inside the 26-px band.
    EXPECT_EQ (page.panel.getOutputMeter().getBounds(), juce::Rectangle<int> (585, 12, 60, 6));
    EXPECT_EQ (page.panel.getInputMeter().getBounds(), juce::Rectangle<int> (585, 12, 60, 6));
    EXPECT_TRUE (page.panel.getInputMeter().isVisible());
}

// An audio server decides rate, block size and channels itself: devices picked by hand while
// none ran (the working setup then asks for no size and no channels) show what actually runs.
TEST (AudioSettingsPage, DevicesPickedWhileNoneRanShowTheSizeAndChannelsThatRun)
{
    auto offer = device ("system", { 48000.0 }, { 128 });
    offer.likeAServer = true;
    FakeDeviceManager manager ({ { "Server", { offer } } });
    manager.getAvailableDeviceTypes();
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);

    AudioPage page (manager);
    // The output is picked first and the message loop runs before the input is picked, so the
    // second choice starts from a page that has taken in the first.
    choose (*findRow<cmn::CallbackComboProperty> (page.rows(), "Output Device"), "system");
    testutil::runMessageLoopFor (50);
    choose (*findRow<cmn::CallbackComboProperty> (page.rows(), "Input Device"), "system");
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    // A channel without a row counts as off, so the checks below fail cleanly instead of following
    // a null pointer.
    const auto channelOn = [&] (const char* label)
    {
        auto* row = findRow<cmn::ChannelToggleProperty> (page.rows(), label);
        return row != nullptr && (bool) row->getValue().getValue();
    };
    // The size row exists only while a device runs, so the poll has to allow for null until the
    // page has rebuilt.
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] {
        auto* size = findRow<cmn::CallbackComboProperty> (page.rows(), "Buffer size");
        return size != nullptr && size->getComboBox().getText() == "128";
    }));
    for (const char* label : { "In 1", "In 2", "Out 1", "Out 2" })
        EXPECT_TRUE (channelOn (label)) << label;
    // The working setup has to hold the running values too, not just the rows, because the next
    // change is applied from it.
    EXPECT_EQ (page.panel.getSetup().bufferSize, 128);
    EXPECT_EQ (page.panel.getSetup().sampleRate, 48000.0);

    // A new page over the running server shows the same.
    AudioPage fresh (manager);
    EXPECT_EQ (findRow<cmn::CallbackComboProperty> (fresh.rows(), "Buffer size")->getComboBox().getText(), "128");
    EXPECT_TRUE ((bool) findRow<cmn::ChannelToggleProperty> (fresh.rows(), "In 2")->getValue().getValue());
}

TEST (AudioSettingsPage, AFailedChangeIsReportedAndTheRowsShowWhatRuns)
{
    FakeDeviceManager manager ({ { "Fake", { device ("Card", { 44100.0, 48000.0 }, { 256 }) } } });
    ASSERT_EQ (manager.openDevice ("Card", bits ({ 0 }), bits ({ 0, 1 }), 44100.0), "");

    juce::Component editor; // stands in for the editor that hosts the message box
    editor.setSize (800, 700);
    AudioPage page (manager);
    // Placing the page inside this component gives the message box an editor to appear in, where
    // dialogOver finds it as a child.
    editor.addAndMakeVisible (page.panel);

    // From here on opening fails, so the change of rate closes the running device and cannot bring
    // it back.
    manager.fakeType (0).failOpen = true;
    // The row notifies synchronously, so capturing around the choice is enough to catch the error
    // line.
    testing::internal::CaptureStderr();
    choose (*findRow<cmn::CallbackComboProperty> (page.rows(), "Sample rate"), "48000");
    const auto errorOutput = testing::internal::GetCapturedStderr();

    EXPECT_NE (errorOutput.find ("The fake device refused to open.\n"), std::string::npos) << errorOutput;

    // A message box over the editor says the same.
    auto* dialog = dialogOver (editor);
    ASSERT_NE (dialog, nullptr);
    auto* box = dynamic_cast<cmn::FullClientDialog::MessageBox*> (dialog->getContent());
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->textLayout.getNumLines() > 0);

    // The device manager closed the device: the rows say so instead of showing 48000 as applied.
    EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr);
    testutil::runMessageLoopFor (50);
    EXPECT_EQ (describe (page.rows()), juce::StringArray ({ "Audio Output: No audio device is open | Output Device",
                                                            "Audio Input: Input Device" }));
    // The device row remains so that the user can choose again, but it shows no device as selected
    // because none runs.
    EXPECT_EQ (findRow<cmn::CallbackComboProperty> (page.rows(), "Output Device")->getComboBox().getText(), "");

    // The command is only posted, so the loop has to run for the dialog to close before the
    // components are taken apart.
    dialog->postCommandMessage (cmn::closeDialogCommand);
    testutil::runMessageLoopFor (50);
    editor.removeChildComponent (&page.panel);
}

// Changing the type must leave a device of the new type running. The second type offers only 44100
// and 128, neither of which the first device used, so the old rate and size cannot simply be
// carried over.
TEST (AudioSettingsPage, SwitchingTheDeviceTypeKeepsTheAudioOpen)
{
    FakeDeviceManager manager ({ { "First", { device ("One A", { 48000.0 }, { 256 }), device ("One B", { 48000.0 }, { 256 }) } },
                                 { "Second", { device ("Two A", { 44100.0 }, { 128 }) } } });
    ASSERT_EQ (manager.openDevice ("One B", bits ({ 0 }), bits ({ 0, 1 })), "");
    AudioPage page (manager);

    auto* typeRow = findRow<cmn::CallbackComboProperty> (page.rows(), "Device Type");
    ASSERT_NE (typeRow, nullptr);
    EXPECT_EQ (itemsOf (*typeRow), juce::StringArray ({ "First", "Second" }));
    EXPECT_EQ (typeRow->getComboBox().getText(), "First");

    testing::internal::CaptureStderr();
    choose (*typeRow, "Second");
    const auto errorOutput = testing::internal::GetCapturedStderr();
    // An empty capture shows that no failed attempt was reported on the way, even though the
    // switch ends well.
    EXPECT_EQ (errorOutput, "");

    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (manager.getCurrentAudioDeviceType(), "Second");
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Two A");
    EXPECT_TRUE (manager.getCurrentAudioDevice()->isPlaying());

    testutil::runMessageLoopFor (50);
    EXPECT_EQ (findRow<cmn::CallbackComboProperty> (page.rows(), "Output Device")->getComboBox().getText(), "Two A");
    EXPECT_EQ (findRow<cmn::CallbackComboProperty> (page.rows(), "Device Type")->getComboBox().getText(), "Second");
}

// The two rows end in different places: latency goes to the processor with a floor of 64, while
// the tail length is kept in the adapter and leaves the processor's own tail at 0.
TEST (HostAudioSettingsPage, LatencyReachesTheProcessorAtLeast64AndTheTailOnlyTheAdapter)
{
    cmn::DummyProcessor processor;
    processor.setLatencySamples (128);
    auto adapter = cmn::IAppAdapter::getInstance();
    // The adapter is shared between cases, so its value is remembered here and written back at the
    // end.
    const auto tailBefore = adapter->hostPanelValue.getValue();

    cmn::DAWAudioSettingsPanel page (processor);
    page.setSize (690, 460);
    EXPECT_EQ (describe (*page.getPropertiesPanel()), juce::StringArray ({ "Audio: Latency (samples) | Tail length (seconds)" }));
    EXPECT_EQ (page.getLatencyRow()->getNumber().getText(), "128");

    // 10 lies below the floor and arrives as 64; the 300 set next lies above it and arrives
    // unchanged.
    page.getLatencyRow()->getNumber().setValue (10.0, true); // raised to the minimum
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor.getLatencySamples() == 64; }));
    page.getLatencyRow()->getNumber().setValue (300.0, true);
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor.getLatencySamples() == 300; }));

    page.getTailRow()->getNumber().setValue (2.5, true);
    // Gives a tail value that was wrongly sent to the processor the time to arrive before the
    // checks that nothing there has changed.
    testutil::runMessageLoopFor (50);
    EXPECT_EQ ((double) adapter->hostPanelValue.getValue(), 2.5);
    EXPECT_EQ (processor.getLatencySamples(), 300);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);

    adapter->hostPanelValue = tailBefore;
}

namespace
{
/** What picking that item from a choice row's popup does, also when it is the one showing. */
void pickFromPopup (cmn::CallbackComboProperty& row, const juce::String& text)
{
    // Selecting the id that already shows would be no change for a plain combo box and would
    // notify nobody. Going through the box's popup handler makes the pick count even then.
    auto& box = row.getChoiceBox();
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            return box.pickFromPopup (box.getItemId (i));
    ADD_FAILURE() << "no item " << text;
}

/** Opens the row's popup on the desktop and picks its first item with the keyboard, as a user
    does. False when no popup window appeared. */
bool pickFirstItemThroughThePopup (juce::Component& host, cmn::CallbackComboProperty& row)
{
    auto& desktop = juce::Desktop::getInstance();
    // The popup is recognised by the growing number of desktop windows, so the host must already
    // be on the desktop when this count is taken.
    const int windowsBefore = desktop.getNumComponents();
    row.getChoiceBox().showPopup();
    juce::Component* menu = nullptr;
    testutil::runMessageLoopUntil ([&] {
        // The newest window is the last in the desktop's list. It counts only once it is showing,
        // since keys sent earlier could be lost.
        menu = desktop.getNumComponents() > windowsBefore ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
        return menu != nullptr && menu->isShowing();
    });
    // Guards against taking the host itself for the popup when no new window came up.
    if (menu == nullptr || menu == &host)
        return false;
    // A fresh menu has no item highlighted: the down key moves to the first one and return picks
    // it.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The menu reports its result asynchronously, so the choice reaches the row only while the
    // loop runs.
    testutil::runMessageLoopFor (100);
    return true;
}

/** A JACK-like type whose "system" runs as a server does, beside an ALSA-like type with a card. */
struct ServerAndCard
{
    // The JACK type is listed first, so it is index 0 in fakeType, and its device runs when the
    // constructor ends. A fatal gtest assertion cannot be used in a constructor, hence the
    // non-fatal check of the open.
    ServerAndCard()
    {
        auto server = device ("system", { 48000.0 }, { 256 });
        server.likeAServer = true;
        manager = std::make_unique<FakeDeviceManager> (
            std::vector<FakeDeviceManager::TypeOffer> { { "JACK", { server } }, { "ALSA", { device ("Card", { 48000.0 }, { 256 }) } } });
        EXPECT_EQ (manager->openDevice ("system", bits ({ 0, 1 }), bits ({ 0, 1 })), "");
    }

    /** The server quits under the running device. */
    void serverQuits()
    {
        // The device leaves the offer before the running one vanishes, so a page that rescans on
        // the change no longer finds it. Call this while the server's device is open, because the
        // cast below relies on it.
        manager->fakeType (0).offer (0).present = false;
        dynamic_cast<editortest::FakeDevice*> (manager->getCurrentAudioDevice())->vanish();
    }

    // Held by pointer because the offer has to be adjusted in the constructor's body before the
    // manager is built from it.
    std::unique_ptr<FakeDeviceManager> manager;
};

// An output row that is not there, or has no test button, also counts as disabled.
bool testButtonEnabled (AudioPage& page)
{
    auto* row = findRow<cmn::CallbackComboPropertyWithTestButton> (page.rows(), "Output Device");
    return row != nullptr && row->getTestButton().isEnabled();
}
} // namespace

// The device stops under the page (its server quit): the page stops showing rate, size and
// channels as if they ran, says why, and switches its Test button off; a new page says the same.
// Picking the device again while the server is away fails visibly.
TEST (AudioSettingsPage, ADeviceThatStopsByItselfIsShownAsGoneAndAPickOfItFailsVisibly)
{
    ServerAndCard f;
    AudioPage page (*f.manager);
    ASSERT_NE (findRow (page.rows(), "Sample rate"), nullptr);
    EXPECT_TRUE (testButtonEnabled (page));

    f.serverQuits();
    // The type row stays because there are two types to choose from; the rate, size and channel
    // rows go with the device.
    const juce::StringArray gone { "Device Configuration: Device Type",
                                   "Audio Output: No JACK server is running | Output Device",
                                   "Audio Input: Input Device" };
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return describe (page.rows()) == gone; }))
        << describe (page.rows()).joinIntoString ("\n");
    EXPECT_FALSE (testButtonEnabled (page));
    EXPECT_EQ (findRow<cmn::CallbackComboProperty> (page.rows(), "Device Type")->getComboBox().getText(), "JACK");

    // Built after the server quit, this page has seen no change message, so it has to work out the
    // same state from the manager alone.
    AudioPage fresh (*f.manager);
    EXPECT_EQ (describe (fresh.rows()), gone);
    EXPECT_FALSE (testButtonEnabled (fresh));

    // The row still shows the chosen device; picking it again tries to open it, and says it failed.
    juce::StringArray errors;
    // Replaces the way the page reports errors, so they can be counted here without a message box
    // or an editor around it.
    fresh.panel.showError = [&] (const juce::String& error) { errors.add (error); };
    auto* output = findRow<cmn::CallbackComboProperty> (fresh.rows(), "Output Device");
    ASSERT_NE (output, nullptr);
    // The scan no longer lists the device, so the stale entry is put back by hand. It is selected
    // without a notification so that the pick below is the first attempt to open it.
    output->getChoiceBox().addItem ("system", 1); // as listed before the server quit
    output->getChoiceBox().setSelectedId (1, juce::dontSendNotification);
    // The failed attempt may write to stderr; the text is caught and dropped, as only the reported
    // error counts here.
    testing::internal::CaptureStderr();
    pickFromPopup (*output, "system");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ (errors.size(), 1) << errors.joinIntoString ("\n");
    EXPECT_EQ (f.manager->getCurrentAudioDevice(), nullptr);
}

// The server quits in the order a JACK device goes: its client goes, its callback stops (the
// device manager posts its change message then) and only afterwards does it read closed, so the
// page hears of the change while the device still reads open, with rate and size 0. The open
// page must still end up as a fresh one shows it, not with "Sample rate 0" and "Buffer size 0".
TEST (AudioSettingsPage, ADeviceThatStopsBeforeItReadsClosedIsShownAsAFreshPageShowsIt)
{
    ServerAndCard f;
    AudioPage page (*f.manager);
    ASSERT_NE (findRow (page.rows(), "Sample rate"), nullptr);

    auto* device = dynamic_cast<editortest::FakeDevice*> (f.manager->getCurrentAudioDevice());
    f.manager->fakeType (0).offer (0).present = false;
    // First half of the shutdown: the change is announced while the device still claims to be
    // open. The offer was withdrawn beforehand, as it is when the server quits all at once.
    device->loseServer();
    testutil::runMessageLoopFor (200); // the change message, while the device still reads open
    device->finishVanishing();         // no further message comes

    const juce::StringArray gone { "Device Configuration: Device Type",
                                   "Audio Output: No JACK server is running | Output Device",
                                   "Audio Input: Input Device" };
    // Serves as the reference, and is itself checked first. Its constructor runs the message loop
    // for 50 ms, which is also the time the open page gets to catch up once the device reads
    // closed.
    AudioPage fresh (*f.manager);
    EXPECT_EQ (describe (fresh.rows()), gone);
    EXPECT_EQ (describe (page.rows()), gone) << "rate row shows "
                                              << (findRow<cmn::CallbackComboProperty> (page.rows(), "Sample rate") != nullptr
                                                      ? findRow<cmn::CallbackComboProperty> (page.rows(), "Sample rate")->getComboBox().getText()
                                                      : juce::String ("nothing"));
    EXPECT_FALSE (testButtonEnabled (page));
    // The dying device reported a rate of 0. Had that been copied into the setup, a later attempt
    // to reopen would ask for 0 instead of 48000.
    EXPECT_EQ (page.panel.getSetup().sampleRate, 48000.0); // the working setup keeps the last real rate
}

// The server returns: a new page lists it, and picking the device that shows opens it again
// (the device manager alone would count the same setup as no change).
TEST (AudioSettingsPage, ADeviceBackIsListedByANewPageAndOpensWhenPickedAgain)
{
    ServerAndCard f;
    // The server quits and is back before the page exists, so the page starts with a listed device
    // that does not run.
    f.serverQuits();
    f.manager->fakeType (0).offer (0).present = true;

    AudioPage page (*f.manager);
    auto* output = findRow<cmn::CallbackComboProperty> (page.rows(), "Output Device");
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (itemsOf (*output), juce::StringArray ({ "system" }));
    EXPECT_EQ (output->getComboBox().getText(), "system");
    // The device name alone does not mean it runs: without an open device there is no rate row.
    EXPECT_EQ (findRow (page.rows(), "Sample rate"), nullptr);

    // Through the popup itself, on the desktop: the item that shows, picked again.
    page.panel.addToDesktop (0);
    page.panel.setVisible (true);
    const int opensBefore = f.manager->fakeType (0).opens;
    ASSERT_TRUE (pickFirstItemThroughThePopup (page.panel, *output));
    // Exactly one more open: the pick of the item already showing was acted on, and not twice.
    EXPECT_EQ (f.manager->fakeType (0).opens, opensBefore + 1);
    auto* device = f.manager->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isOpen() && device->isPlaying());

    // The page rebuilds after the device has opened, so later checks look the rows up afresh
    // instead of using the earlier pointer.
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return findRow (page.rows(), "Sample rate") != nullptr; }));
    EXPECT_EQ (describe (page.rows())[1], "Audio Output: Output Device | Out 1 | Out 2");
    EXPECT_TRUE (testButtonEnabled (page));

    // Picked again while it runs: it stays as it is.
    pickFromPopup (*findRow<cmn::CallbackComboProperty> (page.rows(), "Output Device"), "system");
    // The same open count and the same device object show that the running device was not
    // restarted, which would interrupt the audio.
    EXPECT_EQ (f.manager->fakeType (0).opens, opensBefore + 1);
    EXPECT_EQ (f.manager->getCurrentAudioDevice(), device);
    // The page was put on the desktop only for the popup; taking it off keeps it out of later
    // window counts.
    page.panel.removeFromDesktop();
}

// Nothing anywhere: the rows are there, empty, and one line says why.
TEST (AudioSettingsPage, WithNothingFoundOneLineSaysWhy)
{
    auto server = device ("system", { 48000.0 }, { 256 });
    server.present = false;
    auto card = device ("Card", { 48000.0 }, { 256 });
    card.present = false;
    FakeDeviceManager manager ({ { "JACK", { server } }, { "ALSA", { card } } });

    AudioPage page (manager);
    // The reasons of both types are joined into one sentence in the output section, not repeated
    // in the input section.
    EXPECT_EQ (describe (page.rows()),
               juce::StringArray ({ "Device Configuration: Device Type",
                                    "Audio Output: No JACK server is running and no ALSA device was found | Output Device",
                                    "Audio Input: Input Device" }));
    // With nothing to prefer, the first type in the list is the one shown.
    EXPECT_EQ (findRow<cmn::CallbackComboProperty> (page.rows(), "Device Type")->getComboBox().getText(), "JACK");
    for (const char* label : { "Output Device", "Input Device" })
    {
        auto* row = findRow<cmn::CallbackComboProperty> (page.rows(), label);
        EXPECT_EQ (row->getComboBox().getNumItems(), 0) << label;
        EXPECT_EQ (row->getComboBox().getTextWhenNoChoicesAvailable(), "None found") << label;
    }
    EXPECT_FALSE (testButtonEnabled (page));

    // A server started meanwhile is listed by the next page.
    manager.fakeType (0).offer (0).present = true;
    AudioPage next (manager);
    EXPECT_EQ (itemsOf (*findRow<cmn::CallbackComboProperty> (next.rows(), "Output Device")), juce::StringArray ({ "system" }));
    // The line now gives another reason: a device can be chosen, but none has been opened yet.
    EXPECT_EQ (describe (next.rows())[1], "Audio Output: No audio device is open | Output Device");
}
