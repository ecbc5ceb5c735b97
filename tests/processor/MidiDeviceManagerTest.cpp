/*
 * Checks which MIDI port records the manager takes from the shared settings tree, what the tree
 * holds once a manager is gone, and how collectors are made and looked up. Most tests build a
 * Manager in an inner scope and check the tree after it closes. The tree outlives each test, so
 * the port tests first remove any lists left in it.
 */
#include <gtest/gtest.h>

#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "processor/MidiDeviceManager.h"
#include "tests/common/TestSupport.h"

namespace
{
using Manager = cmn::MidiDeviceManager;

// The settings file lives while someone holds it; the processor holds it in the application.
juce::ValueTree settingsTree()
{
    // The static pointer keeps the settings alive between tests, so they load once at most here. A
    // ValueTree is a handle to shared data: edits through the returned copy change the settings
    // themselves.
    static auto settings = cmn::SettingsFile::getInstance();
    if (! settings->isLoaded())
        settings->load();
    return settings->tree;
}

juce::ValueTree portList (const char* type, std::initializer_list<std::pair<const char*, int>> ports)
{
    juce::ValueTree list (type);
    for (const auto& [name, port] : ports)
    {
        juce::ValueTree p ("MidiPort");
        p.setProperty ("Name", name, nullptr);
        p.setProperty ("Port", port, nullptr);
        list.appendChild (p, nullptr);
    }
    return list;
}
} // namespace

TEST (MidiDeviceManager, PortListsAreReadAndWrittenBack)
{
    auto tree = settingsTree();
    tree.removeChild (tree.getChildWithName ("EnabledMidiInputPorts"), nullptr);
    tree.removeChild (tree.getChildWithName ("EnabledMidiOutputPorts"), nullptr);
    // Two of the four entries are there to be dropped, leaving Keys and Pads in list order. Port 0
    // is a valid number, not a missing one.
    tree.appendChild (portList ("EnabledMidiInputPorts", { { "Keys", 0 }, { "Pads", 2 }, { "Own", -1 }, { "", 3 } }), nullptr);
    // The empty element is needed: a list is written back only where its element already exists.
    tree.appendChild (portList ("EnabledMidiOutputPorts", {}), nullptr);

    {
        Manager m;
        // The manager's own numbers and nameless entries are not ports to keep.
        const auto inputs = m.getEnabledPorts (Manager::Direction::input);
        ASSERT_EQ (inputs.size(), 2);
        EXPECT_TRUE (inputs[0] == (Manager::PortRecord { "Keys", 0 }));
        EXPECT_TRUE (inputs[1] == (Manager::PortRecord { "Pads", 2 }));
        EXPECT_TRUE (m.getEnabledPorts (Manager::Direction::output).isEmpty());

        // Simulate another run's lists being changed in the settings: the manager's own win.
        tree.getChildWithName ("EnabledMidiInputPorts").removeAllChildren (nullptr);
        // Only the outputs are set here, while the input element is now empty. Two inputs found
        // afterwards must come from the list the manager read when it started.
        m.setEnabledPorts (Manager::Direction::output, juce::Array<Manager::PortRecord> (Manager::PortRecord { "Synth", 1 }));
    }

    const auto inputs = tree.getChildWithName ("EnabledMidiInputPorts");
    ASSERT_EQ (inputs.getNumChildren(), 2);
    EXPECT_EQ (inputs.getChild (0).getProperty ("Name").toString(), juce::String ("Keys"));
    EXPECT_EQ ((int) inputs.getChild (1).getProperty ("Port"), 2);
    const auto outputs = tree.getChildWithName ("EnabledMidiOutputPorts");
    ASSERT_EQ (outputs.getNumChildren(), 1);
    EXPECT_EQ (outputs.getChild (0).getProperty ("Name").toString(), juce::String ("Synth"));

    // A restart reads them back.
    Manager again;
    EXPECT_EQ (again.getEnabledPorts (Manager::Direction::output).size(), 1);
    EXPECT_EQ (again.getEnabledPorts (Manager::Direction::input).size(), 2);
}

TEST (MidiDeviceManager, NothingIsCreatedWithoutTheListElements)
{
    auto tree = settingsTree();
    tree.removeChild (tree.getChildWithName ("EnabledMidiInputPorts"), nullptr);
    tree.removeChild (tree.getChildWithName ("EnabledMidiOutputPorts"), nullptr);
    {
        Manager m;
        m.setEnabledPorts (Manager::Direction::input, juce::Array<Manager::PortRecord> (Manager::PortRecord { "Keys", 0 }));
    }
    // Neither setting a list nor destroying the manager adds a missing element.
    EXPECT_FALSE (tree.getChildWithName ("EnabledMidiInputPorts").isValid());
    EXPECT_FALSE (tree.getChildWithName ("EnabledMidiOutputPorts").isValid());
}

TEST (MidiDeviceManager, SettingsFileWithPortListsStaysValid)
{
    const auto text = "<GlobalSettings><RecentPaths/><EnabledMidiOutputPorts/><Colours/>"
                      "<EnabledMidiInputPorts><MidiPort Name=\"Keys\" Port=\"0\"/></EnabledMidiInputPorts>"
                      "<ActiveThemes/></GlobalSettings>";
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    // The names passed leave out both port elements, which must not make the file invalid.
    EXPECT_TRUE (cmn::SettingsFile::isValidSettingsXml (xml.get(), { "RecentPaths", "Colours", "ActiveThemes" }));
}

TEST (MidiDeviceManager, StandaloneCreationWithoutAMidiServiceAndCollectors)
{
    auto adapter = cmn::IAppAdapter::getInstance();
    // The adapter is shared, so its old type is restored after the inner scope has destroyed the
    // manager.
    const int previous = adapter->wrapperType.load();
    adapter->wrapperType = cmn::IAppAdapter::wrapperTypeStandalone;
    {
        // Without an ALSA sequencer the virtual ports are refused; with one they exist. Either
        // way construction, refresh and destruction work.
        Manager m;
        m.refreshAvailableDevices();
        EXPECT_EQ (m.hasVirtualInput(), m.hasVirtualOutput());
        (void) m.getAvailableInputs();

        // A lookup alone creates nothing; only makeCollector does.
        EXPECT_EQ (m.tryGetCollector (0), nullptr);
        m.setSampleRate (48000.0);
        auto& c = m.makeCollector (0);
        EXPECT_EQ (&c, m.tryGetCollector (0));
        EXPECT_EQ (m.getNumCollectors(), 1);
        EXPECT_DOUBLE_EQ (m.getSampleRate(), 48000.0);

        // A message from an input the manager does not own reaches no collector.
        m.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        EXPECT_EQ (m.getNumCollectors(), 1);
    }
    adapter->wrapperType = previous;
}
