#pragma once

#include <juce_events/juce_events.h>

/** The common base of the classes that turn bursts of change notifications, from any thread,
    into one piece of work on the message thread. Subclasses keep their own flags: a notifier sets
    a flag and then calls triggerAsyncUpdate(); handleAsyncUpdate() tests and clears each flag
    before doing its work. Any number of triggers before delivery give one callback. */
class FlaggedAsyncUpdater : public juce::AsyncUpdater
{
public:
    ~FlaggedAsyncUpdater() override = default;

    void handleAsyncUpdate() override = 0;
};
