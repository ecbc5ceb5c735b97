/*
 * Looks for a newer version in two stages: a worker thread first finds out whether the web can be
 * reached at all, then the message thread starts the version checker. run() creates the
 * ProbeThread, which posts one result to probeFinished(); that shows the no-internet message or
 * starts the check. showVersionCheckResult() is the separate last step, which turns the checker's
 * finished state into a dialog or a message. The probe pointer doubles as the busy flag, so it is
 * set and cleared on the message thread only.
 */
#include "editor/UpdateCheckCommand.h"

#include "app/services/AppAdapter.h"
#include "app/services/WebAccess.h"
#include "controls/FullClientDialog.h"
#include "editor/PluginLatestVersionUserDialog.h"
#include "look/IconGlyphs.h"

namespace cmn
{
// An available update is tested before the outcome, so it wins. Whatever matches neither test, a
// request that is not done included, ends as couldNotCheckMessage.
VersionResultView chooseVersionResultView (const PluginLatestVersionChecker& checker)
{
    if (checker.isRequestDone() && checker.isUpdateAvailable())
        return VersionResultView::newVersionDialog;

    if (checker.isRequestDone() && checker.getOutcome() == VersionCheckOutcome::upToDate)
        return VersionResultView::upToDateMessage;

    return VersionResultView::couldNotCheckMessage;
}

juce::String upToDateMessageText (const juce::String& productName)
{
    return juce::String ("The current version of \"_APP_\" is up to date.").replace ("_APP_", productName);
}

juce::String couldNotCheckMessageText (const juce::String& productName)
{
    return juce::String ("The latest version of \"_APP_\" could not be checked. Please try again later.")
        .replace ("_APP_", productName);
}

juce::String noInternetMessageText()
{
    return "No internet sites seem to be accessible from your computer. Before trying again, please check that your "
           "network is working correctly, and make sure that any firewall/security software installed on your "
           "machine isn't blocking your web connection.";
}

juce::String versionUpdateGlyph() { return IconGlyphs::get().info; }

VersionMessagePresenter versionMessagePresenter()
{
    // The message box in the full-window dialog over the editor: dismiss button, closed by an
    // outside click, dim alpha 0.5, titled with the product name.
    return [] (juce::Component& editor, const juce::String& message, const juce::String& glyph) {
        auto* box = new FullClientDialog::MessageBox (message, { { "Okay", 1 } }, glyph);
        showFullClientDialog (&editor, IAppAdapter::getInstance()->getProductName(), box, true, true, 0.5f);
    };
}

VersionResultView showVersionCheckResult (juce::Component& editor, const PluginLatestVersionChecker& checker,
                                          const VersionMessagePresenter& presenter)
{
    const auto view = chooseVersionResultView (checker);
    const auto productName = IAppAdapter::getInstance()->getProductName();

    switch (view)
    {
        case VersionResultView::newVersionDialog:
            PluginLatestVersionUserDialog::launch (checker);
            break;
        case VersionResultView::upToDateMessage:
            // Calling an empty std::function throws, so without a presenter the message is left
            // out; the chosen view is still returned.
            if (presenter)
                presenter (editor, upToDateMessageText (productName), versionUpdateGlyph());
            break;
        case VersionResultView::couldNotCheckMessage:
            if (presenter)
                presenter (editor, couldNotCheckMessageText (productName), versionUpdateGlyph());
            break;
    }
    return view;
}

//==============================================================================
/** Tries the addresses in order on its own thread and posts whether one opened. */
class UpdateCheckCommand::ProbeThread : public juce::Thread
{
public:
    // The thread gets its own address list and only a weak reference to the command, so it never
    // keeps the command alive.
    ProbeThread (juce::StringArray addressesToTry, juce::WeakReference<UpdateCheckCommand> ownerToTell)
        : juce::Thread ("VersionProbe"), addresses (std::move (addressesToTry)), owner (std::move (ownerToTell))
    {
    }

    ~ProbeThread() override
    {
        // The exit flag is set before the lock is taken. The worker tests the flag under that same
        // lock before it makes a stream, so it either stops there or has already stored a stream
        // that can be cancelled here.
        signalThreadShouldExit();
        {
            const juce::ScopedLock sl (streamLock);
            if (activeStream != nullptr)
                activeStream->cancel();
        }
        // A cancelled connection attempt returns within about a second; never killed.
        waitForThreadToExit (-1);
    }

    // Ends without posting when asked to exit. Otherwise it posts exactly one result, which is
    // false when no address opened or the list was empty.
    void run() override
    {
        bool opened = false;

        for (const auto& address : addresses)
        {
            std::unique_ptr<juce::WebInputStream> stream;
            {
                // The exit test, the creation and the storing of the pointer share one lock scope.
                // Split up, a destructor running in between would find nothing to cancel and then
                // wait for the whole connection attempt.
                const juce::ScopedLock sl (streamLock);
                if (threadShouldExit())
                    return;
                stream = createWebStream (address, probeTimeoutMs, probeMaxRedirects);
                activeStream = stream.get();
            }

            // Connects without holding the lock, since the destructor needs it to cancel this very
            // call. A null stream counts as an address that did not open.
            opened = stream != nullptr && connectWebStream (*stream);

            {
                // The pointer is cleared before the stream is deleted, so the destructor cannot
                // cancel a stream that no longer exists.
                const juce::ScopedLock sl (streamLock);
                activeStream = nullptr;
            }
            stream.reset(); // closed at once

            // Tested before opened, because a cancelled attempt can look like a failed one and
            // must not be reported as such.
            if (threadShouldExit())
                return;
            if (opened)
                break;
        }

        // The lambda captures copies instead of this, since the thread object may be gone when the
        // message runs. The weak reference is read on the message thread, where the command is
        // also destroyed, so command stays valid during the call.
        juce::MessageManager::callAsync ([weakOwner = owner, opened] {
            if (auto* command = weakOwner.get())
                command->probeFinished (opened);
        });
    }

private:
    const juce::StringArray addresses;
    const juce::WeakReference<UpdateCheckCommand> owner;
    juce::CriticalSection streamLock;
    // Borrowed from the local unique_ptr in run(); guarded by streamLock.
    juce::WebInputStream* activeStream = nullptr;
};

//==============================================================================
UpdateCheckCommand::UpdateCheckCommand (juce::Component& editorToUse, CheckerGetter checkerGetter,
                                        PluginLatestVersionChecker::Listener& listenerToAdd,
                                        VersionMessagePresenter presenterToUse, ProbeAddresses addresses)
    : editor (&editorToUse),
      getChecker (std::move (checkerGetter)),
      listener (listenerToAdd),
      presenter (std::move (presenterToUse)),
      probeAddresses (std::move (addresses))
{
}

UpdateCheckCommand::~UpdateCheckCommand()
{
    // Joins the worker first, so nothing more can be posted; clearing the master reference then
    // turns a message still in the queue into a no-op.
    probe.reset();
    masterReference.clear();
}

bool UpdateCheckCommand::isProbing() const { return probe != nullptr; }

// A busy checker counts whoever started it. An empty getter or a null checker counts as not
// running.
bool UpdateCheckCommand::isRunning() const
{
    if (probe != nullptr)
        return true;
    auto* checker = getChecker ? getChecker() : nullptr;
    return checker != nullptr && ! checker->isIdle();
}

bool UpdateCheckCommand::run()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* checker = getChecker ? getChecker() : nullptr;
    if (checker == nullptr || probe != nullptr || ! checker->isIdle())
        return false;

    const auto addresses = probeAddresses ? probeAddresses() : IAppAdapter::getInstance()->getProbeUrls();
    // The probe is stored before onRunningChanged is called, so a callback that asks isRunning()
    // already gets true.
    probe = std::make_unique<ProbeThread> (addresses, juce::WeakReference<UpdateCheckCommand> (this));
    probe->startThread();
    if (onRunningChanged)
        onRunningChanged();
    return true;
}

// Runs on the message thread. The probe is cleared before anything else, so the callback at the
// end sees isProbing() as false.
void UpdateCheckCommand::probeFinished (bool someAddressOpened)
{
    // The worker has posted its last word; it ends by itself at once.
    probe.reset();

    if (editor != nullptr && ! someAddressOpened)
    {
        if (presenter)
            presenter (*editor, noInternetMessageText(), IconGlyphs::get().info);
    }
    else if (editor != nullptr)
    {
        if (auto* checker = getChecker ? getChecker() : nullptr)
        {
            // Tested again because a check may have been started by other means while the probe
            // ran.
            if (checker->isIdle())
            {
                // The listener is added before the start, so it cannot miss an early result.
                checker->addListener (&listener);
                checker->startCheck();
            }
        }
    }

    // Comes last, after the check was started, and is skipped once the editor is gone.
    if (onRunningChanged && editor != nullptr)
        onRunningChanged();
}
} // namespace cmn
