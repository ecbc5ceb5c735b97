/*
 * Runs two microphone responses over the audio and mixes them into one or two channels. Level and
 * pan setters store atomic targets, while a change of microphone, distance or position blends up
 * to four neighbouring responses into a pending slot under a lock. A running process() call first
 * hands waiting slots to the convolutions and then takes the ramp targets, in that order, because
 * a microphone with a response still in flight must keep its old mix. prepare() has to come first:
 * it sizes the work buffers, and with a block size of 0 process() leaves the audio untouched.
 */
#include "cabfx/conv/IrCabFilter.h"

#include "app/services/TouchPages.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace ircab
{
namespace
{
constexpr float lowCutDefaultHz = 80.0f;
constexpr float highCutDefaultHz = 12000.0f;
constexpr float cutQ = 0.7f;
constexpr float lowCutMinHz = 20.0f, lowCutMaxHz = 500.0f, lowCutOffBelowHz = 20.1f;
constexpr float highCutMinHz = 500.0f, highCutMaxHz = 20000.0f, highCutOffAboveHz = 19999.0f;
// Levels at or below this become a gain of exactly 0, not merely a very small one.
constexpr float silenceDb = -100.0f;

float dbToGain (float dB) noexcept
{
    return juce::Decibels::decibelsToGain (dB, silenceDb);
}

void multiply (float* data, const float* gains, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        data[i] *= gains[i];
}

void negate (float* data, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        data[i] = -data[i];
}
} // namespace

// Creates the processing objects up front, because the other methods use most of them without a
// null check. The ramp values set here are placeholders until prepare() puts the ramps on the
// stored targets.
IrCabFilter::IrCabFilter()
{
    for (int m = 0; m < numMics; ++m)
    {
        const auto i = static_cast<std::size_t> (m);
        convolutions[i] = std::make_unique<cnv::Convolution>();
        delays[i] = std::make_unique<MicDelay>();
        lowCuts[i] = std::make_unique<CabBiquad> (BiquadType::highPass, lowCutDefaultHz, cutQ);
        highCuts[i] = std::make_unique<CabBiquad> (BiquadType::lowPass, highCutDefaultHz, cutQ);
        levelRamps[i].setCurrentAndTarget (1.0f);
        panLeftRamps[i].setCurrentAndTarget (0.5f);
        panRightRamps[i].setCurrentAndTarget (0.5f);
    }

    for (auto& r : outputRamps)
        r.setCurrentAndTarget (1.0f);

    // The twins start with the same settings as microphone 0's cuts and must keep following them:
    // in mono mode they filter the right channel while microphone 0's own cuts filter the left.
    lowCutTwin = std::make_unique<CabBiquad> (BiquadType::highPass, lowCutDefaultHz, cutQ);
    highCutTwin = std::make_unique<CabBiquad> (BiquadType::lowPass, highCutDefaultHz, cutQ);
}

IrCabFilter::~IrCabFilter()
{
    // Must happen before the members go: notifications still queued on the message thread then
    // find a null weak reference and do nothing.
    masterReference.clear();
}

//==============================================================================
template <typename Notify>
void IrCabFilter::notifyListeners (Listener* excluded, Notify&& notify)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        callListeners (excluded, notify);
        return;
    }

    juce::WeakReference<IrCabFilter> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, excluded, notify] {
        if (auto* self = weakThis.get())
            self->callListeners (excluded, notify);
    });
}

template <typename Notify>
void IrCabFilter::callListeners (Listener* excluded, const Notify& notify)
{
    // Backwards by index, so that a listener may remove itself while being called.
    for (int i = listeners.size(); --i >= 0;)
    {
        // A callback may remove several listeners at once. If four shrink to one during the call
        // at index 3, the next index 2 is pulled back to 0; if none are left it becomes -1 and the
        // loop ends.
        i = std::min (i, listeners.size() - 1);

        if (i < 0)
            break;

        if (auto* l = listeners.getUnchecked (i); l != excluded)
            notify (*l);
    }
}

void IrCabFilter::setMic (int mic, int micId, Listener* excluded)
{
    if (! isMic (mic))
        return;

    // Taken before the bank and the listener list are read, so this setter may have to wait for
    // the message thread.
    const juce::MessageManagerLock mml;
    const auto i = static_cast<std::size_t> (mic);

    if (micId == micIds[i].load() || bank == nullptr || bank->micGroups.count (micId) == 0)
        return;

    // The new id has to be stored before the update, since updateMicIr() reads it back from
    // micIds.
    micIds[i] = micId;
    updateMicIr (mic, false);
    notifyListeners (excluded, [this, mic, micId] (Listener& l) { l.micChanged (this, mic, micId); });
}

bool IrCabFilter::isMicFading (int mic) const noexcept
{
    return isMic (mic) && convolutions[(size_t) mic] != nullptr && convolutions[(size_t) mic]->isFading();
}

void IrCabFilter::restDelaysAtTargets() noexcept
{
    for (auto& delay : delays)
        delay->restAtTarget();
}

bool IrCabFilter::isFullyLoaded() noexcept
{
    // Never waits: if another thread holds the lock, the answer is simply false and the caller can
    // ask again. A response counts as loaded only when it is neither waiting in its slot, nor
    // loading, nor crossfading.
    const juce::ScopedTryLock sl (lock);

    if (! sl.isLocked())
        return false;

    for (std::size_t m = 0; m < numMics; ++m)
        if (pendingIrs[m].waiting || convolutions[m]->isLoading() || convolutions[m]->isFading())
            return false;

    return true;
}

void IrCabFilter::setDistance (int mic, int value, Listener* excluded)
{
    // exchange() stores the value and returns the old one, so a repeated value ends here without a
    // new blend. The value is kept even when no bank is set, and setBank() uses it later.
    if (! isMic (mic) || micDistances[static_cast<std::size_t> (mic)].exchange (value) == value)
        return;

    updateMicIr (mic, false);
    notifyListeners (excluded, [this, mic, value] (Listener& l) { l.distanceChanged (this, mic, value); });
}

void IrCabFilter::setPosition (int mic, int value, Listener* excluded)
{
    if (! isMic (mic) || micPositions[static_cast<std::size_t> (mic)].exchange (value) == value)
        return;

    updateMicIr (mic, false);
    notifyListeners (excluded, [this, mic, value] (Listener& l) { l.positionChanged (this, mic, value); });
}

void IrCabFilter::setLevel (int mic, int value)
{
    if (! isMic (mic))
        return;

    // 0 means silence, a separate case from the bottom of the decibel range.
    float gain = 0.0f;

    if (value > 0)
        gain = dbToGain (static_cast<float> (std::min (value, 100) - 1) * 12.0f / 99.0f - 6.0f);

    levelTargets[static_cast<std::size_t> (mic)].store (gain);
}

void IrCabFilter::setPan (int mic, int value)
{
    if (! isMic (mic))
        return;

    // The two gains add up to 2: 50 gives 1 and 1, 0 gives 2 on the left and 0 on the right, and
    // 75 gives 0.5 and 1.5.
    const float p = static_cast<float> (juce::jlimit (0, 100, value)) / 100.0f;
    panLeftTargets[static_cast<std::size_t> (mic)].store (2.0f * (1.0f - p));
    panRightTargets[static_cast<std::size_t> (mic)].store (2.0f * p);
}

void IrCabFilter::setDelay (int mic, int milliseconds)
{
    // Dividing by a double keeps the fraction: 25 ms becomes 0.025 s, where an integer division
    // would give 0.
    if (isMic (mic))
        delays[static_cast<std::size_t> (mic)]->setDelay (milliseconds / 1000.0);
}

void IrCabFilter::setPhase (int mic, bool inverted)
{
    if (isMic (mic))
        phaseInverted[static_cast<std::size_t> (mic)].store (inverted);
}

void IrCabFilter::setLowCut (int mic, float hz)
{
    if (! isMic (mic))
        return;

    const float f = juce::jlimit (lowCutMinHz, lowCutMaxHz, hz);

    // Microphone 0 also drives the twin, so both channels get the same cut in mono mode. For other
    // microphones the second entry is null and skipped.
    for (auto* band : { lowCuts[static_cast<std::size_t> (mic)].get(), mic == 0 ? lowCutTwin.get() : nullptr })
    {
        if (band == nullptr)
            continue;

        band->setFrequency (f);
        band->updateCoefficients();
        // The bottom of the range means off: 20 Hz is not above 20.1 and disables the band, 21 Hz
        // enables it.
        band->active.store (f > lowCutOffBelowHz);
    }
}

void IrCabFilter::setHighCut (int mic, float hz)
{
    if (! isMic (mic))
        return;

    const float f = juce::jlimit (highCutMinHz, highCutMaxHz, hz);

    for (auto* band : { highCuts[static_cast<std::size_t> (mic)].get(), mic == 0 ? highCutTwin.get() : nullptr })
    {
        if (band == nullptr)
            continue;

        band->setFrequency (f);
        band->updateCoefficients();
        // Here the top of the range means off: 20000 Hz disables the band, 19000 Hz enables it.
        band->active.store (f < highCutOffAboveHz);
    }
}

void IrCabFilter::setOn (bool shouldBeOn)
{
    on.store (shouldBeOn);
}

void IrCabFilter::setStereo (bool shouldBeStereo)
{
    // Stored before the update below, because updateMicIr() reads it to decide whether microphone
    // 1 follows its own settings or those of microphone 0. The blend is rebuilt only if that
    // changes its key.
    stereo.store (shouldBeStereo && numMics >= 2);

    if (numMics >= 2)
        updateMicIr (1, false);
}

void IrCabFilter::setMakeUp (float dB)
{
    makeUpDb = dB;
    updateOutputLevels();
}

void IrCabFilter::setBank (std::unique_ptr<CabIrBank> newBank)
{
    bank = std::move (newBank);

    for (int m = 0; m < numMics; ++m)
        updateMicIr (m, true);

    updateOutputLevels();
}

void IrCabFilter::updateOutputLevels()
{
    // Offset and make-up are added in decibels before the conversion: -3 and +5 give +2 dB, a gain
    // of about 1.26. Both output sides get the same target.
    const auto dB = static_cast<float> ((bank != nullptr ? bank->levelOffsetDb : 0.0) + makeUpDb);
    const auto gain = dbToGain (dB);

    for (auto& t : outputTargets)
        t.store (gain);
}

void IrCabFilter::addListener (Listener* listener)
{
    const juce::MessageManagerLock mml;
    listeners.addIfNotAlreadyThere (listener);
}

void IrCabFilter::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

//==============================================================================
IrCabFilter::AxisBlend IrCabFilter::computeAxis (int count, int value) noexcept
{
    if (count < 2)
        return {};

    const double cellWidth = 100.0 / (count - 1);
    // More than 101 cells would make the integer cell width 0; such grids are not addressable by
    // 0..100, so they fall back to one cell per unit instead of dividing by zero.
    const int step = std::max (1, static_cast<int> (cellWidth));

    AxisBlend a;
    // Limited to count - 2 because cell + 1 must exist too: with 5 entries, 100 / 25 gives 4,
    // which becomes cell 3 with weights 0 and 100.
    a.cell = juce::jlimit (0, count - 2, value / step);
    // The limits matter when the width is not whole. With 4 entries the step is 33 but the width
    // 33.33, so 33 lands in cell 1 with raw weights 101 and -1, held at 100 and 0.
    a.weight0 = juce::jlimit (0, 100, static_cast<int> (std::nearbyint (((a.cell + 1) * cellWidth - value) * 100.0 / cellWidth)));
    a.weight1 = juce::jlimit (0, 100, static_cast<int> (std::nearbyint ((value - a.cell * cellWidth) * 100.0 / cellWidth)));
    return a;
}

// Mixes four neighbours in two passes, first along the positions of a row, then across the two
// distance rows. Inner weights 60/40 and outer weights 25/75 give shares of 0.15, 0.10, 0.45 and
// 0.30.
juce::AudioBuffer<float> IrCabFilter::blendGroup (const CabMicGroup& group, const AxisBlend& outer, const AxisBlend& inner)
{
    // Returns null outside the grid, for instance for the second row of a group with one distance
    // or in a row shorter than the first. Such a neighbour adds nothing to the blend.
    const auto item = [&group] (int row, int position) -> const CabIrItem* {
        if (row < 0 || row >= static_cast<int> (group.distances.size()))
            return nullptr;

        const auto& items = group.distances[static_cast<std::size_t> (row)].items;
        return position >= 0 && position < static_cast<int> (items.size()) ? &items[static_cast<std::size_t> (position)] : nullptr;
    };

    const CabIrItem* irs[2][2] = { { item (outer.cell, inner.cell), item (outer.cell, inner.cell + 1) },
                                   { item (outer.cell + 1, inner.cell), item (outer.cell + 1, inner.cell + 1) } };
    int length = 0;

    for (auto& row : irs)
        for (auto* ir : row)
            if (ir != nullptr)
                length = std::max (length, ir->getNumSamples());

    // As long as the longest neighbour; shorter responses count as silent past their end.
    juce::AudioBuffer<float> result (1, length);
    result.clear();

    if (length == 0)
        return result;

    juce::AudioBuffer<float> rowScratch (1, length);
    const float innerWeights[2] = { static_cast<float> (inner.weight0) / 100.0f, static_cast<float> (inner.weight1) / 100.0f };
    const float outerWeights[2] = { static_cast<float> (outer.weight0) / 100.0f, static_cast<float> (outer.weight1) / 100.0f };
    auto* out = result.getWritePointer (0);

    for (int r = 0; r < 2; ++r)
    {
        rowScratch.clear();
        auto* row = rowScratch.getWritePointer (0);

        for (int c = 0; c < 2; ++c)
            if (const auto* ir = irs[r][c])
                for (int s = 0; s < ir->getNumSamples(); ++s)
                    row[s] += ir->getSample (s) * innerWeights[c];

        for (int s = 0; s < length; ++s)
            out[s] += row[s] * outerWeights[r];
    }

    return result;
}

void IrCabFilter::updateMicIr (int mic, bool force)
{
    if (! isMic (mic) || bank == nullptr)
        return;

    // In mono mode both convolutions use microphone 0's settings, so the two channels get the same
    // response.
    const auto source = static_cast<std::size_t> (stereo.load() ? mic : 0);
    const auto id = micIds[source].load();
    const auto found = bank->micGroups.find (id);

    if (id < 0 || found == bank->micGroups.end())
        return;

    const auto& group = found->second;
    const auto rows = static_cast<int> (group.distances.size());

    if (rows == 0 || group.distances.front().items.empty())
        return;

    // The first row sets the position grid for the whole group.
    const auto items = static_cast<int> (group.distances.front().items.size());
    BlendKey key;
    key.micId = id;
    key.outer = computeAxis (rows, micDistances[source].load());
    key.inner = computeAxis (items, micPositions[source].load());

    auto& cached = blendCache[static_cast<std::size_t> (mic)];

    // Skips the costly blend when the id, cells and weights are unchanged, unless the caller knows
    // that the bank behind them is new.
    if (! (key == cached) || force)
    {
        cached = key;
        auto blended = blendGroup (group, key.outer, key.inner);
        {
            // The blend is finished before the lock is taken, so the lock covers only a swap and
            // two assignments, and the audio thread seldom finds it held.
            const juce::ScopedLock sl (lock);
            auto& slot = pendingIrs[static_cast<std::size_t> (mic)];
            std::swap (slot.buffer, blended);
            slot.sampleRate = bank->irSampleRate;
            slot.waiting = true;
        }
        // `blended` now holds the older unsent blend, freed here on the message thread.
    }

    // In mono mode microphone 1 copies microphone 0, so its response must be renewed as well. The
    // recursion ends there, as it is entered only for microphone 0.
    if (mic == 0 && ! stereo.load())
        updateMicIr (1, force);
}

//==============================================================================
int IrCabFilter::rampLengthSamples (double rate) noexcept
{
    // 50 ms in whole samples, for example 2400 at 48000 Hz. The float 0.05f lies slightly above
    // 0.05, so floor() does not drop to 2399 there.
    return static_cast<int> (std::floor (static_cast<double> (0.05f) * rate));
}

void IrCabFilter::prepare (double newSampleRate, int newBlockSize)
{
    jassert (newSampleRate > 0.0 && newBlockSize > 0);
    sampleRate = newSampleRate;
    // At least 1, since process() advances by chunks of this size and treats 0 as not prepared.
    blockSize = std::max (1, newBlockSize);
    const auto rampLength = rampLengthSamples (sampleRate);

    for (std::size_t m = 0; m < numMics; ++m)
    {
        convolutions[m]->prepare (sampleRate, blockSize);
        delays[m]->prepare (1, MicDelay::cabinetMaxSeconds, sampleRate);

        for (auto* ramp : { &levelRamps[m], &outputRamps[m], &panLeftRamps[m], &panRightRamps[m] })
            ramp->setLengthAndRest (rampLength);

        // Starting on the current targets means that playback begins at the set mix, without a
        // fade from older values.
        levelRamps[m].setCurrentAndTarget (levelTargets[m].load());
        outputRamps[m].setCurrentAndTarget (outputTargets[m].load());
        panLeftRamps[m].setCurrentAndTarget (panLeftTargets[m].load());
        panRightRamps[m].setCurrentAndTarget (panRightTargets[m].load());
        lowCuts[m]->prepare (blockSize, sampleRate);
        highCuts[m]->prepare (blockSize, sampleRate);
    }

    lowCutTwin->prepare (blockSize, sampleRate);
    highCutTwin->prepare (blockSize, sampleRate);
    // Channels 0 and 1 hold the microphone signals, 2 and 3 the stereo left and right mix. The
    // gain buffer has three scratch channels and two for microphone 0's pan, which must survive
    // until the end of the chunk.
    workBuffer.setSize (4, blockSize);
    gainBuffer.setSize (5, blockSize);
    cmn::touchPagesOfChannels (workBuffer);
    cmn::touchPagesOfChannels (gainBuffer);
}

void IrCabFilter::release()
{
    sampleRate = 0.0;
    // A block size of 0 makes process() return early until prepare() runs again.
    blockSize = 0;

    for (std::size_t m = 0; m < numMics; ++m)
    {
        convolutions[m]->reset();
        delays[m]->reset();
    }
}

//==============================================================================
void IrCabFilter::handOverPendingIrs() noexcept
{
    // The audio thread must not wait for the message thread. If the lock is busy, the slots and
    // the irInFlight flags stay as they are and the next block tries again.
    const juce::ScopedTryLock sl (lock);

    if (! sl.isLocked())
        return;

    for (std::size_t m = 0; m < numMics; ++m)
    {
        auto& slot = pendingIrs[m];

        // While an earlier request still waits for room in the loader's ring, the newer blend stays
        // here, where the message thread replaces it; the audio thread never frees an IR.
        if (slot.waiting && ! convolutions[m]->hasPendingLoad())
        {
            convolutions[m]->loadImpulseResponse (std::move (slot.buffer), slot.sampleRate);
            slot.waiting = false;
        }

        // Covers both stages of the journey, waiting in the slot and loading; takeRampTargets()
        // reads it right afterwards.
        irInFlight[m] = slot.waiting || convolutions[m]->isLoading();
    }
}

void IrCabFilter::takeRampTargets() noexcept
{
    for (std::size_t m = 0; m < numMics; ++m)
    {
        outputRamps[m].setTarget (outputTargets[m].load (std::memory_order_relaxed));

        // A microphone whose new response is still on its way keeps its level and pan until the
        // response crossfades in: both ramps last as long as the crossfade, so the new mix and
        // the new sound arrive together. Moved ahead of it, the new mix would play the old
        // responses in proportions neither setting has (louder than both when one microphone
        // rises while the other still sounds as before).
        if (irInFlight[m])
            continue;

        levelRamps[m].setTarget (levelTargets[m].load (std::memory_order_relaxed));
        panLeftRamps[m].setTarget (panLeftTargets[m].load (std::memory_order_relaxed));
        panRightRamps[m].setTarget (panRightTargets[m].load (std::memory_order_relaxed));
    }
}

void IrCabFilter::clearAudioState() noexcept
{
    for (std::size_t m = 0; m < numMics; ++m)
    {
        convolutions[m]->clearHistory();
        delays[m]->reset();
        lowCuts[m]->reset();
        highCuts[m]->reset();
    }

    lowCutTwin->reset();
    highCutTwin->reset();
}

// Leaves n usable gains in either case: when fill() returns false, the array is filled with the
// constant target, so callers can multiply without asking whether the ramp is moving.
void IrCabFilter::fillGains (cnv::LinearRamp& ramp, float* gains, int n) noexcept
{
    if (! ramp.fill (gains, n))
        std::fill (gains, gains + n, ramp.getTarget());
}

void IrCabFilter::process (juce::dsp::AudioBlock<float> block) noexcept
{
    const auto channels = block.getNumChannels();

    if (! on.load() || channels == 0 || blockSize == 0)
    {
        ranLastBlock = false;
        return;
    }

    // Nothing of the cabinet ran while it was off: what its convolutions, delay lines and cuts
    // hold belongs to the playing before, however long ago, and would sound again now.
    if (! ranLastBlock)
        clearAudioState();

    ranLastBlock = true;
    handOverPendingIrs();
    takeRampTargets();
    // Read once, so that a switch during the call cannot give two chunks of one block different
    // modes.
    const bool isStereoNow = stereo.load() && numMics >= 2;

    for (std::size_t start = 0; start < block.getNumSamples();)
    {
        // The work buffers hold blockSize samples, so larger blocks are split: 1100 samples at a
        // block size of 512 run as 512, 512 and 76.
        const auto n = std::min (block.getNumSamples() - start, static_cast<std::size_t> (blockSize));
        processChunk (block.getSubBlock (start, n), isStereoNow);
        start += n;
    }
}

void IrCabFilter::processChunk (juce::dsp::AudioBlock<float> block, bool isStereoNow) noexcept
{
    const int n = static_cast<int> (block.getNumSamples());
    const bool twoChannels = block.getNumChannels() >= 2;
    auto* m0 = workBuffer.getWritePointer (0);
    auto* m1 = workBuffer.getWritePointer (1);
    auto* gainA = gainBuffer.getWritePointer (0);
    auto* gainB = gainBuffer.getWritePointer (1);
    auto* gainC = gainBuffer.getWritePointer (2);
    auto* panLeft0 = gainBuffer.getWritePointer (3);
    auto* panRight0 = gainBuffer.getWritePointer (4);

    std::copy (block.getChannelPointer (0), block.getChannelPointer (0) + n, m0);
    // With a single input channel, both convolutions receive a copy of it. The copies also keep
    // the input intact until the results are written back.
    const auto* second = block.getChannelPointer (twoChannels ? 1 : 0);
    std::copy (second, second + n, m1);

    convolutions[0]->process (m0, m0, n);
    fillGains (levelRamps[0], gainA, n);
    multiply (m0, gainA, n);

    if (phaseInverted[0].load())
        negate (m0, n);

    convolutions[1]->process (m1, m1, n);

    if (isStereoNow)
    {
        fillGains (levelRamps[1], gainB, n);
        multiply (m1, gainB, n);

        if (phaseInverted[1].load())
            negate (m1, n);
    }
    else
    {
        multiply (m1, gainA, n); // exactly the gains microphone 0 received

        if (phaseInverted[0].load())
            negate (m1, n);
    }

    // The stereo side (pan mix, delay lines, microphone 1's cuts) runs in mono mode too, and the
    // mono side's right-hand cuts run in stereo mode: whichever comes back at a switch of STEREO
    // holds the playing of now, never what it held when it last sounded (a delay line would
    // replay up to 0.1 s of it). The convolutions are the costly part, and both serve both modes.
    float* stereoLeft = workBuffer.getWritePointer (2);
    float* stereoRight = workBuffer.getWritePointer (3);
    // Microphone 0's pan gains are taken once per chunk: in mono mode they also pan the output.
    fillGains (panLeftRamps[0], panLeft0, n);
    // gainC is scratch for microphone 1's pan: the left mix must be finished before the right
    // gains overwrite it.
    fillGains (panLeftRamps[1], gainC, n);

    for (int i = 0; i < n; ++i)
        stereoLeft[i] = m0[i] * panLeft0[i] + m1[i] * gainC[i];

    fillGains (panRightRamps[0], panRight0, n);
    fillGains (panRightRamps[1], gainC, n);

    for (int i = 0; i < n; ++i)
        stereoRight[i] = m0[i] * panRight0[i] + m1[i] * gainC[i];

    // From here on, index 0 and 1 stand for the left and right output side rather than a
    // microphone: these delays and cuts act on the panned mix of both.
    delays[0]->process (stereoLeft, n);
    delays[1]->process (stereoRight, n);
    lowCuts[1]->process (stereoRight, n);
    highCuts[1]->process (stereoRight, n);
    // Changes m1 in place, so it must come after both stereo mixes have read it.
    lowCutTwin->process (m1, n);
    highCutTwin->process (m1, n);

    float* left = isStereoNow ? stereoLeft : m0;
    float* right = isStereoNow ? stereoRight : m1;

    // One pair of left cuts serves both modes, because it runs on whichever left signal is heard;
    // only the right side needs separate filters.
    lowCuts[0]->process (left, n);
    highCuts[0]->process (left, n);
    fillGains (outputRamps[0], gainA, n);
    multiply (left, gainA, n);

    // The left side is already multiplied, so gainA can be refilled. In mono mode it keeps the
    // left gains, and both channels follow the same ramp.
    if (isStereoNow)
        fillGains (outputRamps[1], gainA, n);

    multiply (right, gainA, n);

    const float trim = outputTrim.load (std::memory_order_relaxed);

    // Applied to both sides at once without a ramp; a trim of exactly 1 skips the loop.
    if (trim != 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] *= trim;
            right[i] *= trim;
        }
    }

    std::copy (left, left + n, block.getChannelPointer (0));

    if (twoChannels)
    {
        std::copy (right, right + n, block.getChannelPointer (1));

        // The stereo mix already contains the pan, so only mono mode applies it here. With one
        // output channel, mono mode uses no pan, and stereo mode writes just the left mix.
        if (! isStereoNow)
        {
            multiply (block.getChannelPointer (0), panLeft0, n);
            multiply (block.getChannelPointer (1), panRight0, n);
        }
    }
}
} // namespace ircab
