// The application object inside the test process. Each scenario quits the message loop for
// good, so it runs in a child process of its own (a death test that must exit with 0).
#include "app/shell/StndlPluginApp.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "app/shell/StndlPluginHolder.h"
#include "app/shell/QuitSignalWatcher.h"
#include "tests/app/shell/AppInChildProcess.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
using shelltest::finish;
using shelltest::startApplication;

bool quitWasRequested()
{
    return juce::MessageManager::getInstance()->hasStopMessageBeenSent();
}

int numModalBoxes()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

bool settingsHoldTheState()
{
    const auto file = juce::File ("~/Velunor/Velunor-Brimtor.settings");
    const auto xml = juce::parseXML (file);
    return xml != nullptr && xml->toString().contains ("name=\"filterState\"") && xml->toString().contains ("name=\"audioSetup\"");
}

void sigtermWithModalBoxesOpen()
{
    auto app = startApplication();

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "First", "opened first");
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Second", "opened second");
    if (! testutil::runMessageLoopUntil ([] { return numModalBoxes() == 2; }))
        finish (false, "the boxes did not open");

    ::raise (SIGTERM);

    // The boxes go at once; the quit itself follows on the retry 100 ms later.
    const bool quit = testutil::runMessageLoopUntil (quitWasRequested, 5000);
    const int remaining = numModalBoxes();
    app->shutdown();
    finish (quit && remaining == 0 && settingsHoldTheState(), "quit with boxes open");
}

void quitRequestWithoutAnActiveEditorStillQuits()
{
    auto app = startApplication();

    auto* shell = dynamic_cast<cmn::StndlPluginApp*> (app.get());
    auto& processor = *shell->getAudioHost()->processor;
    processor.editorBeingDeleted (processor.getActiveEditor());   // the close button now declines

    shell->getMainWindow()->closeButtonPressed();
    testutil::runMessageLoopFor (50);
    if (quitWasRequested())
        finish (false, "the close button quit without the active editor");

    app->systemRequestedQuit();
    const bool quit = testutil::runMessageLoopUntil (quitWasRequested, 2000);
    app->shutdown();
    finish (quit, "system quit request ignored");
}

void ctrlWClosesTheWindowAndQuits()
{
    auto app = startApplication();

    auto* window = dynamic_cast<cmn::StndlPluginApp*> (app.get())->getMainWindow();
    const bool handled = window->keyPressed (juce::KeyPress ('w', juce::ModifierKeys::commandModifier, 'w'));
    const bool quit = testutil::runMessageLoopUntil (quitWasRequested, 2000);
    app->shutdown();
    finish (handled && quit && settingsHoldTheState(), "Ctrl-W");
}
} // namespace

TEST (ApplicationQuit, SigtermWhileModalBoxesAreOpenClosesThemAndQuits)
{
    shelltest::expectScenarioPasses (sigtermWithModalBoxesOpen);
}

TEST (ApplicationQuit, ASystemQuitRequestQuitsEvenWhenTheCloseButtonDeclines)
{
    shelltest::expectScenarioPasses (quitRequestWithoutAnActiveEditorStillQuits);
}

TEST (ApplicationQuit, CtrlWClosesTheWindowAndSavesTheState)
{
    shelltest::expectScenarioPasses (ctrlWClosesTheWindowAndQuits);
}

TEST (ApplicationQuit, SignalWatcherRunsItsCallbackOnTheMessageThread)
{
    int calls = 0;
    bool onMessageThread = false;
    {
        cmn::QuitSignalWatcher watcher ([&]
        {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        ASSERT_TRUE (watcher.isActive());

        ::raise (SIGINT);
        EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return calls > 0; }, 2000));
    }

    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (onMessageThread);
}
