#include "app/shell/ProbedJackDeviceType.h"

#include <atomic>
#include <iostream>

namespace cmn
{
struct ProbedJackDeviceType::Question
{
    std::atomic<bool> cancelled { false };
};

ProbedJackDeviceType::ProbedJackDeviceType (std::unique_ptr<juce::AudioIODeviceType> innerType)
    : juce::AudioIODeviceType (innerType != nullptr ? innerType->getTypeName() : juce::String ("JACK")),
      inner (std::move (innerType))
{
    jassert (inner != nullptr);
    // A device of the framework's type tells its type when its connections change; the device
    // manager listens to this one.
    inner->addListener (this);
}

ProbedJackDeviceType::~ProbedJackDeviceType()
{
    if (question != nullptr)
        question->cancelled = true; // the asking process is killed within a poll slice
    if (worker.joinable())
        worker.join();
    inner->removeListener (this);
}

void ProbedJackDeviceType::joinFinishedQuestion()
{
    // Only a worker whose answer is in (it has posted it and is ending) is joined here.
    if (worker.joinable() && ! awaitingAnswer)
        worker.join();
}

void ProbedJackDeviceType::scanForDevices()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Each question starts a process (tens of milliseconds of processor time): while nothing
    // listens at the server's place, a server that starts is found a few seconds later instead
    // of one.
    const int intervalMs = lastAnswer.kind == JackServerAnswer::Kind::noServer ? questionIntervalWithoutServerMs
                                                                                : minQuestionIntervalMs;
    if (awaitingAnswer || (answeredOnce && now - lastAnswerTakenAtMs < (juce::uint32) intervalMs))
        return;

    joinFinishedQuestion();
    awaitingAnswer = true;
    question = std::make_shared<Question>();
    worker = std::thread ([q = question, weak = juce::WeakReference<ProbedJackDeviceType> (this)]() mutable {
        const auto answer = askJackServer (answerTimeLimitMs, [&q] { return q->cancelled.load(); });
        if (q->cancelled.load())
            return;
        juce::MessageManager::callAsync ([q, weak, answer] {
            if (auto* self = weak.get(); self != nullptr && self->question == q)
                self->takeAnswer (answer);
        });
    });
}

void ProbedJackDeviceType::askNow()
{
    if (awaitingAnswer)
        return;
    joinFinishedQuestion();
    takeAnswer (askJackServer (answerTimeLimitMs));
}

void ProbedJackDeviceType::takeAnswer (const JackServerAnswer& answer)
{
    awaitingAnswer = false;
    joinFinishedQuestion();

    // One line when the server stops answering (not one per question), and one when it is back.
    using Kind = JackServerAnswer::Kind;
    if (answer.kind == Kind::noAnswer && (lastAnswer.kind != Kind::noAnswer || ! answeredOnce))
        std::cerr << "The JACK server did not answer within " << answerTimeLimitMs / 1000
                  << " s; it counts as absent until it answers." << std::endl;
    else if (answer.kind == Kind::listed && lastAnswer.kind == Kind::noAnswer && answeredOnce)
        std::cerr << "The JACK server answers again." << std::endl;

    const bool listsChanged = answer.inputs != lastAnswer.inputs || answer.outputs != lastAnswer.outputs;
    lastAnswer = answer;
    answeredOnce = true;
    // Scans of the next moments (the device manager's first, the look this answer starts) share
    // this answer.
    lastAnswerTakenAtMs = juce::Time::getMillisecondCounter();
    if (answer.kind == Kind::listed)
        lastAnswerAtMs = lastAnswerTakenAtMs;

    if (onAnswer)
        onAnswer (listsChanged);
}

juce::StringArray ProbedJackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? lastAnswer.inputs : lastAnswer.outputs;
}

int ProbedJackDeviceType::getDefaultDeviceIndex (bool) const
{
    return 0; // the framework's JACK type's choice: the first client listed
}

int ProbedJackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (! innerScanned)
        return -1;
    const int index = inner->getIndexOfDevice (device, asInput);
    return index >= 0 ? getDeviceNames (asInput).indexOf (inner->getDeviceNames (asInput)[index]) : -1;
}

juce::AudioIODevice* ProbedJackDeviceType::createDevice (const juce::String& outputDeviceName,
                                                         const juce::String& inputDeviceName)
{
    const bool fresh = lastAnswer.kind == JackServerAnswer::Kind::listed
                       && juce::Time::getMillisecondCounter() - lastAnswerAtMs <= (juce::uint32) answerFreshForMs;
    const bool listed = (outputDeviceName.isNotEmpty() && lastAnswer.outputs.contains (outputDeviceName))
                        || (inputDeviceName.isNotEmpty() && lastAnswer.inputs.contains (inputDeviceName));

    if (! fresh || ! listed)
    {
        // The next look (or the next choice in the settings) finds a fresh answer.
        scanForDevices();
        return nullptr;
    }

    // The server answered a moment ago: the framework's type may ask it itself now.
    inner->scanForDevices();
    innerScanned = true;
    return inner->createDevice (outputDeviceName, inputDeviceName);
}
} // namespace cmn
