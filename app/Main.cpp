#include <juce_gui_basics/juce_gui_basics.h>

class PlaceholderApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Velunor-Brimtor"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
};

START_JUCE_APPLICATION (PlaceholderApp)
