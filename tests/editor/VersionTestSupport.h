#pragma once

// Shared pieces of the version-check tests of the editor: a loopback version document, a
// checker run to its end, and a recording presenter.

#include "app/version/PluginLatestVersionChecker.h"
#include "editor/UpdateCheckCommand.h"
#include "tests/common/LoopbackHttpServer.h"
#include "tests/common/TestSupport.h"

namespace versiontest
{
using Server = testutil::LoopbackHttpServer;

inline Server::Response documentWithLinuxVersion (const juce::String& version, const juce::String& notes = "Better tone.")
{
    Server::Response r;
    r.body = R"({ "Linux": { "version": ")" + version + R"(", "url": "https://h/linux.tar.gz", "notes": )"
             + juce::JSON::toString (notes) + R"(, "size": "4242" } })";
    return r;
}

struct RecordingListener : cmn::PluginLatestVersionChecker::Listener
{
    void showVersionCheckResult (cmn::PluginLatestVersionChecker&) override { ++calls; }
    int calls = 0;
};

struct RecordedMessage
{
    juce::String message, glyph;
};

struct RecordingPresenter
{
    cmn::VersionMessagePresenter presenter()
    {
        return [this] (juce::Component&, const juce::String& message, const juce::String& glyph) {
            messages.push_back ({ message, glyph });
        };
    }
    std::vector<RecordedMessage> messages;
};

/** Runs one check of checker to its end (listener told). */
inline bool runCheckToEnd (cmn::PluginLatestVersionChecker& checker)
{
    RecordingListener listener;
    checker.addListener (&listener);
    if (! checker.startCheck())
        return false;
    return testutil::runMessageLoopUntil ([&] { return listener.calls == 1 && checker.isIdle(); }, 20000);
}

/** Every open framework dialog window. */
inline juce::Array<juce::DialogWindow*> openDialogWindows()
{
    juce::Array<juce::DialogWindow*> windows;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            windows.add (w);
    return windows;
}

inline juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* c : parent.getChildren())
        if (c->getName() == name)
            return c;
    return nullptr;
}
} // namespace versiontest
