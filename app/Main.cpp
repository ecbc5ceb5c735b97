// Entry point of the standalone application: the framework's main runs the application
// factory, which prepares the process before the application object exists.
#include "app/shell/StndlPluginApp.h"
#include "look/Themes.h"

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    // The settings file's first load (made by the factory) completes the built-in themes.
    cmn::installThemeSettingsRepair();
    return cmn::StndlPluginApp::create();
}

JUCE_MAIN_FUNCTION_DEFINITION
