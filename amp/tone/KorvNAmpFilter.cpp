#include "amp/tone/KorvNAmpFilter.h"

#include "amp/sets/ModelSet.h"
#include "app/services/SignalGuard.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace nmdl
{
namespace
{
constexpr float silenceDb = -100.0f;

float dbToGain (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db);
}

void applyRamp (LinearRamp& ramp, float* data, int numSamples) noexcept
{
    if (! ramp.isMoving())
    {
        juce::FloatVectorOperations::multiply (data, ramp.target, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        data[i] *= ramp.next();
}

void setTargetIfChanged (LinearRamp& ramp, float target) noexcept
{
    if (! nearlyEqual (ramp.target, target))
        ramp.setTarget (target);
}
} // namespace

KorvNAmpFilter::KorvNAmpFilter (std::shared_ptr<KorvModelFilter::CommandQueue> queue, KorvModelFilter::SetBuilder builder)
    : stage (std::make_unique<NeuralAmpStage> (std::move (queue), std::move (builder)))
{
}

KorvNAmpFilter::~KorvNAmpFilter() = default;

KorvNAmpFilter::MasterGains KorvNAmpFilter::masterGainsFor (float x) noexcept
{
    if (nearlyEqual (x, 0.5f))
        return { 1.0f, 1.0f };

    if (x > 0.5f)
        return { dbToGain (masterDriveDb * 2.0f * (x - 0.5f)), dbToGain (masterPostDb * 2.0f * (x - 0.5f)) };

    return { 1.0f, 2.0f * x };
}

float KorvNAmpFilter::presenceGainDbFor (float w) noexcept
{
    if (w > 0.5f)
        return (w - 0.5f) * 2.0f * presenceMaxDb;

    return presenceMinDb + (0.0f - presenceMinDb) * 2.0f * w;
}

void KorvNAmpFilter::setGain (float normalised)
{
    stage->setGainKnob (std::clamp (normalised, 0.0f, 1.0f));
}

void KorvNAmpFilter::setPresence (float normalised)
{
    presenceTargetDb.store (presenceGainDbFor (normalised));
}

void KorvNAmpFilter::setMaster (float normalised)
{
    masterTarget.write (masterGainsFor (normalised));
}

void KorvNAmpFilter::setOutputLevel (float levelDb)
{
    levelTarget.store (levelDb <= silenceDb ? 0.0f : dbToGain (levelDb));
}

void KorvNAmpFilter::setModelPack (const void* packData, size_t packSize, float levelDb)
{
    handOver (pendingPack, pendingLevelDb, pendingKey, packData, packSize, levelDb);
}

void KorvNAmpFilter::setSparePack (const void* packData, size_t packSize, float levelDb)
{
    handOver (sparePack, spareLevelDb, spareKey, packData, packSize, levelDb);
}

void KorvNAmpFilter::handOver (juce::MemoryBlock& slot, float& slotLevelDb, std::uint64_t& slotKey, const void* packData,
                               size_t packSize, float levelDb)
{
    // Copied and keyed before the lock, which the audio thread only tries.
    juce::MemoryBlock copy (packData, packSize);
    const auto key = KorvModelFilter::packKeyOf (packData, packSize, levelDb);
    {
        const std::lock_guard<std::mutex> lock (packMutex);
        slotLevelDb = levelDb;
        slotKey = key;
        slot.swapWith (copy);
        packWaiting.store (! pendingPack.isEmpty());
    }
    // A pack the audio thread never took is freed here, outside the lock.
}

bool KorvNAmpFilter::hasPendingPack()
{
    const std::lock_guard<std::mutex> lock (packMutex);
    return ! pendingPack.isEmpty();
}

void KorvNAmpFilter::prepare (int newBlockSize, double newSampleRate)
{
    jassert (newSampleRate > 0.0 && newBlockSize > 0);
    sampleRate = newSampleRate;
    blockSize = newBlockSize;

    toneControls.prepare (newBlockSize, newSampleRate);
    for (auto& band : presenceBands)
    {
        band.setGainDb (presenceTargetDb.load());
        band.prepare (newBlockSize, newSampleRate);
    }

    presenceMove = {};
    toneMove = {};
    gainScratch.assign ((size_t) newBlockSize, 0.0f);
    weightScratch.assign ((size_t) newBlockSize, 0.0f);
    presenceScratch.assign ((size_t) newBlockSize, 0.0f);
    toneWeightScratch.assign ((size_t) newBlockSize, 1.0f);
    fromScratch.assign ((size_t) newBlockSize, 0.0f);
    modelWeightScratch.assign ((size_t) newBlockSize, 1.0f);
    fromInputScratch.assign ((size_t) newBlockSize, 0.0f);
    pathsApart = false;
    filterMoveSamples = std::max (1, (int) std::floor (filterMoveSeconds * newSampleRate));
    maxToneWaitSamples = (int) std::floor (maxToneWaitSeconds * newSampleRate);
    toneWaitedSamples = 0;
    historySamples = (int) std::ceil (modelHistorySeconds * newSampleRate);
    samplesSinceModelMove = historySamples;
    // A preparation brings the models back to their rest and clears the filters: nothing is
    // left to run down.
    memorySamples = (int) std::ceil (memorySeconds * newSampleRate);
    unheardSamplesLeft = 0;
    silenceScratch.assign ((size_t) newBlockSize, 0.0f);
    stage->prepare (newSampleRate, newBlockSize);

    const int rampSteps = (int) std::floor (gainRampSeconds * newSampleRate);
    preGain.stepsToTarget = rampSteps;
    outputGain.setRampLength (rampSteps);

    applyDriveTarget();
    applyOutputTarget();
    preGain.jumpTo (preGain.target);
    outputGain.jumpTo (postGainTarget * levelGainTarget);
}

void KorvNAmpFilter::takePendingPack() noexcept
{
    std::unique_lock<std::mutex> lock (packMutex, std::try_to_lock);

    if (! lock.owns_lock())
        return;

    auto& models = stage->getModelFilter();

    // The model filter takes the bytes (the block is left empty, nothing is freed here); when
    // its queue cannot take them yet, the pack stays pending for the next block.
    if (! pendingPack.isEmpty() && models.loadPack (pendingPack, pendingLevelDb, pendingKey))
    {
        pendingLevelDb = 0.0f;
        packWaiting.store (false);
    }

    // The spare goes after the pack asked to play, so that the loader builds that one first.
    if (pendingPack.isEmpty() && ! sparePack.isEmpty())
        (void) models.standByPack (sparePack, spareLevelDb, spareKey);
}

bool KorvNAmpFilter::isChannelChanging() noexcept
{
    // Before the first set there is nothing to hold: the clean path follows the settings.
    auto& models = stage->getModelFilter();
    return models.hasSet() && (packWaiting.load() || models.isLoadInFlight());
}

bool KorvNAmpFilter::isModelStageStill() noexcept
{
    auto& models = stage->getModelFilter();
    if (models.isCrossfading())
        return false;

    const auto* set = models.getCurrentSet();
    return set == nullptr || ! set->isMoving();
}

bool KorvNAmpFilter::isSettled() noexcept
{
    return ! isChannelChanging() && isModelStageStill() && samplesSinceModelMove >= historySamples
           && ! toneControls.isCircuitComing() && ! toneControls.hasNewCircuit();
}

void KorvNAmpFilter::applyDriveTarget() noexcept
{
    MasterGains master;

    if (masterTarget.tryRead (master))
        masterApplied = master;

    setTargetIfChanged (preGain, masterApplied.pre);
}

void KorvNAmpFilter::applyOutputTarget() noexcept
{
    postGainTarget = masterApplied.post;
    levelGainTarget = levelTarget.load();
    outputGain.setTarget (postGainTarget * levelGainTarget);
}

void KorvNAmpFilter::startPresenceChange() noexcept
{
    auto& other = presenceBands[1 - presenceLive];
    other.setGainDb (presenceTargetDb.load());
    other.updateCoefficients();
    presenceMove.start (outputGain.getMoveProgress(), outputGain.isMoving());
}

bool KorvNAmpFilter::isToneComing (int numSamples) noexcept
{
    // Built but not taken yet is not coming: it is taken in this block.
    if (! toneStackEnabled.load() || toneControls.hasNewCircuit() || ! toneControls.isCircuitComing())
    {
        toneWaitedSamples = 0;
        return false;
    }

    // A message thread held up for long does not hold the other settings with it.
    if (toneWaitedSamples >= maxToneWaitSamples)
        return false;

    toneWaitedSamples += numSamples;
    return true;
}

void KorvNAmpFilter::processAfterStage (float* mono, int n, const float* fromPath) noexcept
{
    const int chunk = std::max (1, (int) gainScratch.size());
    const bool toneRuns = toneStackEnabled.load();

    if (! toneRuns)
        toneMove.active = false;

    for (int offset = 0; offset < n; offset += chunk)
    {
        const int m = std::min (chunk, n - offset);
        float* x = mono + offset;
        float* gains = gainScratch.data();
        float* presenceWeights = weightScratch.data();
        float* toneWeights = toneWeightScratch.data();
        float* other = presenceScratch.data();

        for (int i = 0; i < m; ++i)
        {
            float pathWeight;
            gains[i] = outputGain.next (pathWeight);
            const float progress = outputGain.getMoveProgress();
            // Moving along with the gain, the filters' mix before it must be w * g1 / g for the
            // output to be (1 - w) * g0 * old + w * g1 * new, whether the gain follows the move
            // or ramps on its own (a falling one, in 5 ms).
            const float byGain = gains[i] > 0.0f ? std::min (1.0f, pathWeight * outputGain.getTarget() / gains[i]) : 1.0f;
            presenceWeights[i] = presenceMove.active ? presenceMove.follow (progress, byGain) : 1.0f;
            toneWeights[i] = toneMove.active ? toneMove.follow (progress, byGain) : 1.0f;
        }

        // Apart, the filters on their way out play the model stage's old sound and the new ones
        // its new sound; else both hear the one sound.
        std::copy (x, x + m, other);

        if (fromPath != nullptr)
            std::copy (fromPath + offset, fromPath + offset + m, x);

        presenceBands[presenceLive].process (x, m);
        presenceBands[1 - presenceLive].process (other, m);

        if (presenceMove.active)
            for (int i = 0; i < m; ++i)
                x[i] += presenceWeights[i] * (other[i] - x[i]);

        if (toneRuns)
        {
            if (toneMove.active && presenceMove.active)
            {
                // Each path through its own filters: the new tone stack hears the new presence,
                // the old ones the presence as it was fading.
                toneControls.processTaken (other, m, toneWeights, x);
                std::copy (other, other + m, x);
            }
            else
            {
                toneControls.processTaken (x, m, toneWeights);
            }
        }

        if (presenceMove.active && presenceMove.weight >= 1.0f)
        {
            presenceLive = 1 - presenceLive;
            presenceMove.active = false;
        }

        if (toneMove.active && toneMove.weight >= 1.0f)
            toneMove.active = false;

        for (int i = 0; i < m; ++i)
            x[i] *= gains[i];
    }
}

void KorvNAmpFilter::process (juce::AudioBuffer<float>& buffer, StereoInput stereoInput) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    if (numChannels == 0 || n == 0)
        return;

    unheardSamplesLeft = memorySamples;
    float* mono = buffer.getWritePointer (0);

    // One non-finite sample let in would stay for good in the state that feeds back on itself
    // (an LSTM's cell, the DC blocker, the presence and tone filters): the amp would play
    // silence or NaN until it was rebuilt. Cleared at the door (as absurd levels are), whoever
    // calls, the fault leaves the amp's memory like any other input and it plays on.
    cmn::signalguard::clearBadSamples (buffer.getArrayOfWritePointers(),
                                       stereoInput == StereoInput::yes ? std::min (numChannels, 2) : 1, n);

    if (stereoInput == StereoInput::yes && numChannels >= 2)
    {
        juce::FloatVectorOperations::add (mono, buffer.getReadPointer (1), n);
        juce::FloatVectorOperations::multiply (mono, 0.5f, n);
    }

    takePendingPack();

    // While another channel's set is on its way the current one plays on as it was set, and the
    // new channel's settings wait for its set: they belong to it. With the other channel's set
    // standing by, that is this block or the next; otherwise the loader's build time, which no
    // silence should stand in for.
    bool changing = isChannelChanging();

    // A tone stack built for new settings holds the rest of them until it is here: a level or a
    // model that came first would play through the old tone stack. That holds another
    // channel's set too (the stage keeps the one playing while told that settings wait).
    const bool toneComing = isToneComing (n);

    // Another channel's set that is here comes in now, before the drive: the drive that follows
    // is the new set's, while the set fading out keeps hearing the one it had (fromInput below).
    // Driven harder, a set comes in louder than either setting gives.
    if (changing && ! toneComing && ! packWaiting.load() && stage->getModelFilter().adoptWaitingSet())
        changing = isChannelChanging();

    const float driveBefore = preGain.current;

    if (! changing && ! toneComing)
        applyDriveTarget();

    // A block longer than the prepared size is only ever run mixed.
    const bool fits = n <= (int) fromScratch.size();
    float* fromPath = fits ? fromScratch.data() : nullptr;
    float* modelWeights = fits ? modelWeightScratch.data() : nullptr;

    // A model that a move of the stage fades out keeps the drive it had: driven harder, the old
    // sound can be louder than either setting gives.
    const bool driveMoves = fits && preGain.isMoving();

    if (driveMoves)
        for (int i = 0; i < n; ++i)
            fromInputScratch[(size_t) i] = mono[i] * driveBefore;

    applyRamp (preGain, mono, n);
    const bool apart = stage->process (mono, n, multiCpu.load(), packWaiting.load() || toneComing, false, fromPath,
                                       modelWeights, driveMoves ? fromInputScratch.data() : nullptr);
    const int move = stage->getModelFilter().getStartedMove();

    // Models that come in with a move heard other input when they last played: their histories
    // hold it for as long as the network looks back, after the move too.
    if (move > 0 || ! isModelStageStill())
        samplesSinceModelMove = 0;
    else
        samplesSinceModelMove = std::min (samplesSinceModelMove + n, historySamples);

    if (move > 0)
    {
        outputGain.startMove (move);
        pathsApart = false;

        if (presenceMove.active)
            presenceMove.restart();

        if (toneMove.active)
            toneMove.restart();
    }

    // After the stage: a set adopted in this block brings the settings held for it.
    if (! isChannelChanging() && ! toneComing)
    {
        const bool toneArrives = toneStackEnabled.load() && toneControls.hasNewCircuit();
        const bool presenceChanges = ! presenceMove.active
                                     && ! nearlyEqual (presenceTargetDb.load(), presenceBands[presenceLive].getParameters().gainDb);

        // Filters that change while the stage stands still get a move of their own, for the
        // output gain to follow.
        if ((toneArrives || presenceChanges) && ! outputGain.isMoveRunning())
            outputGain.startMove (filterMoveSamples);
        applyOutputTarget();

        if (presenceChanges)
            startPresenceChange();

        using Arrival = nmdl::ModelToneStack<float>::Arrival;

        const bool toneTaken = toneArrives && toneControls.takeNewCircuits (Arrival::follow);

        if (toneTaken)
            toneMove.start (outputGain.getMoveProgress(), outputGain.isMoving());

        // Filters that change with a move of the model stage play their own sound of it: the old
        // tone on the old model, the new on the new. Mixed before them, each would also play the
        // other's sound, which can be far louder (a bright tone stack on the brighter model).
        if (apart && move > 0 && (toneTaken || presenceChanges))
        {
            if (! presenceMove.active)
                startPresenceChange(); // the same gain: the warm band takes the new sound's path

            pathsApart = true;
        }
    }

    // Apart, the filters mix the model stage's two sounds; once they have crossfaded (which a
    // falling gain does quicker than the stage) the new sound plays alone, its stage still moving.
    const bool filtersMixPaths = pathsApart && (presenceMove.active || toneMove.active);

    if (apart && ! pathsApart)
        for (int i = 0; i < n; ++i)
            mono[i] = fromPath[i] + modelWeights[i] * (mono[i] - fromPath[i]);

    processAfterStage (mono, n, apart && filtersMixPaths ? fromPath : nullptr);

    if (! apart && ! presenceMove.active && ! toneMove.active)
        pathsApart = false;

    for (int ch = 1; ch < numChannels; ++ch)
        buffer.copyFrom (ch, 0, mono, n);
}

void KorvNAmpFilter::runUnheard (int numSamples) noexcept
{
    const int chunk = (int) silenceScratch.size();

    for (int offset = 0; offset < numSamples && unheardSamplesLeft > 0 && chunk > 0; offset += chunk)
    {
        const int n = std::min (chunk, numSamples - offset);
        std::fill (silenceScratch.begin(), silenceScratch.begin() + n, 0.0f);
        float* channels[] { silenceScratch.data() };
        juce::AudioBuffer<float> silence (channels, 1, n);
        const int left = unheardSamplesLeft - n;
        process (silence, StereoInput::no);
        unheardSamplesLeft = std::max (0, left);
    }
}
} // namespace nmdl
