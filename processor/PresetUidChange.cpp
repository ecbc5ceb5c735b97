/*
 * Switches the processor's current preset uid between two values fixed at construction. Both
 * directions only assign and report success, so repeating one changes nothing more.
 */
#include "processor/PresetUidChange.h"

namespace cmn
{
PluginProcessor::PresetUidChange::PresetUidChange (PluginProcessor& p, juce::String uidBefore, juce::String uidAfter)
    : processor (p), before (std::move (uidBefore)), after (std::move (uidAfter))
{
}

PluginProcessor::PresetUidChange::~PresetUidChange() = default;

bool PluginProcessor::PresetUidChange::perform()
{
    processor.currentPresetUid = after;
    return true;
}

bool PluginProcessor::PresetUidChange::undo()
{
    processor.currentPresetUid = before;
    return true;
}
} // namespace cmn
