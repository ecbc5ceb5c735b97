// Entry point of the standalone application: the framework's main runs the application
// factory, which prepares the process before the application object exists.
#include "app/shell/StndlPluginApp.h"

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return cmn::StndlPluginApp::create();
}

JUCE_MAIN_FUNCTION_DEFINITION
