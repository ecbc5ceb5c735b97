#pragma once

#include "processor/PluginProcessor.h"

namespace cmn
{
/** Switches between the two A/B slots, undoably. Made when the switch is asked for: it records
    the active slot, a copy of the other slot and a snapshot ("ab_state") of the current
    parameters and preset uid. perform() stores the snapshot into the slot being left and applies
    the other copy; undo() fills the left slot with the other copy and applies the snapshot, after
    which the active slot follows the parameters again. Both broadcast "ABSC".
    [message thread] */
class PluginProcessor::SwitchABStatesAction : public juce::UndoableAction
{
public:
    explicit SwitchABStatesAction (PluginProcessor& processor);
    ~SwitchABStatesAction() override;

    bool perform() override;
    bool undo() override;

private:
    PluginProcessor& processor;
    const bool startingFlag;
    juce::XmlElement* const leftSlot;
    const juce::XmlElement otherCopy;
    juce::XmlElement snapshot { "ab_state" };

    JUCE_DECLARE_NON_COPYABLE (SwitchABStatesAction)
};

/** Copies the active slot over the other one, undoably. Construction stores the current
    parameters into the active slot and takes its copy and the target's old content. Neither
    perform() nor undo() changes a parameter, the active-slot flag or the preset uid.
    [message thread] */
class PluginProcessor::CopyABStatesAction : public juce::UndoableAction
{
public:
    explicit CopyABStatesAction (PluginProcessor& processor);
    ~CopyABStatesAction() override;

    bool perform() override;
    bool undo() override;

private:
    PluginProcessor& processor;
    juce::XmlElement* const target;
    juce::XmlElement newContent { "ab_state" };
    const juce::XmlElement oldContent;

    JUCE_DECLARE_NON_COPYABLE (CopyABStatesAction)
};
} // namespace cmn
