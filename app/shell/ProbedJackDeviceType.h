#pragma once

#include "app/shell/JackServerProbe.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace cmn
{
/** The "JACK" device type of the standalone application: the framework's own JACK type, which
    the message thread lets talk to a server only right after that server answered.

    The framework's scan and device opening call the JACK library on the calling thread (the
    message thread), and a server that accepts the connection but never answers (stopped with
    SIGSTOP, or hung) would hold that thread for as long as it stays so. Here a scan asks the
    server in a process of its own (askJackServer) from a worker thread, with a time limit: the
    device lists are those of the last finished question, and a server that did not answer in
    time lists nothing (absent for now); the next scan asks again. Only when a device is created,
    and only while the last answer is at most answerFreshForMs old, does the message thread let
    the framework's type scan and open the device itself.

    A server that stops between an answer and the opening (the host opens right after an answer;
    a choice on the settings page may come up to answerFreshForMs later) still holds the message
    thread, as does closing a device whose server stopped under it; the quit signals then end the
    application all the same (QuitSignalWatcher).

    Threading: [message thread], like every device type; the questions run on a worker thread
    of this object, and their answers come back through the message loop. The destructor ends a
    question in flight at once. */
class ProbedJackDeviceType : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    /** inner: the framework's JACK type (from AudioDeviceManager::createAudioDeviceTypes). */
    explicit ProbedJackDeviceType (std::unique_ptr<juce::AudioIODeviceType> inner);
    ~ProbedJackDeviceType() override;

    /** Starts a question unless one is in flight or the last answer came in less than
        minQuestionIntervalMs ago (questionIntervalWithoutServerMs when it said that no server
        listens); the lists stay those of the last answer meanwhile. */
    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    /** Null unless the last answer is fresh and lists one of the names. */
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

    /** Asks the server now, on the calling thread, waiting at most answerTimeLimitMs (the start
        does this once, before the window shows, so that a saved JACK device opens at once). */
    void askNow();

    /** Called on the message thread after each question's answer is in; listsChanged says
        whether the device lists differ from before. */
    std::function<void (bool listsChanged)> onAnswer;

    /** True while a question is in flight (its answer not taken in yet). */
    bool isAsking() const noexcept { return awaitingAnswer; }
    /** The last answer (noAnswer before the first). */
    const JackServerAnswer& getLastAnswer() const noexcept { return lastAnswer; }

    /** How long a server may take to answer before it counts as absent for now. */
    static constexpr int answerTimeLimitMs = 2000;
    /** How long an answer lets the message thread open a device without asking again: a choice
        made on the settings page a little after the page asked. (The host's own looks open only
        right after an answer.) */
    static constexpr int answerFreshForMs = 10000;
    /** Scans this soon after an answer share it (the host's look, the settings page's rescan and
        the device manager's scan of one moment). */
    static constexpr int minQuestionIntervalMs = 500;
    /** The same after an answer that no server listens: scans then ask every few seconds. */
    static constexpr int questionIntervalWithoutServerMs = 2500;

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }
    /** Takes an answer in. [message thread] */
    void takeAnswer (const JackServerAnswer& answer);
    void joinFinishedQuestion();

    std::unique_ptr<juce::AudioIODeviceType> inner;
    JackServerAnswer lastAnswer;
    juce::uint32 lastAnswerAtMs = 0;      // when the server last answered
    juce::uint32 lastAnswerTakenAtMs = 0; // when the last answer of any kind came in
    bool answeredOnce = false, awaitingAnswer = false, innerScanned = false;

    struct Question;
    std::shared_ptr<Question> question; // the one in flight (or finished and not yet joined)
    std::thread worker;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProbedJackDeviceType)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProbedJackDeviceType)
};
} // namespace cmn
