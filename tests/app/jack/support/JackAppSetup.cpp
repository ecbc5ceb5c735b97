/*
 * Sets an environment variable and puts its earlier state back on destruction, and writes the
 * settings file that selects JACK at a given rate and period.
 */
#include "tests/app/jack/support/JackAppSetup.h"

#include "app/shell/StndlPluginApp.h"

#include <cstdlib>

namespace jacktest
{
// Only the pointer to the name is kept, so the text must outlive the object.
ScopedEnvironment::ScopedEnvironment (const char* nameToSet, const juce::String& value) : name (nameToSet)
{
    // Copied before setenv, which may invalidate the pointer.
    if (const char* old = std::getenv (name))
        previous = juce::String (old);
    ::setenv (name, value.toRawUTF8(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    // A variable that did not exist before is removed, not left behind empty.
    if (previous)
        ::setenv (name, previous->toRawUTF8(), 1);
    else
        ::unsetenv (name);
}

void writeJackSettings (const juce::File& home, const juce::String& productName, int rateHz, int periodFrames)
{
    const auto file = home.getChildFile ("Velunor").getChildFile (productName + ".settings");
    juce::PropertiesFile settings (file, cmn::StndlPluginApp::makeStorageOptions (productName));
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "JACK");
    setup.setAttribute ("audioOutputDeviceName", "system");
    setup.setAttribute ("audioInputDeviceName", "system");
    setup.setAttribute ("audioDeviceRate", rateHz);
    setup.setAttribute ("audioDeviceBufferSize", periodFrames);
    settings.setValue ("audioSetup", setup.toString());
    settings.saveIfNeeded();
}
} // namespace jacktest
