#include "tests/common/TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>
#include <link.h>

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

ScopedEnvironment::ScopedEnvironment (const char* nameToSet, const juce::String& value) : name (nameToSet)
{
    if (const char* old = std::getenv (name))
        previous = juce::String (old);
    ::setenv (name, value.toRawUTF8(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (previous)
        ::setenv (name, previous->toRawUTF8(), 1);
    else
        ::unsetenv (name);
}

ScopedFakeXdgOpen::ScopedFakeXdgOpen (Program program) : folder (makeTempFolder ("brimtor-fake-opener"))
{
    if (program == Program::installed)
    {
        // Shell built-ins only: PATH holds nothing else. The descriptors go first: the log of
        // arguments is what callers wait for.
        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "for f in /proc/$$/fd/*; do printf '%s\\n' \"${f##*/}\"; done > '"
                                    + descriptorLog().getFullPathName() + "'\n"
                                    "printf '%s\\n' \"$@\" >> '" + openedLog().getFullPathName() + "'\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }
    path = std::make_unique<ScopedEnvironment> ("PATH", folder.getFullPathName());
}

ScopedFakeXdgOpen::~ScopedFakeXdgOpen()
{
    path.reset();
    folder.deleteRecursively();
}

namespace
{
juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

juce::StringArray ScopedFakeXdgOpen::openedArguments() const { return linesOf (openedLog()); }
juce::StringArray ScopedFakeXdgOpen::lastDescriptors() const { return linesOf (descriptorLog()); }

juce::Array<int> childProcessesOfThisProcess()
{
    juce::Array<int> children;
    const int self = (int) ::getpid();
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", "");
        if (fields.size() > 1 && fields[1].getIntValue() == self)
            children.add (entry.getFile().getFileName().getIntValue());
    }
    return children;
}

juce::Array<int> childProcessesNotIn (const juce::Array<int>& before)
{
    auto children = childProcessesOfThisProcess();
    children.removeValuesIn (before);
    return children;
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

bool deliverPostedMessages (int rounds, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (int round = 0; round < rounds; ++round)
    {
        // The queue is first in, first out: once this marker arrives, everything posted before
        // it has been delivered.
        auto arrived = std::make_shared<std::atomic<bool>> (false);
        if (! juce::MessageManager::callAsync ([arrived] { arrived->store (true); }))
            return false;

        while (! arrived->load())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;
            // Zero: one message (or one event) at a time, no fixed run time.
            if (! mm->runDispatchLoopUntil (0))
                return false; // the loop was told to quit
        }
    }
    return true;
}

void runMessageLoopFor (int milliseconds)
{
    if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds))
        return;
    // On a loaded machine the process may not run at all for the whole time given: deliver
    // what was posted meanwhile (and what that posts in turn) before the caller looks.
    deliverPostedMessages();
}

namespace
{
#if defined(__SANITIZE_ADDRESS__)
constexpr bool leakChecked = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool leakChecked = true;
#else
constexpr bool leakChecked = false;
#endif
#else
constexpr bool leakChecked = false;
#endif

bool isGlDriver (const char* path)
{
    static constexpr char suffix[] = "_dri.so";
    constexpr auto suffixLength = sizeof (suffix) - 1;
    const auto length = path != nullptr ? std::strlen (path) : 0;
    return length > suffixLength && std::strcmp (path + length - suffixLength, suffix) == 0;
}
} // namespace

void keepGlDriverLoaded()
{
    if (! leakChecked)
        return;

    // Collected first: a dlopen inside the walk would take the loader's locks in the opposite
    // order to a dlopen on another thread.
    std::vector<std::string> drivers;
    ::dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* found) {
        if (isGlDriver (info->dlpi_name))
            static_cast<std::vector<std::string>*> (found)->emplace_back (info->dlpi_name);
        return 0;
    }, &drivers);

    // RTLD_NOLOAD: only what is loaded already; RTLD_NODELETE: never unmapped, whatever Mesa's
    // later dlclose. The handle is never closed.
    for (const auto& path : drivers)
        ::dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

std::string glDriverPreload()
{
    if (! leakChecked)
        return {};

    std::string runtime;
    ::dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* found) {
        auto& path = *static_cast<std::string*> (found);
        if (path.empty() && info->dlpi_name != nullptr && std::strstr (info->dlpi_name, "/libasan.so") != nullptr)
            path = info->dlpi_name;
        return 0;
    }, &runtime);

    // Where Mesa looks: LIBGL_DRIVERS_PATH's first folder, else its built-in folder on Debian.
    juce::String folder = juce::SystemStats::getEnvironmentVariable ("LIBGL_DRIVERS_PATH", {}).upToFirstOccurrenceOf (":", false, false);
    if (folder.isEmpty())
        folder = "/usr/lib/x86_64-linux-gnu/dri";
    const auto driver = juce::File (folder).getChildFile ("swrast_dri.so");

    if (runtime.empty() || ! driver.existsAsFile())
        return {};
    return runtime + ":" + driver.getFullPathName().toStdString();
}
} // namespace testutil

namespace testutil
{
long voluntarySwitchesOfThreads (const juce::String& threadName)
{
    long total = -1;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != threadName)
            continue;

        juce::StringArray lines;
        lines.addLines (task.getChildFile ("status").loadFileAsString());
        for (const auto& line : lines)
            if (line.startsWith ("voluntary_ctxt_switches:"))
                total = juce::jmax (total, 0L) + line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return total;
}
} // namespace testutil
