#pragma once

#include "app/services/SettingsFile.h"
#include "look/VnLook.h"

#include <memory>

namespace cmn
{
/** The editor's step before it applies its first theme: reads "theme_name" (loading the settings
    first if needed); when no theme of that name exists, writes the fallback name there (the
    first active theme, or "Default" when that is gone too) and saves the settings file at once.
    Returns the name to apply. [message thread] */
juce::String checkThemeNameSetting (SettingsFile& settings);

/** The editor's theme application: finds the named theme (a name without a theme is replaced,
    in name, by the first active theme, or by "Default" when that is missing as well); unless
    force is set, stops when that theme is the one in force already (same or equivalent tree);
    otherwise applies it to look, applies the "default_font" setting and sends a look change
    down editor's component tree. Returns true when it applied. [message thread] */
bool applyThemeToEditor (juce::Component& editor, juce::LookAndFeel& look, juce::String& name, bool force);

/** The editor's share of the look, for an editor to declare before its child components (so it
    is built first and goes last):

    - constructor: takes a share of the shared look and makes it the framework's default look
      (before any theme or font is applied);
    - applyInitialTheme(): the "theme_name" check (and save) and the forced application; call it
      from the editor's constructor body, once its components exist;
    - startListening(): registers for settings changes ("theme_name" applies the new theme, not
      forced); call it last in the editor's constructor;
    - destructor: stops listening, resets the framework's default look when it is still this
      look, then drops the share.

    [message thread] */
class EditorLook : private SettingsFile::Listener
{
public:
    explicit EditorLook (juce::Component& editor);
    ~EditorLook() override;

    void applyInitialTheme();
    void startListening();

    /** applyThemeToEditor with this editor and look. */
    bool applyTheme (juce::String& name, bool force);

    VnLook& getLook() const noexcept { return *look; }

private:
    void settingChanged (const juce::Identifier& name, const juce::var& value) override;

    juce::Component& editor;
    std::shared_ptr<SettingsFile> settings;
    std::shared_ptr<VnLook> look;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE (EditorLook)
};
} // namespace cmn
