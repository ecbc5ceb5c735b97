// The application object inside the test process. Each scenario quits the message loop for
// good, so it runs in a child process of its own (a death test that must exit with 0).
#include "app/shell/StndlPluginApp.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "app/shell/StndlPluginHolder.h"
#include "app/shell/QuitSignalWatcher.h"
#include "app/shell/ProcessorFactory.h"
#include "app/shell/StateBase64.h"
#include "tests/app/shell/AppInChildProcess.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>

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

/** The probe parameter's value in the state the settings file holds (-1000 without one). */
float savedProbeValue()
{
    juce::PropertiesFile settings (juce::File ("~/Velunor/Velunor-Brimtor.settings"),
                                   cmn::StndlPluginApp::makeStorageOptions ("Velunor-Brimtor"));
    const auto block = cmn::stateBase64::decode (settings.getValue ("filterState"));
    if (block.getSize() == 0)
        return -1000.0f;
    auto processor = cmn::createProductProcessor();
    processor->setStateInformation (block.getData(), (int) block.getSize());
    auto* p = shelltest::findParameter (*processor, shelltest::probeParameterId);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : -1000.0f;
}

/** A change made just before the signal is in the state saved at the quit it asks for. */
template <int quitSignal>
void quitSignalSavesTheLastChange()
{
    auto app = startApplication();
    auto* shell = dynamic_cast<cmn::StndlPluginApp*> (app.get());
    auto* probe = shelltest::findParameter (*shell->getAudioHost()->processor, shelltest::probeParameterId);
    if (probe == nullptr)
        finish (false, "no probe parameter");
    probe->setValueNotifyingHost (probe->convertTo0to1 (-7.5f));
    testutil::runMessageLoopFor (50);

    ::raise (quitSignal);

    const bool quit = testutil::runMessageLoopUntil (quitWasRequested, 5000);
    app->shutdown();
    const auto saved = savedProbeValue();
    finish (quit && std::abs (saved + 7.5f) < 0.05f,
            "quit " + juce::String (quit ? "requested" : "not requested") + ", saved probe " + juce::String (saved));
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

// Ctrl-C, `kill` and the closing of the terminal the application was started from (SIGHUP)
// quit alike: the state is saved with the last change in it. SIGHUP used to end the
// application at once (exit status 129) with the state of the previous save.
TEST (ApplicationQuit, EachQuitSignalSavesTheLastChange)
{
    shelltest::expectScenarioPasses (quitSignalSavesTheLastChange<SIGTERM>);
    shelltest::expectScenarioPasses (quitSignalSavesTheLastChange<SIGINT>);
    shelltest::expectScenarioPasses (quitSignalSavesTheLastChange<SIGHUP>);
}

TEST (ApplicationQuit, SignalWatcherRunsItsCallbackOnTheMessageThread)
{
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (strsignal (signal));
        int calls = 0;
        bool onMessageThread = false;
        {
            cmn::QuitSignalWatcher watcher ([&]
            {
                ++calls;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            });
            ASSERT_TRUE (watcher.isActive());

            ::raise (signal);
            EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return calls > 0; }, 2000));
        }

        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (onMessageThread);

        struct sigaction after {};
        ::sigaction (signal, nullptr, &after);
        EXPECT_EQ (after.sa_handler, SIG_DFL) << "the default comes back with the watcher gone";
    }
}

// Started under nohup (SIGHUP ignored), the application is meant to outlive its terminal: the
// watcher leaves an ignored SIGHUP ignored, and leaves it so when it goes.
TEST (ApplicationQuit, AnIgnoredHangupStaysIgnored)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    struct sigaction before {};
    ASSERT_EQ (::sigaction (SIGHUP, &ignore, &before), 0);

    int calls = 0;
    {
        cmn::QuitSignalWatcher watcher ([&] { ++calls; });
        ASSERT_TRUE (watcher.isActive());
        ::raise (SIGHUP);
        testutil::runMessageLoopFor (100);

        struct sigaction during {};
        ::sigaction (SIGHUP, nullptr, &during);
        EXPECT_EQ (during.sa_handler, SIG_IGN);
    }
    EXPECT_EQ (calls, 0);

    struct sigaction after {};
    ::sigaction (SIGHUP, nullptr, &after);
    EXPECT_EQ (after.sa_handler, SIG_IGN);
    ::sigaction (SIGHUP, &before, nullptr);
}
