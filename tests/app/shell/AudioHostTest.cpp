/*
 * Builds the standalone host on in-memory property sets and checks what it takes from them at
 * construction and what it has written back once destroyed. The processor state travels under
 * filterState and the device setup under audioSetup. Tests of saving therefore keep the host in an
 * inner scope and read the properties after it closes, so the set must outlive the host. The two
 * helpers follow one probe parameter from host to host.
 */
#include "app/services/AppAdapter.h"
#include "app/shell/ProcessorFactory.h"
#include "app/shell/StateBase64.h"
#include "app/shell/StndlPluginHolder.h"
#include "tests/app/shell/ShellTestSupport.h"

#include <gtest/gtest.h>

namespace
{
float probeValue (cmn::StndlPluginHolder& host)
{
    // getValue is normalised to 0..1 and is converted back to the parameter's own range. A missing
    // parameter gives -1000 instead of a null dereference.
    auto* p = shelltest::findParameter (*host.processor, shelltest::probeParameterId);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : -1000.0f;
}

void setProbeValue (cmn::StndlPluginHolder& host, float valueDb)
{
    auto* p = shelltest::findParameter (*host.processor, shelltest::probeParameterId);
    ASSERT_NE (p, nullptr);
    p->setValueNotifyingHost (p->convertTo0to1 (valueDb));
}
} // namespace

TEST (AudioHost, StoresStateAsBase64OfTheBinaryXmlAndTheDeviceSetup)
{
    juce::PropertySet properties;
    {
        cmn::StndlPluginHolder host (&properties);
        EXPECT_EQ (cmn::IAppAdapter::getInstance()->wrapperType.load(), cmn::IAppAdapter::wrapperTypeStandalone);
        EXPECT_EQ (host.processor->getBus (true, 0)->getName(), juce::String ("Stereo In"));
        EXPECT_EQ (host.processor->getBus (false, 0)->getName(), juce::String ("Stereo Out"));
    }

    EXPECT_TRUE (properties.containsKey ("audioSetup"));
    ASSERT_TRUE (properties.containsKey ("filterState"));

    const auto text = properties.getValue ("filterState");
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    const auto state = cmn::stateBase64::decode (text);
    // JUCE's binary form puts a four-byte mark and a four-byte length before the XML, so eight
    // bytes or fewer could hold no state.
    ASSERT_GT (state.getSize(), 8u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (state.getData()), 4), juce::String ("VC2!"));

    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("state"));
}

TEST (AudioHost, RestoresTheProcessorStateOnTheNextStart)
{
    juce::PropertySet properties;
    {
        // This host must be gone before the next one is built: the changed value is sure to be in
        // the properties only after its destruction.
        cmn::StndlPluginHolder host (&properties);
        setProbeValue (host, 6.5f);
    }

    cmn::StndlPluginHolder host (&properties);
    // The value passes through the 0..1 range and back, hence the tolerance.
    EXPECT_NEAR (probeValue (host), 6.5f, 0.05f);
}

TEST (AudioHost, DamagedOrForeignStateLeavesTheDefaults)
{
    float defaultValue = 0.0f;
    {
        // The default is read from a host with nothing stored, so the test holds no number that a
        // changed default would break.
        juce::PropertySet none;
        cmn::StndlPluginHolder host (&none);
        defaultValue = probeValue (host);
    }

    const char* damaged[] { "AAAA!", "not base64 at all", "////", "VkMyIQ==", "" };

    for (auto* text : damaged)
    {
        SCOPED_TRACE (text);
        juce::PropertySet properties;
        properties.setValue ("filterState", text);
        cmn::StndlPluginHolder host (&properties);
        EXPECT_FLOAT_EQ (probeValue (host), defaultValue);
    }
}

TEST (AudioHost, AcceptsTheDeviceSetupTagInAnyCase)
{
    struct Case { const char* xml; bool accepted; };
    const Case cases[] {
        { "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Probe Out\"/>", true },
        { "<devicesetup deviceType=\"ALSA\" audioOutputDeviceName=\"Probe Out\"/>", true },
        { "<OTHERSETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Probe Out\"/>", false },
        { "<DEVICESETUP unclosed", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        juce::PropertySet properties;
        properties.setValue ("audioSetup", c.xml);
        {
            cmn::StndlPluginHolder host (&properties);
            EXPECT_EQ (host.createAudioSetupText().contains ("Probe Out"), c.accepted);
        }

        // The properties are read again after the host has gone: a rejected setup must not survive
        // there either.
        const auto stored = properties.getValue ("audioSetup");
        EXPECT_EQ (stored.contains ("Probe Out"), c.accepted);
        if (c.accepted)
        {
            // The tag is written back in capitals, so an accepted <devicesetup returns as
            // <DEVICESETUP.
            EXPECT_TRUE (stored.contains ("<DEVICESETUP"));
        }
    }
}

TEST (AudioHost, PublishesItsDeviceManagerOnlyWhileItLives)
{
    // Taken before the host exists and held past its end, so both pointers can be checked for null
    // afterwards.
    auto adapter = cmn::IAppAdapter::getInstance();
    {
        cmn::StndlPluginHolder host (nullptr);
        EXPECT_EQ (adapter->standaloneDeviceManager, &host.deviceManager);
        EXPECT_EQ (adapter->standaloneDeviceLevels, &host.peakLevels);
        EXPECT_NE (host.processor, nullptr);
    }
    EXPECT_EQ (adapter->standaloneDeviceManager, nullptr);
    EXPECT_EQ (adapter->standaloneDeviceLevels, nullptr);
}

TEST (AudioHost, WithoutADeviceTheErrorIsKept)
{
    cmn::StndlPluginHolder host (nullptr);
    // Holds on machines with and without audio: either a device is current and the error is empty,
    // or there is none and the error has text.
    EXPECT_EQ (host.deviceManager.getCurrentAudioDevice() == nullptr, host.getAudioDeviceError().isNotEmpty());
}

TEST (AudioHost, OffersJackBesideAlsa)
{
    cmn::StndlPluginHolder host (nullptr);
    juce::StringArray types;
    // Only the type names are compared, so no device has to open.
    for (auto* type : host.deviceManager.getAvailableDeviceTypes())
        types.add (type->getTypeName());
    EXPECT_TRUE (types.contains ("ALSA")) << types.joinIntoString (", ");
    EXPECT_TRUE (types.contains ("JACK")) << types.joinIntoString (", ");
}
