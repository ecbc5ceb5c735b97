#include "presets/PluginPresetCombo.h"

namespace cmn
{
PluginPresetCombo::PluginPresetCombo (juce::Component* owner)
    : juce::ComboBox (juce::String()), ownerEditor (owner)
{
    setOpaque (false);
}

PluginPresetCombo::~PluginPresetCombo() = default;
} // namespace cmn
