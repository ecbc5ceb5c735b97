// The audio host with fake device types: a saved device that cannot be opened gives way to its
// type's default devices, then to another type's, and the saved setup outlives such runs.
#include "app/shell/StndlPluginHolder.h"
#include "tests/editor/FakeAudioDevices.h"

#include <gtest/gtest.h>

namespace
{
using editortest::FakeDeviceOffer;
using editortest::FakeDeviceType;

FakeDeviceOffer device (const char* name, bool refuses = false)
{
    FakeDeviceOffer offer;
    offer.name = name;
    offer.refusesToOpen = refuses;
    return offer;
}

/** Two device types, "Server" (like an audio server) and "Card", as the host's only types. */
struct TwoTypes
{
    TwoTypes (std::vector<FakeDeviceOffer> serverDevices, std::vector<FakeDeviceOffer> cardDevices)
    {
        auto s = std::make_unique<FakeDeviceType> ("Server", std::move (serverDevices));
        auto c = std::make_unique<FakeDeviceType> ("Card", std::move (cardDevices));
        server = s.get();
        card = c.get();
        types.push_back (std::move (s));
        types.push_back (std::move (c));
    }

    cmn::StndlPluginHolder::DeviceTypeList types;
    FakeDeviceType* server = nullptr;
    FakeDeviceType* card = nullptr;
};

juce::String setupNaming (const char* type, const char* output, const char* input)
{
    juce::XmlElement xml ("DEVICESETUP");
    xml.setAttribute ("deviceType", type);
    xml.setAttribute ("audioOutputDeviceName", output);
    xml.setAttribute ("audioInputDeviceName", input);
    return xml.toString();
}

juce::String runningDeviceName (cmn::StndlPluginHolder& host)
{
    auto* d = host.deviceManager.getCurrentAudioDevice();
    return d != nullptr && d->isOpen() ? d->getTypeName() + "/" + d->getName() : juce::String ("none");
}
} // namespace

TEST (AudioHostFallback, ASavedDeviceThatCannotBeOpenedFallsBackAndStaysSaved)
{
    struct Case
    {
        const char* what;
        std::vector<FakeDeviceOffer> serverDevices, cardDevices;
        bool serverFails;
        juce::String saved;
        const char* expectedRunning;
        const char* expectedType;
    };
    const Case cases[] {
        { "gone from its type: the type's default", { device ("S1"), device ("S2") }, { device ("C1") }, false,
          setupNaming ("Server", "Gone", "Gone"), "Server/S1", "Server" },
        { "listed but refusing: the type's default", { device ("S1"), device ("S2", true) }, { device ("C1") }, false,
          setupNaming ("Server", "S2", "S2"), "Server/S1", "Server" },
        { "the whole type fails: the other type", { device ("S1") }, { device ("C1") }, true,
          setupNaming ("Server", "S1", "S1"), "Card/C1", "Card" },
        { "the type lists nothing (server down): the other type", {}, { device ("C1") }, false,
          setupNaming ("Server", "system", "system"), "Card/C1", "Card" },
        { "nothing opens anywhere: the saved type stays chosen", { device ("S1") }, { device ("C1", true) }, true,
          setupNaming ("Server", "S1", "S1"), "none", "Server" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TwoTypes types (c.serverDevices, c.cardDevices);
        types.server->failOpen = c.serverFails;

        juce::PropertySet properties;
        properties.setValue ("audioSetup", c.saved);
        {
            cmn::StndlPluginHolder host (&properties, std::move (types.types));
            EXPECT_EQ (runningDeviceName (host), c.expectedRunning);
            EXPECT_EQ (host.deviceManager.getCurrentAudioDeviceType(), c.expectedType);
            EXPECT_EQ (host.getAudioDeviceError().isEmpty(), juce::String (c.expectedRunning) != "none");
        }

        // The stand-in was never the user's choice: the saved device is tried first next time.
        const auto stored = juce::parseXML (properties.getValue ("audioSetup"));
        ASSERT_NE (stored, nullptr);
        const auto original = juce::parseXML (c.saved);
        EXPECT_TRUE (stored->isEquivalentTo (original.get(), false)) << properties.getValue ("audioSetup");
    }
}

// A setup saved without device names (a type chosen while it listed none) is no reason to run
// silent: the type's default devices open.
TEST (AudioHostFallback, ASavedSetupWithoutDeviceNamesOpensTheTypesDefaults)
{
    TwoTypes types ({ device ("S1") }, { device ("C1") });
    juce::PropertySet properties;
    properties.setValue ("audioSetup", setupNaming ("Server", "", ""));

    cmn::StndlPluginHolder host (&properties, std::move (types.types));
    EXPECT_EQ (runningDeviceName (host), "Server/S1");
}

TEST (AudioHostFallback, ASetupNamingNoDeviceNeverReplacesOneThatDoes)
{
    // The server comes up empty during the run and the user picks it anyway: the device manager
    // then reports a setup without devices, which must not overwrite the saved card.
    TwoTypes types ({}, { device ("C1"), device ("C2") });
    juce::PropertySet properties;
    const auto saved = setupNaming ("Card", "C2", "C2");
    properties.setValue ("audioSetup", saved);
    {
        cmn::StndlPluginHolder host (&properties, std::move (types.types));
        ASSERT_EQ (runningDeviceName (host), "Card/C2");
        host.deviceManager.setCurrentAudioDeviceType ("Server", true);
        ASSERT_EQ (runningDeviceName (host), "none");
        EXPECT_FALSE (cmn::StndlPluginHolder::namesADevice (host.createAudioSetupText()));
    }
    EXPECT_TRUE (properties.getValue ("audioSetup").contains ("C2"));

    // A device the user does open is stored as usual.
    TwoTypes again ({}, { device ("C1"), device ("C2") });
    {
        cmn::StndlPluginHolder host (&properties, std::move (again.types));
        auto setup = host.deviceManager.getAudioDeviceSetup();
        setup.outputDeviceName = setup.inputDeviceName = "C1";
        ASSERT_EQ (host.deviceManager.setAudioDeviceSetup (setup, true), "");
    }
    const auto stored = juce::parseXML (properties.getValue ("audioSetup"));
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), "C1");
}

TEST (AudioHostFallback, NamesADeviceReadsTheSetupText)
{
    const struct { juce::String text; bool names; } cases[] {
        { setupNaming ("JACK", "system", ""), true },
        { setupNaming ("JACK", "", "system"), true },
        { "<DEVICESETUP deviceType=\"ALSA\" audioDeviceName=\"hw:0\"/>", true },
        { setupNaming ("JACK", "", ""), false },
        { setupNaming ("JACK", "  ", ""), false },
        { "<OTHER audioOutputDeviceName=\"x\"/>", false },
        { "", false },
        { "<DEVICESETUP unclosed", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cmn::StndlPluginHolder::namesADevice (c.text), c.names) << c.text;
}
