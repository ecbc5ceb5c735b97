#pragma once

// Scenarios that run the application object inside the test process. Each one quits the
// message loop for good, so it runs in a child process of its own (a death test that must exit
// with 0) and reports its first failed check on standard error.
#include "app/shell/StndlPluginApp.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace shelltest
{
/** Ends the child process: exit code 0 when ok, otherwise 1 after printing what failed. */
[[noreturn]] inline void finish (bool ok, const juce::String& what)
{
    if (! ok)
        std::cerr << "failed: " << what << std::endl;
    std::_Exit (ok ? 0 : 1);
}

/** Ends the child process with a failure when ok is false. */
inline void check (bool ok, const juce::String& what)
{
    if (! ok)
        finish (false, what);
}

/** Builds and initialises the application as the executable's main would, then lets the message
    loop run for settleMilliseconds. The process is marked as a standalone application first, so
    that the framework's X11 layer installs its error handlers exactly as in the executable. */
inline std::unique_ptr<juce::JUCEApplicationBase> startApplication (int settleMilliseconds = 0)
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    std::unique_ptr<juce::JUCEApplicationBase> app (cmn::StndlPluginApp::create());
    app->initialise ({});
    if (settleMilliseconds > 0)
        testutil::runMessageLoopFor (settleMilliseconds);
    return app;
}

inline cmn::StndlPluginFrameWnd& mainWindowOf (juce::JUCEApplicationBase& app)
{
    return *dynamic_cast<cmn::StndlPluginApp&> (app).getMainWindow();
}

/** Runs the scenario in a child process; the test passes when the child exits with 0. */
inline void expectScenarioPasses (void (*scenario)())
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (scenario(), ::testing::ExitedWithCode (0), "");
}
} // namespace shelltest
