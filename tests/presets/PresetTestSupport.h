#pragma once

#include "app/services/ProgramFiles.h"
#include "presets/PluginPresetManager.h"
#include "presets/PresetFiles.h"
#include "presets/PresetXmlReader.h"
#include "processor/FactoryPresets.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetManagerOwner.h"
#include "tests/common/TestSupport.h"

#include <map>
#include <memory>
#include <vector>

namespace presettest
{
/** A processor base without amp models; its factory presets are the real embedded files (or
    none, to keep a fixture small). */
struct TestProcessor : cmn::PluginProcessor
{
    void prepareProcessing (int, double) override {}
    void releaseProcessing() override {}
    void processAudio (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void installFactoryPresets (const juce::File& folder) override
    {
        ++installCalls;
        if (! installFactory)
            return;

        // The real installer; it never replaces a file, so the files that are there after it and
        // were not before are the ones it wrote.
        const auto factory = folder.getChildFile ("Factory");
        const auto before = factory.getNumberOfChildFiles (juce::File::findFiles, "*.bt_preset");
        (void) cmn::installFactoryPresetFiles (folder);
        factoryWrites += factory.getNumberOfChildFiles (juce::File::findFiles, "*.bt_preset") - before;
    }
    juce::AudioProcessorEditor* createEditor() override;

    void set (const char* id, float normalised)
    {
        getParameterTree().getParameter (id)->setValueNotifyingHost (normalised);
    }
    float get (const char* id) { return getParameterTree().getParameter (id)->getValue(); }

    bool installFactory = true;
    int installCalls = 0;
    int factoryWrites = 0;
};

/** The editor side the manager relies on: it holds the combo and owns the manager. */
struct TestEditor : juce::AudioProcessorEditor, cmn::PresetManagerOwner
{
    explicit TestEditor (TestProcessor& p) : juce::AudioProcessorEditor (p), combo (this)
    {
        addAndMakeVisible (combo);
        manager = std::make_unique<cmn::PluginPresetManager> (p, &combo);
        manager->askAboutChanges = [this] (int target, bool saveAsNew) { asked.push_back ({ target, saveAsNew }); };
        setSize (400, 300);
    }
    ~TestEditor() override { manager.reset(); }

    cmn::PluginPresetManager* getPresetManager() noexcept override { return manager.get(); }
    void rescanOwnedPresets() override
    {
        ++rescans;
        if (manager != nullptr)
            manager->rescanPresets();
    }

    cmn::PluginPresetCombo combo;
    std::unique_ptr<cmn::PluginPresetManager> manager;
    std::vector<std::pair<int, bool>> asked;
    int rescans = 0;
};

inline juce::AudioProcessorEditor* TestProcessor::createEditor() { return new TestEditor (*this); }

/** Counts the change messages a broadcaster sends. */
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

inline juce::File presetsFolder() { return cmn::getPresetsFolder(); }

/** Writes a preset file by hand (uid and name may be empty: then the attribute is left out),
    every parameter at the processor's default except "amp_gain". */
inline void writePreset (cmn::PluginProcessor& processor, const juce::File& file, const juce::String& uid,
                         const juce::String& name, bool isUser = true, float gain = 0.25f)
{
    juce::XmlElement e (processor.getDefaultPreset());
    e.setTagName (cmn::presetRootTag());
    e.setAttribute ("amp_gain", gain);
    e.removeAttribute ("uid");
    if (uid.isNotEmpty())
        e.setAttribute ("uid", uid);
    if (name.isNotEmpty())
        e.setAttribute ("preset_name", name);
    e.setAttribute ("is_user", isUser ? "1" : "0");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (e.toString());
}

/** A made uid for a short label, so fixtures read well. */
inline juce::String uidFor (const juce::String& label) { return cmn::makePresetUid ("fixture:" + label); }

/** The combo's item list as text: "#Heading", "-" for a separator, else the item's name. */
inline juce::StringArray comboListing (const juce::ComboBox& combo)
{
    juce::StringArray out;
    juce::PopupMenu::MenuItemIterator it (*combo.getRootMenu(), false);
    while (it.next())
    {
        const auto& item = it.getItem();
        out.add (item.isSectionHeader ? "#" + item.text : item.isSeparator ? juce::String ("-") : item.text);
    }
    return out;
}

/** A menu as text: items by name, "-" for separators, "[toolbar]" for a custom row, sub-menus as
    "Name{...}". */
inline juce::String menuListing (const juce::PopupMenu& menu)
{
    juce::StringArray parts;
    juce::PopupMenu::MenuItemIterator it (menu, false);
    while (it.next())
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            parts.add ("-");
        else if (item.customComponent != nullptr)
            parts.add ("[toolbar]");
        else if (item.subMenu != nullptr)
            parts.add (item.text + "{" + menuListing (*item.subMenu) + "}");
        else
            parts.add (item.text);
    }
    return parts.joinIntoString (",");
}

/** The tags of one tree level, in order. */
inline juce::StringArray tagsOf (const juce::XmlElement& parent)
{
    juce::StringArray tags;
    for (auto* c : parent.getChildIterator())
        tags.add (c->getTagName());
    return tags;
}

/** Every file below folder with its bytes, to show that an operation wrote nothing. */
inline std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        files[f.getFullPathName()] = bytes;
    }
    return files;
}
} // namespace presettest
