// The audio host in this process on a JACK server of the test's own: the settings page that is
// open while the server quits, and which of the application's JACK ports is its input 1.
#include "app/shell/StndlPluginHolder.h"
#include "editor/StandaloneAudioSettingsPanel.h"
#include "tests/app/jack/support/JackApp.h"
#include "tests/common/TestSupport.h"
#include "tests/editor/PropertiesPanelText.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace jacktest;

namespace
{
/** A server of its own, and the host on it with JACK as its only device type, opened with the
    server's own ports; inputChannels is the saved input bit mask as the device manager writes it
    ("11": capture_1 and capture_2). */
struct HostOnJack
{
    explicit HostOnJack (const juce::String& inputChannels)
        : serverName (DummyServer::uniqueName ("brimtor-host")),
          serverEnvironment ("JACK_DEFAULT_SERVER", serverName),
          noStart ("JACK_NO_START_SERVER", "1")
    {
        server = std::make_unique<DummyServer> (serverName, rateHz, periodFrames, home.getHome().getChildFile ("jackd.log"));
        if (! server->waitUntilReady (30000))
            return;

        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", "system");
        setup.setAttribute ("audioInputDeviceName", "system");
        setup.setAttribute ("audioDeviceInChans", inputChannels);
        properties.setValue ("audioSetup", setup.toString());

        cmn::StndlPluginHolder::DeviceTypeList types;
        types.emplace_back (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
        host = std::make_unique<cmn::StndlPluginHolder> (&properties, std::move (types));
    }

    bool isRunning() const { return host != nullptr && host->isDeviceRunning(); }

    testutil::ScopedFreshHome home;
    juce::String serverName;
    testutil::ScopedEnvironment serverEnvironment, noStart;
    std::unique_ptr<DummyServer> server;
    juce::PropertySet properties;
    std::unique_ptr<cmn::StndlPluginHolder> host;
};
} // namespace

// The server quits while the settings page is open: the page stops showing a rate and size (a
// JACK device without its server reads 0 for both) and ends as a page opened afresh shows it.
TEST (JackAudioHost, AnOpenSettingsPageShowsTheServerThatQuitAsAFreshPageDoes)
{
    if (! isJackdInstalled())
        GTEST_SKIP() << "jackd is not installed";

    HostOnJack f ("11");
    ASSERT_TRUE (f.isRunning()) << f.host->getAudioDeviceError();
    cmn::StandaloneAudioSettingsPanel page (f.host->deviceManager);
    page.setSize (690, 460);
    ASSERT_EQ (editortest::describe (*page.getPropertiesPanel())[0], "Device Configuration: Sample rate | Buffer size");

    f.server.reset(); // SIGTERM, by its process id
    const juce::StringArray gone { "Audio Output: No JACK server is running | Output Device", "Audio Input: Input Device" };
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return editortest::describe (*page.getPropertiesPanel()) == gone; }, 10000))
        << editortest::describe (*page.getPropertiesPanel()).joinIntoString ("\n");
    // Still so a while later, and as a new page shows it.
    testutil::runMessageLoopFor (1500);
    EXPECT_EQ (editortest::describe (*page.getPropertiesPanel()), gone);
    cmn::StandaloneAudioSettingsPanel fresh (f.host->deviceManager);
    EXPECT_EQ (editortest::describe (*fresh.getPropertiesPanel()), gone);
}

// Only capture_2 active: the application's port in_2 is connected to it and in_1 to nothing, and
// what arrives at in_2 is the application's input 1 (the one "Left" takes). Saved setups keep
// meaning the ports they name.
TEST (JackAudioHost, TheFirstConnectedPortIsInputOneWhateverItsNumber)
{
    if (! isJackdInstalled())
        GTEST_SKIP() << "jackd is not installed";

    HostOnJack f ("10");
    ASSERT_TRUE (f.isRunning()) << f.host->getAudioDeviceError();
    PlayerRecorder client (f.serverName, "brimtor-inputs", 1);
    ASSERT_TRUE (client.isOpen());
    EXPECT_TRUE (client.isConnected (appPort ("in_2"), "system:capture_2"));
    EXPECT_FALSE (client.isConnected (appPort ("in_1"), "system:capture_1"));
    EXPECT_EQ (f.host->deviceManager.getCurrentAudioDevice()->getActiveInputChannels().toString (2), "10");

    // What capture_2 would carry on a real interface: a steady 0.5.
    ASSERT_TRUE (client.connect (client.getPlayerPortName(), appPort ("in_2")));
    const std::vector<float> steady ((size_t) rateHz / 10, 0.5f);
    std::thread player ([&] { client.loop (steady, 3000); });
    const bool heard = testutil::runMessageLoopUntil ([&] { return f.host->peakLevels.input.getPeak (0) > 0.4f; }, 3000);
    const float second = f.host->peakLevels.input.getPeak (1);
    player.join();
    EXPECT_TRUE (heard) << "input 1 peak " << f.host->peakLevels.input.getPeak (0);
    EXPECT_EQ (second, 0.0f); // the device gives one input channel: there is no input 2

    // A change in the settings reconnects the ports as chosen there: the connection made by hand
    // is gone, and in_1 is input 1 again.
    auto setup = f.host->deviceManager.getAudioDeviceSetup();
    setup.inputChannels.setBit (0);
    setup.useDefaultInputChannels = false;
    ASSERT_EQ (f.host->deviceManager.setAudioDeviceSetup (setup, true), "");
    EXPECT_TRUE (client.isConnected (appPort ("in_1"), "system:capture_1"));
    EXPECT_TRUE (client.isConnected (appPort ("in_2"), "system:capture_2"));
    EXPECT_FALSE (client.isConnected (appPort ("in_2"), client.getPlayerPortName()));
}
