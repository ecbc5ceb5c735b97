#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace cmn
{
class MessageThreadWake;

/** Peak metering of one signal point of the processor (its input or its output).

    Meters embed a Client record and register it; once per block the audio thread measures the
    block's per-channel peaks and raises the peak entries of every registered record, and the
    meter's timer takes them on the message thread. A meter whose bars rest stops its timer and
    lets the next block wake it (Client::sleepUntilNextBlock), so meters cost nothing while no
    audio runs.

    Threading: measureLevels() runs on the audio thread and never waits: when the message thread
    holds the measurer (adding, removing or clearing a client) the block is not measured, and a
    record whose spin lock is taken by its meter misses that one block. addClient(), removeClient()
    and clear() run on the message thread; once removeClient() has returned, the audio thread no
    longer touches the record, so the meter may be destroyed.

    Lifetime: shared through a reference-counted pointer by the processor and every meter that
    shows it; a record must be removed before it is destroyed. */
class LevelMeasurer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LevelMeasurer>;

    static constexpr int maxChannels = 6;
    /** Reported for a channel whose peak is 0 or whose buffer is marked silent. */
    static constexpr float floorLevelDb = -96.0f;
    /** Held by a cleared entry, below the floor so that the first block always replaces it. */
    static constexpr float clearedLevelDb = -100.0f;
    /** A peak above this sets the channel's clip flag. */
    static constexpr float clipThreshold = 0.999f;

    /** The record a meter embeds. Every access goes under its spin lock. */
    struct Client
    {
        struct Entry
        {
            juce::uint32 peakTimeMs = 0;
            float peakLevelDb = clearedLevelDb;
            float peakValue = 0.0f;
        };

        Entry entries[maxChannels];
        juce::uint8 clipFlags[maxChannels] {};
        int numChannels = 0;
        juce::uint8 resetFlag = 1;
        /** Blocks measured into this record (wrapping); a meter compares it between its ticks. */
        juce::uint32 blocksMeasured = 0;
        /** While set, the next block measured clears it and signals wakeOnBlock: a meter at rest
            stops its timer until a block comes (sleepUntilNextBlock). */
        bool sleeping = false;
        MessageThreadWake* wakeOnBlock = nullptr;
        juce::SpinLock lock;

        /** Every entry to time 0, -100 dB and value 0, clip flags to 0, reset flag to 1; the
            channel count stays. Takes the record's lock. */
        void clear() noexcept;

        /** Takes the peak level of one channel and resets that entry's level and value, as the
            meter's timer does. Takes the record's lock. [message thread] */
        float takePeakLevelDb (int channel) noexcept;

        /** The record goes to sleep (true) unless a block was measured since blocksMeasured read
            blocksSeen: then the meter has a new peak to take and must tick on (false). Asleep, the
            next block measured signals wake once; the wake must outlive the registration.
            Takes the record's lock. [message thread] */
        bool sleepUntilNextBlock (MessageThreadWake& wake, juce::uint32 blocksSeen) noexcept;

        /** Ends a sleep without a block (the meter ticks again for another reason). Takes the
            record's lock. [message thread] */
        void stopSleeping() noexcept;
    };

    LevelMeasurer() = default;
    ~LevelMeasurer() override = default;

    /** Measures the first numSamples samples of each of the buffer's first six channels and
        raises the entries of every client, and wakes the clients that sleep (one eventfd write
        each). Allocates nothing, never blocks. [audio thread] */
    void measureLevels (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    /** Clears every registered record. [message thread] */
    void clear();

    /** Registers a record; a record that is already registered is not added again, so a single
        removeClient() always takes it out. May allocate. [message thread] */
    void addClient (Client* client);

    /** Unregisters a record (every occurrence). [message thread] */
    void removeClient (Client* client);

    int getNumClients() const;

private:
    juce::CriticalSection lock;
    juce::Array<Client*> clients;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LevelMeasurer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeasurer)
};
} // namespace cmn
