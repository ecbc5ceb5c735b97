#pragma once

// What the JACK end-to-end cases share to start the application on a server of their own: an
// environment variable set for a test's lifetime (the application and the JACK clients read
// it), and the settings that make the application choose JACK.

#include <juce_core/juce_core.h>

#include <optional>

namespace jacktest
{
/** Sets an environment variable for the object's lifetime. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const juce::String& value);
    ~ScopedEnvironment();

private:
    const char* name;
    std::optional<juce::String> previous;
};

/** Settings in home that choose JACK with the server's own ports, as a user picks them. */
void writeJackSettings (const juce::File& home, const juce::String& productName, int rateHz, int periodFrames);
} // namespace jacktest
