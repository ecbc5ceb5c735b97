#pragma once

namespace cmn
{
class PluginPresetManager;

/** An editor that owns a preset manager. The processor cannot see the preset code, so it reaches
    an open editor's manager through this interface (the rescan after it made the presets folder);
    the preset manager finds its editor among the combo's parents the same way. */
class PresetManagerOwner
{
public:
    virtual ~PresetManagerOwner() = default;

    /** The editor's preset manager, or null while it has none. */
    virtual PluginPresetManager* getPresetManager() noexcept = 0;

    /** Rescans the owned preset manager; does nothing without one. [message thread] */
    virtual void rescanOwnedPresets() = 0;
};
} // namespace cmn
