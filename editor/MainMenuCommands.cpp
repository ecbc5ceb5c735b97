// The main menu's four commands. A row's action runs one message-loop turn after the click
// (the menu has slid out by then); settings, update check and about post their work once more,
// holding only a weak reference to the editor.
#include "editor/PluginEditor.h"

#include "app/shell/StndlPluginApp.h"
#include "controls/FullClientDialog.h"
#include "editor/AboutPanel.h"
#include "editor/SettingsDialog.h"
#include "editor/UpdateCheckCommand.h"

namespace cmn
{
namespace
{
void postToEditor (PluginEditor& editor, std::function<void (PluginEditor&)> work)
{
    juce::WeakReference<PluginEditor> weak (&editor);
    juce::MessageManager::callAsync ([weak, work = std::move (work)]
    {
        if (weak != nullptr)
            work (*weak);
    });
}
} // namespace

void PluginEditor::showSettingsDialog()
{
    postToEditor (*this, [] (PluginEditor& editor) { openSettingsDialog (editor); });
}

void PluginEditor::checkForLatestUpdate()
{
    postToEditor (*this, [] (PluginEditor& editor) {
        if (auto* command = editor.getUpdateCheckCommand())
            command->run(); // a click during a probe or a check does nothing
    });
}

void PluginEditor::showAboutPanel()
{
    postToEditor (*this, [] (PluginEditor& editor) {
        showFullClientDialog (&editor, "About", new AboutPanel(), true, true, 0.5f);
    });
}

void PluginEditor::quitApplication()
{
    if (auto* app = dynamic_cast<StndlPluginApp*> (juce::JUCEApplicationBase::getInstance()))
        app->systemRequestedQuit();
}
} // namespace cmn
