// Entry point of the standalone application: the framework's main runs the application
// factory, which prepares the process before the application object exists.
#include "app/shell/CommandLineArguments.h"
#include "app/shell/StndlPluginApp.h"
#include "look/Themes.h"

#include <iostream>

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    // The settings file's first load (made by the factory) completes the built-in themes.
    cmn::installThemeSettingsRepair();
    return cmn::StndlPluginApp::create();
}

// The framework's own main, except that the arguments it would read as UTF-8 unchecked are
// checked first.
int main (int argc, char* argv[])
{
    auto arguments = cmn::argumentsForTheFramework (argc, argv, std::cerr);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main ((int) arguments.size() - 1, arguments.data());
}
