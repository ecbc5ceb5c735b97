// The audio host with fake device types: a device that goes away under the running host (an
// audio server that quits) is looked for again while none runs, and reopened once it returns.
#include "app/shell/StndlPluginHolder.h"
#include "editor/NoAudioDeviceNotice.h"
#include "editor/StandaloneAudioSettingsPanel.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/FakeAudioDevices.h"
#include "tests/editor/PropertiesPanelText.h"

#include <gtest/gtest.h>

namespace
{
using editortest::FakeDevice;
using editortest::FakeDeviceOffer;
using editortest::FakeDeviceType;

FakeDeviceOffer device (const char* name, bool present = true)
{
    FakeDeviceOffer offer;
    offer.name = name;
    offer.likeAServer = true;
    offer.present = present;
    return offer;
}

/** "Server" and "Card" as the host's only device types, with the saved setup given. */
struct HostOnTwoTypes
{
    HostOnTwoTypes (std::vector<FakeDeviceOffer> serverDevices, std::vector<FakeDeviceOffer> cardDevices,
                    const juce::String& savedSetup)
    {
        auto s = std::make_unique<FakeDeviceType> ("Server", std::move (serverDevices));
        auto c = std::make_unique<FakeDeviceType> ("Card", std::move (cardDevices));
        server = s.get();
        card = c.get();
        cmn::StndlPluginHolder::DeviceTypeList types;
        types.push_back (std::move (s));
        types.push_back (std::move (c));
        properties.setValue ("audioSetup", savedSetup);
        host = std::make_unique<cmn::StndlPluginHolder> (&properties, std::move (types));
    }

    juce::String running() const
    {
        auto* d = host->deviceManager.getCurrentAudioDevice();
        return d != nullptr && d->isOpen() && d->isPlaying() ? d->getTypeName() + "/" + d->getName() : juce::String ("none");
    }

    juce::PropertySet properties;
    FakeDeviceType* server = nullptr;
    FakeDeviceType* card = nullptr;
    std::unique_ptr<cmn::StndlPluginHolder> host;
};

juce::String serverSystemSetup()
{
    juce::XmlElement xml ("DEVICESETUP");
    xml.setAttribute ("deviceType", "Server");
    xml.setAttribute ("audioOutputDeviceName", "system");
    xml.setAttribute ("audioInputDeviceName", "system");
    return xml.toString();
}
} // namespace

TEST (AudioHostDeviceReturn, AServerThatQuitsIsLookedForAndReopenedWhenItReturns)
{
    HostOnTwoTypes f ({ device ("system") }, { device ("C1") }, serverSystemSetup());
    ASSERT_EQ (f.running(), "Server/system");
    EXPECT_FALSE (f.host->isLookingForDevice()); // nothing to look for while a device runs
    cmn::NoAudioDeviceNotice notice ([] {}); // the status bar's, on the published device manager
    EXPECT_FALSE (notice.isVisible());

    // The server quits: the device stops by itself; the manager still holds it.
    f.server->offer (0).present = false;
    dynamic_cast<FakeDevice*> (f.host->deviceManager.getCurrentAudioDevice())->vanish();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return f.host->isLookingForDevice(); }));
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return notice.isVisible(); }));

    // While it stays away, a look rescans its type, opens nothing and leaves the card alone (a
    // card taken over now would keep the server from starting on it again).
    const int serverOpens = f.server->opens, serverScans = f.server->scans, cardScans = f.card->scans;
    EXPECT_FALSE (f.host->lookForDeviceAgain());
    EXPECT_EQ (f.server->scans, serverScans + 1);
    EXPECT_EQ (f.server->opens, serverOpens);
    EXPECT_EQ (f.card->scans, cardScans);
    EXPECT_EQ (f.card->opens, 0);
    EXPECT_EQ (f.running(), "none");

    // It returns: the host opens it again by itself, about a second later, and stops looking.
    f.server->offer (0).present = true;
    testing::internal::CaptureStderr();
    const bool back = testutil::runMessageLoopUntil ([&] { return f.running() == "Server/system"; }, 3000);
    const auto said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE (back);
    EXPECT_NE (said.find ("is open now"), std::string::npos) << said;
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return ! f.host->isLookingForDevice(); }));
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return ! notice.isVisible(); }));
    EXPECT_EQ (f.card->opens, 0);
}

// The settings page is open when the server quits. The device stops before it reads closed, and
// when the page hears of it the server is still listed (it is on its way out); only the host's
// looks find it gone. The open page follows them and ends as a fresh page shows it.
TEST (AudioHostDeviceReturn, AnOpenSettingsPageFollowsAServerThatQuitsAsAFreshPageShowsIt)
{
    HostOnTwoTypes f ({ device ("system") }, { device ("C1") }, serverSystemSetup());
    ASSERT_EQ (f.running(), "Server/system");
    auto sources = cmn::AudioLevelSources { [] { return 0.0f; }, [] { return 0.0f; } };
    cmn::StandaloneAudioSettingsPanel page (f.host->deviceManager, sources);
    page.setSize (690, 460);
    ASSERT_EQ (editortest::describe (*page.getPropertiesPanel()),
               juce::StringArray ({ "Device Configuration: Device Type | Sample rate | Buffer size",
                                    "Audio Output: Output Device | Out 1 | Out 2", "Audio Input: Input Device | In 1 | In 2" }));

    auto* running = dynamic_cast<FakeDevice*> (f.host->deviceManager.getCurrentAudioDevice());
    running->loseServer();
    testutil::runMessageLoopFor (200); // page and host hear of the stop while it is still listed
    running->finishVanishing();
    f.server->offer (0).present = false;

    const juce::StringArray gone { "Device Configuration: Device Type", "Audio Output: No Server device was found | Output Device",
                                   "Audio Input: Input Device" };
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return editortest::describe (*page.getPropertiesPanel()) == gone; }, 5000))
        << editortest::describe (*page.getPropertiesPanel()).joinIntoString ("\n");
    cmn::StandaloneAudioSettingsPanel fresh (f.host->deviceManager, sources);
    EXPECT_EQ (editortest::describe (*fresh.getPropertiesPanel()), gone);
}

TEST (AudioHostDeviceReturn, WithNothingChosenTheFirstDeviceThatAppearsOpens)
{
    // Nothing anywhere at start (no server, no card) and nothing saved.
    testing::internal::CaptureStderr();
    HostOnTwoTypes f ({ device ("system", false) }, { device ("C1", false) }, {});
    testing::internal::GetCapturedStderr();
    ASSERT_EQ (f.running(), "none");
    EXPECT_TRUE (f.host->isLookingForDevice());
    EXPECT_FALSE (f.host->lookForDeviceAgain());

    // A server started after the application is found without a restart.
    f.server->offer (0).present = true;
    testing::internal::CaptureStderr();
    const bool found = testutil::runMessageLoopUntil ([&] { return f.running() == "Server/system"; }, 3000);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE (found);
    EXPECT_TRUE (f.host->getAudioDeviceError().isEmpty());
}

TEST (AudioHostDeviceReturn, ADeviceWithEveryChannelSwitchedOffIsNotLookedFor)
{
    HostOnTwoTypes f ({ device ("system") }, {}, serverSystemSetup());
    ASSERT_EQ (f.running(), "Server/system");

    auto setup = f.host->deviceManager.getAudioDeviceSetup();
    setup.inputChannels.clear();
    setup.outputChannels.clear();
    setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
    ASSERT_EQ (f.host->deviceManager.setAudioDeviceSetup (setup, true), "");
    testutil::runMessageLoopFor (50);

    // The manager keeps such a device closed; opening it every second would give the same.
    EXPECT_EQ (f.running(), "none");
    EXPECT_FALSE (f.host->isLookingForDevice());
}

// A listed device that will not open is not reopened on every look (each try makes the manager
// announce a change, which rebuilds an open settings page): again at once when the listing
// changes, else every tenth look.
TEST (AudioHostDeviceReturn, AListedDeviceThatWillNotOpenIsTriedAgainOnlyNowAndThen)
{
    auto refusing = device ("system");
    refusing.refusesToOpen = true;
    testing::internal::CaptureStderr();
    HostOnTwoTypes f ({ refusing, device ("other", false) }, {}, serverSystemSetup());
    testing::internal::GetCapturedStderr();
    ASSERT_EQ (f.running(), "none");

    int opens = f.server->opens;
    EXPECT_FALSE (f.host->lookForDeviceAgain());
    EXPECT_EQ (f.server->opens, opens + 1); // the first look tries
    opens = f.server->opens;
    for (int look = 1; look < cmn::StndlPluginHolder::looksBetweenUnchangedTries; ++look)
        f.host->lookForDeviceAgain();
    EXPECT_EQ (f.server->opens, opens);
    f.host->lookForDeviceAgain();
    EXPECT_EQ (f.server->opens, opens + 1);

    // The listing changes (another client on the server): tried at once.
    f.server->offer (1).present = true;
    f.host->lookForDeviceAgain();
    EXPECT_EQ (f.server->opens, opens + 2);
}

// A type picked while it lists nothing (a server the user is about to start) is what the host
// waits for: the card that ran before is not taken again meanwhile.
TEST (AudioHostDeviceReturn, ATypePickedWhileItListsNothingIsWaitedFor)
{
    juce::XmlElement card ("DEVICESETUP");
    card.setAttribute ("deviceType", "Card");
    card.setAttribute ("audioOutputDeviceName", "C1");
    card.setAttribute ("audioInputDeviceName", "C1");
    HostOnTwoTypes f ({ device ("system", false) }, { device ("C1") }, card.toString());
    ASSERT_EQ (f.running(), "Card/C1");

    f.host->deviceManager.setCurrentAudioDeviceType ("Server", true);
    ASSERT_EQ (f.running(), "none");
    const int cardOpens = f.card->opens;
    testutil::runMessageLoopFor (1500);
    EXPECT_FALSE (f.host->lookForDeviceAgain());
    EXPECT_EQ (f.card->opens, cardOpens);
    EXPECT_EQ (f.running(), "none");

    f.server->offer (0).present = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return f.running() == "Server/system"; }, 3000));
    testing::internal::GetCapturedStderr();
}
