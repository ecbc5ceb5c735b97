#include "app/shell/StndlPluginApp.h"

#include "app/services/AlsaMessages.h"

#include "app/services/AppAdapter.h"
#include "app/services/ProgramFiles.h"
#include "app/services/PropertiesFileGuard.h"
#include "app/services/SafeFileWriter.h"
#include "app/shell/QuitSignalWatcher.h"
#include "app/shell/RaiseWindow.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "app/shell/StndlPluginHolder.h"
#include "app/shell/UserInstanceLock.h"
#include "app/shell/WindowPlacement.h"
#include "app/shell/XDisplayCheck.h"

#include <iostream>

namespace cmn
{
namespace
{
constexpr int propertiesSaveDelayMs = 3000;
constexpr int comeForwardAnswerTimeoutMs = 5000;

/** Removes what writes cut short by a crash or a kill left behind: hidden temporaries (each a
    whole copy of the settings or of a preset) in the settings folder and anywhere in the presets
    folder. A write still running in another process keeps its own. */
void removeStaleWriteTemporaries (const juce::File& settingsFolder)
{
    const int removed = SafeFileWriter::removeStaleTemporaries (settingsFolder, false)
                        + SafeFileWriter::removeStaleTemporaries (getPresetsFolder(), true);
    if (removed > 0)
        std::cerr << "Velunor-Brimtor: removed " << removed << " temporary "
                  << (removed == 1 ? "file" : "files") << " left by an interrupted write." << std::endl;
}
} // namespace

StndlPluginApp::StndlPluginApp (std::shared_ptr<IAppAdapter> a, std::unique_ptr<UserInstanceLock> lock)
    : instanceLock (std::move (lock)), adapter (std::move (a))
{
    storageOptions = makeStorageOptions (adapter != nullptr ? adapter->getProductName() : juce::String());
}

StndlPluginApp::~StndlPluginApp()
{
    mainWindow.reset();
    audioHost.reset();
    quitSignals.reset();
}

juce::JUCEApplicationBase* StndlPluginApp::create()
{
    quietenAlsaLibraryMessages();
    quietenJackLibraryMessages();

    // Before the lock and before the desktop: without a display the application would run on
    // with no window, holding the lock, and every later start would end believing it had
    // raised a window that does not exist.
    if (auto problem = whyTheDisplayCannotBeOpened())
    {
        auto* app = new StndlPluginApp (nullptr);
        app->cannotStartReason = "Velunor-Brimtor: " + *problem + ".";
        return app;
    }

    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    isStandaloneWrapper = true;

    // Before anything reads or writes the settings folder: a second instance must leave the
    // running one's files alone.
    auto lock = std::make_unique<UserInstanceLock> (userSettingsFolder(), IAppAdapter::productName);
    if (lock->getState() == UserInstanceLock::State::anotherIsRunning)
        return new StndlPluginApp (nullptr, std::move (lock));

    if (lock->getState() == UserInstanceLock::State::unavailable)
        std::cerr << "Velunor-Brimtor: running without the single-instance lock (" << lock->getProblem().toStdString()
                  << ")." << std::endl;

    removeStaleWriteTemporaries (userSettingsFolder());

    auto adapter = IAppAdapter::getInstance();
    return new StndlPluginApp (std::move (adapter), std::move (lock));
}

juce::File StndlPluginApp::userSettingsFolder()
{
    return makeStorageOptions (IAppAdapter::productName).getDefaultFile().getParentDirectory();
}

bool StndlPluginApp::bringMainWindowToFront()
{
    if (mainWindow == nullptr)
        return false;
    if (mainWindow->isMinimised())
        mainWindow->setMinimised (false);
    mainWindow->setVisible (true);
    return raiseTopLevelWindow (*mainWindow);
}

juce::PropertiesFile::Options StndlPluginApp::makeStorageOptions (const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.folderName = "Velunor";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = propertiesSaveDelayMs;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

const juce::String StndlPluginApp::getApplicationName()
{
    return adapter != nullptr ? adapter->getProductName() : juce::String();
}

const juce::String StndlPluginApp::getApplicationVersion()
{
    return adapter != nullptr ? adapter->getVersionString() : juce::String();
}

void StndlPluginApp::initialise (const juce::String&)
{
    if (cannotStartReason.isNotEmpty())
    {
        std::cerr << cannotStartReason.toStdString() << std::endl;
        setApplicationReturnValue (1);
        quit();
        return;
    }

    if (instanceLock != nullptr && instanceLock->getState() == UserInstanceLock::State::anotherIsRunning)
    {
        if (instanceLock->askRunningInstanceToComeForward (comeForwardAnswerTimeoutMs))
            std::cerr << "Velunor-Brimtor is already running for this user; its window was brought to the front."
                      << std::endl;
        else
            std::cerr << "Velunor-Brimtor is already running for this user, but its window could not be reached."
                      << std::endl;
        setApplicationReturnValue (0);
        quit();
        return;
    }

    // A quit must end the process even while the message thread is held by a JACK server that
    // never answers (the watcher's watchdog).
    quitSignals = std::make_unique<QuitSignalWatcher> (
        [] {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        },
        QuitSignalWatcher::EndIfStuck::yes);

    juce::LookAndFeel::getDefaultLookAndFeel().setColour (juce::ResizableWindow::backgroundColourId,
                                                          juce::Colours::transparentBlack);

    // Opens the user file and the all-users file (its fallback) when the name is not empty.
    if (storageOptions.applicationName.isNotEmpty())
        openPropertiesFiles();

    audioHost = std::make_unique<StndlPluginHolder> (userSettings.get());
    mainWindow = std::make_unique<StndlPluginFrameWnd> (audioHost.get());
    placeMainWindow();
    mainWindow->setVisible (true);

    if (instanceLock != nullptr && instanceLock->getState() == UserInstanceLock::State::running
        && ! instanceLock->listen ([] {
               auto* app = dynamic_cast<StndlPluginApp*> (juce::JUCEApplicationBase::getInstance());
               return app != nullptr && app->bringMainWindowToFront();
           }))
        std::cerr << "Velunor-Brimtor: a second start will not be able to bring this window to the front ("
                  << instanceLock->getProblem().toStdString() << ")." << std::endl;
}

void StndlPluginApp::openPropertiesFiles()
{
    auto userOptions = storageOptions;
    userOptions.commonToAllUsers = false;
    const auto userFile = userOptions.getDefaultFile();
    // A file whose processor state cannot be read counts as damaged like one that does not
    // parse: played, it would give the defaults, and it would become the backup.
    const PropertiesFileGuard::ValuesCheck check = StndlPluginHolder::checkStoredValues;
    const auto outcome = PropertiesFileGuard::prepare (userFile, check);
    if (outcome == PropertiesFileGuard::Outcome::leftUntouched)
    {
        // Neither read nor written: a set that is never saved, holding the backup's values when
        // there is a good backup (the user's setup for this run, rather than the defaults).
        userOptions.doNotSave = true;
        userSettingsWritable = false;
        userSettings = std::make_unique<SafePropertiesFile> (juce::File(), userOptions);
        (void) PropertiesFileGuard::readBackupInto (userFile, *userSettings, check);
    }
    else
    {
        userSettings = std::make_unique<SafePropertiesFile> (userOptions);
        // The backup could not be put in place (a full disk): its values are read instead, and
        // being changed they are written to the file with the next save that finds room.
        if (outcome == PropertiesFileGuard::Outcome::readBackupInstead)
            (void) PropertiesFileGuard::readBackupInto (userFile, *userSettings, check);
    }

    auto commonOptions = storageOptions;
    commonOptions.commonToAllUsers = true;
    const auto commonFile = commonOptions.getDefaultFile();
    juce::String whyRefused;
    if (commonFile.exists() && ! PropertiesFileGuard::isGoodPropertiesFile (commonFile, &whyRefused, check))
    {
        std::cerr << "Velunor-Brimtor settings: ignoring the damaged all-users file " << commonFile.getFullPathName().toStdString()
                  << " (" << whyRefused.toStdString() << ")" << std::endl;
        commonOptions.doNotSave = true;
        commonSettings = std::make_unique<SafePropertiesFile> (juce::File(), commonOptions);
    }
    else
    {
        commonSettings = std::make_unique<SafePropertiesFile> (commonOptions);
    }

    userSettings->setFallbackPropertySet (commonSettings.get());
}

void StndlPluginApp::placeMainWindow()
{
    int savedX = unsetWindowCoordinate;
    int savedY = unsetWindowCoordinate;

    if (audioHost != nullptr && audioHost->properties != nullptr)
    {
        // Read as the framework reads an integer, but a number far off every screen counts as
        // no saved position (placing a window there would overflow its edges).
        const juce::String unset (unsetWindowCoordinate);
        savedX = savedWindowCoordinate (audioHost->properties->getValue ("windowX", unset));
        savedY = savedWindowCoordinate (audioHost->properties->getValue ("windowY", unset));
    }

    const auto w = mainWindow->getWidth();
    const auto h = mainWindow->getHeight();

    // A stored "global_scale" too large for the screen would put most of the window out of
    // reach: the scale is lowered until it fits, and the native window is rebuilt at it.
    if (fitDesktopScaleToWindow (w, h, savedX, savedY))
        mainWindow->addToDesktop (mainWindow->getDesktopWindowStyleFlags());

    int mainDisplayIndex = 0;
    const auto displays = currentDisplayAreas (mainDisplayIndex);
    const auto topLeft = cmn::placeMainWindow (savedX, savedY, w, h, displays, mainDisplayIndex);
    const juce::Rectangle<int> bounds (topLeft.x, topLeft.y, w, h);

    if (auto* constrainer = mainWindow->getConstrainer())
        constrainer->setBoundsForComponent (mainWindow.get(), bounds, false, false, false, false);
    else
        mainWindow->setBounds (bounds);
}

void StndlPluginApp::shutdown()
{
    if (quitSignals != nullptr)
        quitSignals->quitStarted();

    mainWindow.reset();

    // The state is stored and written before the audio device closes: closing a JACK device
    // waits on its server, and one that was stopped (SIGSTOP) never answers. The watcher then
    // ends the process with everything saved.
    if (audioHost != nullptr)
        audioHost->storeStateInProperties();
    const bool written = writeSettingsFiles();
    if (quitSignals != nullptr)
        quitSignals->stateSaved();

    if (audioHost != nullptr)
    {
        audioHost->player.setProcessor (nullptr);
        audioHost.reset();
    }

    // The host's end stores the same values again; anything that differs still reaches the file.
    if (written)
        (void) writeSettingsFiles();
}

bool StndlPluginApp::writeSettingsFiles()
{
    // Both files exist only once initialise opened them (a second instance never does).
    if (auto* user = userSettings.get(); user != nullptr && userSettingsWritable)
    {
        // A failed write leaves the file as it was and is said on standard error by the writer.
        if (! user->writeIfNeeded())
            return false;

        if (commonSettings != nullptr)
            (void) commonSettings->writeIfNeeded();
    }
    return true;
}

void StndlPluginApp::systemRequestedQuit()
{
    auto* modalManager = juce::ModalComponentManager::getInstance();

    if (const int numModal = modalManager->getNumModalComponents(); numModal > 0)
    {
        // Index 0 is the top-most box: dismiss the one opened first first.
        juce::Array<juce::Component::SafePointer<juce::Component>> boxes;
        for (int i = numModal; --i >= 0;)
            boxes.add (modalManager->getModalComponent (i));

        for (auto& box : boxes)
            if (box != nullptr)
                box->exitModalState (0);

        juce::Timer::callAfterDelay (quitRetryDelayMs, []
        {
            if (auto* app = dynamic_cast<StndlPluginApp*> (juce::JUCEApplicationBase::getInstance()))
                app->systemRequestedQuit();
        });
        return;
    }

    // A window that declines to close (no editor, or not the processor's active one) must not
    // leave a system quit request unanswered.
    if (mainWindow == nullptr || ! mainWindow->closeWindow())
        quit();
}
} // namespace cmn
