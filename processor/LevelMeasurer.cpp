/*
 * Measures the peaks of up to six channels once per block and hands them to registered meter
 * records. measureLevels() raises the entries on the audio thread and a meter drains them with
 * takePeakLevelDb(), so a peak between two ticks is held until it is taken. The measurer's lock
 * guards the client list and each record has its own spin lock; where both are needed, the
 * measurer's comes first.
 */
#include "processor/LevelMeasurer.h"

#include "app/services/MessageThreadWake.h"

#include <cmath>

namespace cmn
{
void LevelMeasurer::Client::clear() noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto& e : entries)
        e = Entry {};
    for (auto& c : clipFlags)
        c = 0;
    resetFlag = 1;
}

float LevelMeasurer::Client::takePeakLevelDb (int channel) noexcept
{
    if (channel < 0 || channel >= maxChannels)
        return clearedLevelDb;

    const juce::SpinLock::ScopedLockType sl (lock);
    auto& e = entries[channel];
    const auto level = e.peakLevelDb;
    // Falling back to -100 dB lets the next block at the -96 dB floor register; the peak time
    // stays as it was.
    e.peakLevelDb = clearedLevelDb;
    e.peakValue = 0.0f;
    return level;
}

bool LevelMeasurer::Client::sleepUntilNextBlock (MessageThreadWake& wake, juce::uint32 blocksSeen) noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // The lock also covers the increment of this count, so no block can slip in between the check
    // and the sleep.
    if (blocksMeasured != blocksSeen)
        return false;

    sleeping = true;
    wakeOnBlock = &wake;
    return true;
}

void LevelMeasurer::Client::stopSleeping() noexcept
{
    const juce::SpinLock::ScopedLockType sl (lock);
    sleeping = false;
    wakeOnBlock = nullptr;
}

void LevelMeasurer::measureLevels (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // The audio thread never waits for the message thread: a block that meets a registration
    // in progress is simply not shown.
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked() || clients.isEmpty())
        return;

    const auto nowMs = juce::Time::getApproximateMillisecondCounter();
    const int m = juce::jmin (buffer.getNumChannels(), maxChannels);
    const int n = juce::jmin (numSamples, buffer.getNumSamples());

    for (int ch = 0; ch < m; ++ch)
    {
        float peak = 0.0f;
        if (! buffer.hasBeenCleared() && n > 0)
        {
            const auto range = buffer.findMinMax (ch, 0, n);
            peak = juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd()));
        }

        // Digital silence would give log10 (0), minus infinity, so it reports the floor instead; a
        // peak of 0.5 gives about -6.02 dB.
        const float levelDb = peak > 0.0f ? 20.0f * std::log10 (peak) : floorLevelDb;

        for (auto* client : clients)
        {
            const juce::SpinLock::ScopedTryLockType sl (client->lock);
            if (! sl.isLocked())
                continue;

            auto& e = client->entries[ch];
            // An equal level counts too, so a steady tone keeps renewing its peak time.
            if (levelDb >= e.peakLevelDb)
            {
                e.peakTimeMs = nowMs;
                e.peakLevelDb = levelDb;
                e.peakValue = peak;
            }
            if (peak > clipThreshold)
                client->clipFlags[ch] = 1;
        }
    }

    for (auto* client : clients)
    {
        const juce::SpinLock::ScopedTryLockType sl (client->lock);
        if (! sl.isLocked())
            continue;

        client->numChannels = m;
        ++client->blocksMeasured;
        if (client->sleeping)
        {
            // Cleared along with the signal, so one sleep yields one signal however many blocks
            // follow.
            client->sleeping = false;
            if (client->wakeOnBlock != nullptr)
                client->wakeOnBlock->signal();
        }
    }
}

void LevelMeasurer::clear()
{
    const juce::ScopedLock sl (lock);
    for (auto* client : clients)
        client->clear();
}

void LevelMeasurer::addClient (Client* client)
{
    if (client == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    clients.addIfNotAlreadyThere (client);
}

void LevelMeasurer::removeClient (Client* client)
{
    // Waits for a measurement in progress; later ones no longer find the record.
    const juce::ScopedLock sl (lock);
    clients.removeAllInstancesOf (client);
}

int LevelMeasurer::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return clients.size();
}
} // namespace cmn
