#include "processor/StateChangeDuck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace cmn
{
namespace
{
// A block older than this (or than a few blocks, when they are long) means the device stopped.
constexpr std::uint32_t liveWindowMs = 100;
// How long the message thread waits for silence beyond the fade and a few blocks.
constexpr int waitMarginMs = 20;

int samplesFor (double seconds, double rateHz) { return std::max (1, (int) std::lround (seconds * rateHz)); }
} // namespace

void StateChangeDuck::prepare (double sampleRateHz)
{
    const double rate = sampleRateHz > 0.0 ? sampleRateHz : 48000.0;
    rateHz.store (rate);
    fadeOutStep = 1.0f / (float) samplesFor (fadeOutSeconds, rate);
    fadeInStep = 1.0f / (float) samplesFor (fadeInSeconds, rate);
    minHoldSamples = samplesFor (minHoldSeconds, rate);
    maxHoldSamples = samplesFor (maxHoldSeconds, rate);
    maxSilentSamples = samplesFor (maxSilentSeconds, rate);

    // A change in hand when the device stopped (asked for and not yet taken up: its setter may
    // still be at work; being faded out; held until it settles) is silenced still: the device
    // comes back silent, and the hold starts again, counted at the new rate, as the parts may
    // take the new rate as long again to settle. One fading in had settled: it goes on rising
    // from where it was.
    const auto newest = requested.load();
    const bool inHand = newest != handled || phase == Phase::fadingOut || phase == Phase::silent;
    handled = newest;
    heldSamples = silentSamples = 0;
    setBeforeBlock = false;
    if (inHand)
    {
        phase = Phase::silent;
        gain = 0.0f;
        tailClearDue = false;
        silentFor.store (handled);
        active.store (true);
    }
    else if (phase != Phase::fadingIn)
    {
        phase = Phase::open;
        gain = 1.0f;
        tailClearDue = false;
        active.store (false);
    }
}

bool StateChangeDuck::blocksRunElsewhere() const noexcept
{
    if (blockThread.load() == std::this_thread::get_id())
        return false;

    const auto sinceMs = juce::Time::getMillisecondCounter() - lastBlockMs.load();
    const auto windowMs = std::max (liveWindowMs, (std::uint32_t) (4.0f * blockMs.load()));
    return lastBlockMs.load() != 0 && sinceMs < windowMs;
}

StateChangeDuck::Scope::Scope (StateChangeDuck& duck, bool wanted) : owner (duck)
{
    if (owner.scopeDepth++ > 0 || ! wanted || ! owner.blocksRunElsewhere())
        return;

    generation = owner.requested.load() + 1;
    if (generation == 0)
        generation = 1; // 0 means "none"
    owner.requested.store (generation);

    const auto waitMs = (int) (1000.0 * fadeOutSeconds) + (int) (3.0f * owner.blockMs.load()) + waitMarginMs;
    const auto end = juce::Time::getMillisecondCounter() + (std::uint32_t) waitMs;
    while (owner.silentFor.load() != generation && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    // Not silent in time (the device stopped meanwhile): the settings are set anyway, and the
    // blocks, if they run again, open the output once they have settled.
}

StateChangeDuck::Scope::~Scope()
{
    --owner.scopeDepth;
    if (generation != 0)
        owner.applied.store (generation);
}

StateChangeDuck::BlockTask StateChangeDuck::beginBlock (int numSamples) noexcept
{
    blockThread.store (std::this_thread::get_id());
    auto now = juce::Time::getMillisecondCounter();
    lastBlockMs.store (now != 0 ? now : 1);
    blockMs.store ((float) (1000.0 * numSamples / rateHz.load()));

    // Whether the newest change was fully set is read here, before the block runs, and holds for
    // the whole block: the parts then answer at its end for settings they have all been given.
    const auto newest = requested.load();
    const auto set = applied.load();
    if (newest != handled)
    {
        handled = newest;
        heldSamples = 0;
        silentSamples = 0;
        if (phase != Phase::silent)
            phase = Phase::fadingOut;
        active.store (true);
    }
    setBeforeBlock = set == handled;

    BlockTask task;
    // A change that arrives as the output was to fade in fades it out again: its tails are
    // cleared when it comes back, not while they are still heard.
    task.clearTails = tailClearDue && phase == Phase::fadingIn;
    tailClearDue = false;
    task.restGlides = phase == Phase::silent && setBeforeBlock;
    task.askSettled = task.restGlides;
    return task;
}

void StateChangeDuck::endBlock (float* const* channels, int numChannels, int numSamples, bool settled) noexcept
{
    if (phase == Phase::open)
        return;

    if (phase == Phase::silent)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::fill (channels[ch], channels[ch] + numSamples, 0.0f);

        silentFor.store (handled);
        silentSamples += numSamples;
        if (setBeforeBlock)
            heldSamples += numSamples;

        const bool settledAfterHold = setBeforeBlock && settled && heldSamples >= minHoldSamples;
        if (settledAfterHold || heldSamples >= maxHoldSamples || silentSamples >= maxSilentSamples)
        {
            phase = Phase::fadingIn; // from the next block on
            tailClearDue = true;
        }
        return;
    }

    const bool out = phase == Phase::fadingOut;
    for (int i = 0; i < numSamples; ++i)
    {
        gain = out ? std::max (0.0f, gain - fadeOutStep) : std::min (1.0f, gain + fadeInStep);
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }

    if (out && gain <= 0.0f)
    {
        phase = Phase::silent;
        silentFor.store (handled);
    }
    else if (! out && gain >= 1.0f)
    {
        phase = Phase::open;
        active.store (false);
    }
}
} // namespace cmn
