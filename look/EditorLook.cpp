/*
 * Keeps the editor's look in step with the theme and font settings. An EditorLook installs the
 * shared look as the default, then applyInitialTheme() forces the first theme and startListening()
 * lets later changes of "theme_name" arrive in settingChanged(). Both paths end in
 * applyThemeToEditor(), which needs the default look in place because applyDefaultFont() works on
 * that one.
 */
#include "look/EditorLook.h"

#include "look/Themes.h"
#include "look/themes/ThemeColours.h"

namespace cmn
{
namespace
{
void ensureLoaded (SettingsFile& settings)
{
    if (! settings.isLoaded())
        settings.load();
}
} // namespace

juce::String checkThemeNameSetting (SettingsFile& settings)
{
    ensureLoaded (settings);
    const auto requested = settings.tree["theme_name"].toString();
    if (findThemeTree (settings, requested).isValid())
        return requested;

    const auto fallback = resolveThemeName (settings, requested);
    settings.tree.setProperty ("theme_name", fallback, nullptr);
    settings.save();
    return fallback;
}

bool applyThemeToEditor (juce::Component& editor, juce::LookAndFeel& look, juce::String& name, bool force)
{
    auto settings = SettingsFile::getInstance();
    const auto current = findThemeTree (*settings, currentThemeName());
    auto wanted = findThemeTree (*settings, name);
    if (! wanted.isValid())
    {
        name = resolveThemeName (*settings, name);
        wanted = findThemeTree (*settings, name);
    }

    // For juce::ValueTree, == means the same underlying node, and two invalid trees compare equal,
    // hence the isValid() tests. isEquivalentTo() also catches a separate copy with the same
    // content.
    if (! force && ((current.isValid() && wanted == current) || (wanted.isValid() && wanted.isEquivalentTo (current))))
        return false;

    applyThemeTree (look, wanted);

    ensureLoaded (*settings);
    applyDefaultFont (settings->tree["default_font"].toString());
    editor.sendLookAndFeelChange();
    return true;
}

EditorLook::EditorLook (juce::Component& editorToLookAfter)
    : editor (editorToLookAfter),
      settings (SettingsFile::getInstance()),
      look (getSharedLook())
{
    juce::LookAndFeel::setDefaultLookAndFeel (look.get());
}

EditorLook::~EditorLook()
{
    if (listening)
    {
        const juce::ScopedLock lock (settings->listenerLock);
        settings->removeListener (this);
    }

    // Done while the share is still held, so look still points at a live object to compare with.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == look.get())
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    releaseSharedLook (look);
}

void EditorLook::applyInitialTheme()
{
    auto name = checkThemeNameSetting (*settings);
    applyTheme (name, true);
}

void EditorLook::startListening()
{
    // The flag keeps a second call from registering twice and tells the destructor whether there
    // is anything to remove.
    if (! listening)
    {
        settings->addListener (this);
        listening = true;
    }
}

bool EditorLook::applyTheme (juce::String& name, bool force)
{
    return applyThemeToEditor (editor, *look, name, force);
}

void EditorLook::settingChanged (const juce::Identifier& name, const juce::var& value)
{
    if (name.toString() == "theme_name")
    {
        // A local copy: a fallback name written into it is dropped and does not reach the setting.
        auto themeName = value.toString();
        applyTheme (themeName, false);
    }
}
} // namespace cmn
