#pragma once

#include "processor/PluginProcessor.h"

namespace cmn
{
/** The preset name's part of a preset load's undo step: the load's parameter changes are
    recorded through the parameter tree, which knows nothing of which preset is current, so this
    action carries the preset uid from before the load and the one the load set. Its undo puts
    the earlier uid back (with the parameters the step restores, the earlier preset shows again,
    its unsaved-changes mark computed from them), its redo the loaded one. The first perform,
    when the step is recorded, sets the uid the load has already set. [message thread] */
class PluginProcessor::PresetUidChange : public juce::UndoableAction
{
public:
    PresetUidChange (PluginProcessor& processor, juce::String uidBefore, juce::String uidAfter);
    ~PresetUidChange() override;

    bool perform() override;
    bool undo() override;

private:
    PluginProcessor& processor;
    const juce::String before, after;

    JUCE_DECLARE_NON_COPYABLE (PresetUidChange)
};
} // namespace cmn
