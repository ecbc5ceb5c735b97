#pragma once

// A test editor with the application's look, the preset combo and the manager, and a fixture
// around it with user and factory presets in a fresh HOME; shared by the preset UI tests and
// their screenshot pages.
#include "controls/FullClientDialog.h"
#include "look/EditorLook.h"
#include "presets/PluginPresetCombo.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

namespace presettest
{
using cmn::FullClientDialog;
using Manager = cmn::PluginPresetManager;

/** An editor with the application's look holding the combo and owning the manager, which keeps
    its own save-changes question. */
struct UiEditor : juce::AudioProcessorEditor, cmn::PresetManagerOwner
{
    explicit UiEditor (TestProcessor& p) : juce::AudioProcessorEditor (p), look (*this), combo (this)
    {
        look.applyInitialTheme();
        addAndMakeVisible (combo);
        combo.setBounds (10, 10, 240, 32);
        manager = std::make_unique<Manager> (p, &combo);
        setSize (1000, 596);
    }
    ~UiEditor() override { manager.reset(); }

    void paint (juce::Graphics& g) override
    {
        // Theme ids: 30 panel background, 0 toolbar background.
        g.fillAll (findColour (30));
        g.setColour (findColour (0));
        g.fillRect (0, 0, getWidth(), 52);
    }

    Manager* getPresetManager() noexcept override { return manager.get(); }
    void rescanOwnedPresets() override
    {
        if (manager != nullptr)
            manager->rescanPresets();
    }

    cmn::EditorLook look;
    cmn::PluginPresetCombo combo;
    std::unique_ptr<Manager> manager;
};

inline juce::Array<FullClientDialog*> dialogsOf (juce::Component& editor)
{
    juce::Array<FullClientDialog*> found;
    for (auto* c : editor.getChildren())
        if (auto* d = dynamic_cast<FullClientDialog*> (c); d != nullptr && d->isVisible())
            found.add (d);
    return found;
}

template <typename Content>
Content* openContent (juce::Component& editor)
{
    for (auto* d : dialogsOf (editor))
        if (auto* c = dynamic_cast<Content*> (d->getContent()))
            return c;
    return nullptr;
}
struct UiFixture : ::testing::Test
{
    void SetUp() override
    {
        processor = std::make_unique<TestProcessor>();
        processor->installFactory = false;
        user = presetsFolder().getChildFile ("User");
        writePreset (*processor, user.getChildFile ("A.bt_preset"), uidFor ("A"), "A", true, 0.25f);
        writePreset (*processor, user.getChildFile ("B.bt_preset"), uidFor ("B"), "B", true, 0.75f);
        writePreset (*processor, presetsFolder().getChildFile ("Factory/F.bt_preset"), uidFor ("F"), "F", false, 0.5f);
        editor = std::make_unique<UiEditor> (*processor);
        settle();
    }
    void TearDown() override
    {
        editor.reset();
        processor.reset();
        testutil::runMessageLoopFor (20);
    }

    Manager& manager() { return *editor->manager; }
    int itemOf (const char* label)
    {
        Manager::PresetInfo info;
        return manager().findPresetByUid (uidFor (label), info) ? info.itemId : 0;
    }
    void settle() { testutil::runMessageLoopFor (40); }

    /** Loads a preset, then changes "amp_gain" so it has unsaved changes. */
    void loadAndChange (const char* label, float gain = 0.9f)
    {
        manager().selectPreset (itemOf (label));
        ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return processor->currentPresetUid == uidFor (label); }));
        processor->set ("amp_gain", gain);
        settle();
        ASSERT_TRUE (editor->combo.hasChangesMark);
    }

    Manager::AskUserAboutSaveChanges* askToSelect (const char* label)
    {
        manager().selectPreset (itemOf (label));
        return openContent<Manager::AskUserAboutSaveChanges> (*editor);
    }

    bool waitForNoDialogs()
    {
        return testutil::runMessageLoopUntil ([&] { return dialogsOf (*editor).isEmpty(); });
    }

    testutil::ScopedFreshHome home;
    juce::File user;
    std::unique_ptr<TestProcessor> processor;
    std::unique_ptr<UiEditor> editor;
};
} // namespace presettest
