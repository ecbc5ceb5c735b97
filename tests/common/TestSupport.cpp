#include "tests/common/TestSupport.h"

#include <cstdlib>

namespace testutil
{
juce::File makeTempFolder (const juce::String& prefix)
{
    // mkdtemp picks and creates the name in one step: test processes run in parallel, and a
    // name merely checked for existence could be taken by two of them.
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
}

ScopedFreshHome::ScopedFreshHome()
    : home (makeTempFolder ("brimtor-home")),
      previousHome (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
{
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

ScopedFreshHome::~ScopedFreshHome()
{
    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();

        mm->runDispatchLoopUntil (5);
    }

    return true;
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace testutil
