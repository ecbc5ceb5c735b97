/*
 * Turns parameter changes into calls on an amplifier model and a cabinet filter, and runs audio
 * through the two in that order, in place. Microphone, distance and position changes the cabinet
 * reports come back through its listener calls and are written to the matching parameters.
 * prepareProcessing sizes the silent buffer and the sample count of the run-down. Each processed
 * block refills that count; bypassed blocks then spend it by feeding silence through the same
 * path, after which the path rests.
 */
#include "processor/RackProcessor.h"

#include "amp/model/Activation.h"
#include "amp/tone/KorvNAmpFilter.h"
#include "app/services/RackParameterIds.h"
#include "app/services/TouchPages.h"
#include "processor/ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace cmn
{
namespace
{
// Maps a 0 to 10 knob onto 0 to 1, so 7.5 gives 0.75; values outside are clamped.
float normalisedKnob (float value) { return juce::jlimit (0.0f, 1.0f, value / 10.0f); }
int nearestInt (float value) { return (int) std::nearbyint (value); }

// Which microphone a "cab_" id addresses: the first of each pair is mic 0.
struct CabRoute
{
    const char* ids[2];
    enum class Action { mic, position, distance, level, pan, lowCut, highCut, phase, delay } action;
};

const CabRoute cabRoutes[] = {
    { { rackIds::cabMic1, rackIds::cabMic2 }, CabRoute::Action::mic },
    { { rackIds::cabPosition1, rackIds::cabPosition2 }, CabRoute::Action::position },
    { { rackIds::cabDistance1, rackIds::cabDistance2 }, CabRoute::Action::distance },
    { { rackIds::cabLevel1, rackIds::cabLevel2 }, CabRoute::Action::level },
    { { rackIds::cabPan1, rackIds::cabPan2 }, CabRoute::Action::pan },
    { { rackIds::cabLowCut1, rackIds::cabLowCut2 }, CabRoute::Action::lowCut },
    { { rackIds::cabHighCut1, rackIds::cabHighCut2 }, CabRoute::Action::highCut },
    { { rackIds::cabPhase1, rackIds::cabPhase2 }, CabRoute::Action::phase },
    { { rackIds::cabDelay1, rackIds::cabDelay2 }, CabRoute::Action::delay },
};

// The cabinet bank's microphone id behind each choice of "cab_mic1" and "cab_mic2", in choice
// order: the bank's ids run from 0 to 16, the product offers these four.
constexpr int micChoiceBankIds[] = { 7, 0, 15, 5 };
// Taken from the table, so both lookups follow its length. micChanged divides by this count less
// one, so the microphone parameters must offer the same number of choices in the same order.
constexpr int numMicChoices = (int) std::size (micChoiceBankIds);

const char* const micIds[2] = { rackIds::cabMic1, rackIds::cabMic2 };
const char* const distanceIds[2] = { rackIds::cabDistance1, rackIds::cabDistance2 };
const char* const positionIds[2] = { rackIds::cabPosition1, rackIds::cabPosition2 };
} // namespace

RackProcessor::RackProcessor()
{
    stateWriteHook = [this] (juce::XmlElement& other) { other.setAttribute ("editor_show_mode", editorShowMode); };
    stateReadHook = [this] (juce::XmlElement& other)
    {
        // A state without the attribute falls back to 0 instead of keeping the mode from before
        // the restore.
        editorShowMode = other.hasAttribute ("editor_show_mode") ? other.getStringAttribute ("editor_show_mode").getIntValue() : 0;
    };

    // Every model built from here on uses the rational tanh approximation.
    nmdl::useFastTanh = true;
    ampBlock = std::make_unique<nmdl::KorvNAmpFilter>();

    cabinetOwner = std::make_shared<ircab::IrCabFilter>();
    cabinet = cabinetOwner.get();
    cabinet->addListener (this);
}

RackProcessor::~RackProcessor()
{
    // The listener is removed under the message manager lock, before this object's members go: the
    // filter is shared, and one that outlived the processor would otherwise call a dead listener.
    if (cabinet != nullptr)
    {
        const juce::MessageManagerLock mml;
        cabinet->removeListener (this);
    }

    cabinet = nullptr;
    cabinetOwner.reset();
    ampBlock.reset();
}

// Choice 2 gives bank id 15; a choice outside the table gives -1, which parameterChanged filters
// out.
int RackProcessor::micIndexToIrMic (int index)
{
    return index >= 0 && index < numMicChoices ? micChoiceBankIds[index] : -1;
}

// The reverse lookup: bank id 15 gives choice 2, and a bank microphone the product does not offer
// gives -1.
int RackProcessor::irMicToMicIndex (int micId)
{
    for (int index = 0; index < numMicChoices; ++index)
        if (micChoiceBankIds[index] == micId)
            return index;

    return -1;
}

juce::AudioProcessorEditor* RackProcessor::createEditor()
{
    // The editor factory sizes the editor (the stored size, else its default) and initialises it:
    // both steps need the editor classes, which sit above the processor.
    return createEditorInstance();
}

void RackProcessor::parameterChanged (const juce::String& id, float value)
{
    // The base sees every id first, because the branches below return early.
    PluginProcessor::parameterChanged (id, value);

    if (id.startsWith ("amp_"))
    {
        if (id == rackIds::ampOn)
        {
            // Stored inverted, so 1 (on) becomes false. processAudio and isSettledForOutput read
            // it.
            ampBypassed.store (value < 0.5f);
            return;
        }

        if (ampBlock == nullptr)
            return;

        // The tone controls are numbered 0 bass, 1 middle, 2 treble. The level alone is passed on
        // unscaled.
        if (id == rackIds::ampGain)          ampBlock->setGain (normalisedKnob (value));
        else if (id == rackIds::ampBass)     ampBlock->setToneControl (0, normalisedKnob (value));
        else if (id == rackIds::ampMiddle)   ampBlock->setToneControl (1, normalisedKnob (value));
        else if (id == rackIds::ampTreble)   ampBlock->setToneControl (2, normalisedKnob (value));
        else if (id == rackIds::ampPresence) ampBlock->setPresence (normalisedKnob (value));
        else if (id == rackIds::ampMaster)   ampBlock->setMaster (normalisedKnob (value));
        else if (id == rackIds::ampLevel)    ampBlock->setOutputLevel (value);
        return;
    }

    if (! id.startsWith ("cab_") || cabinet == nullptr)
        return;

    if (id == rackIds::cabOn)        { cabinet->setOn (value > 0.5f); return; }
    if (id == rackIds::cabStereo)    { cabinet->setStereo (value > 0.5f); return; }
    if (id == rackIds::cabMakeUp)    { cabinet->setMakeUp (value); return; }

    // The column that matches is the microphone number: cabPan2 is found in column 1 of the pan
    // row and ends in setPan (1, ...). An unknown id falls through without effect.
    for (const auto& route : cabRoutes)
    {
        for (int mic = 0; mic < 2; ++mic)
        {
            if (id != route.ids[mic])
                continue;

            // The low and high cut keep their fractions; position, distance, level, pan and delay
            // are rounded to whole numbers.
            switch (route.action)
            {
                case CabRoute::Action::mic:
                {
                    const auto micId = micIndexToIrMic (nearestInt (value));
                    // The cast checks both ends at once: -1 becomes a huge unsigned number and
                    // fails, so an unknown choice leaves the microphone as it is.
                    if ((unsigned int) micId <= 16u)
                        cabinet->setMic (mic, micId, this);
                    break;
                }
                case CabRoute::Action::position: cabinet->setPosition (mic, nearestInt (value), this); break;
                case CabRoute::Action::distance: cabinet->setDistance (mic, nearestInt (value), this); break;
                case CabRoute::Action::level:    cabinet->setLevel (mic, nearestInt (value)); break;
                case CabRoute::Action::pan:      cabinet->setPan (mic, nearestInt (value)); break;
                case CabRoute::Action::lowCut:   cabinet->setLowCut (mic, value); break;
                case CabRoute::Action::highCut:  cabinet->setHighCut (mic, value); break;
                case CabRoute::Action::phase:    cabinet->setPhase (mic, value > 0.0f); break;
                case CabRoute::Action::delay:    cabinet->setDelay (mic, nearestInt (value)); break;
            }
            return;
        }
    }
}

// Common end of the three listener calls: ignores reports from another filter or for a microphone
// other than 0 and 1.
void RackProcessor::setMicParameter (ircab::IrCabFilter* filter, int mic, const char* const ids[2], float normalised)
{
    if (filter != cabinet || mic < 0 || mic > 1)
        return;

    auto* param = getParameterTree().getParameter (ids[mic]);
    if (param == nullptr)
        return;

    // The gesture frames the change for the host as one user edit. A negative value means there is
    // nothing to set: the gesture still opens and closes, but the parameter keeps its value.
    param->beginChangeGesture();
    if (normalised >= 0.0f)
        param->setValueNotifyingHost (normalised);
    param->endChangeGesture();
}

void RackProcessor::micChanged (ircab::IrCabFilter* filter, int mic, int micId)
{
    const auto index = irMicToMicIndex (micId);
    // Spreads the four choices evenly over 0 to 1: bank id 15 is index 2, so 2 / 3 = 0.667. An id
    // outside the table passes -1, the mark for no value.
    setMicParameter (filter, mic, micIds, index >= 0 && index < numMicChoices ? (float) index / (float) (numMicChoices - 1) : -1.0f);
}

void RackProcessor::distanceChanged (ircab::IrCabFilter* filter, int mic, int distance)
{
    setMicParameter (filter, mic, distanceIds, juce::jlimit (0.0f, 1.0f, (float) distance / 100.0f));
}

void RackProcessor::positionChanged (ircab::IrCabFilter* filter, int mic, int position)
{
    setMicParameter (filter, mic, positionIds, juce::jlimit (0.0f, 1.0f, (float) position / 100.0f));
}

void RackProcessor::prepareProcessing (int maximumBlockSize, double sampleRate)
{
    // A preparation leaves every part of the path at rest: nothing to run down.
    runDownSilence.setSize (2, std::max (1, maximumBlockSize));
    cmn::touchPagesOfChannels (runDownSilence);
    // Rounded up, so the run-down never ends a fraction of a sample before the model's memory
    // does.
    runDownSamples = (int) std::ceil (nmdl::KorvNAmpFilter::memorySeconds * sampleRate);
    runDownSamplesLeft = 0;

    if (ampBlock != nullptr)
        ampBlock->prepare (maximumBlockSize, sampleRate);

    if (cabinet != nullptr)
        cabinet->prepare (sampleRate, maximumBlockSize);
}

void RackProcessor::releaseProcessing()
{
    if (cabinet != nullptr)
        cabinet->release();
}

void RackProcessor::finishGlidesWhileSilent() noexcept
{
    if (cabinet != nullptr)
        cabinet->restDelaysAtTargets();
}

// A part that is switched off is not waited for, so a bypassed amplifier or a cabinet that is off
// cannot hold the output silent.
bool RackProcessor::isSettledForOutput() noexcept
{
    if (ampBlock != nullptr && ! ampBypassed.load() && ! ampBlock->isSettled())
        return false;

    return isCabinetLoaded();
}

bool RackProcessor::isCabinetLoaded() noexcept
{
    return cabinet == nullptr || ! cabinet->isOn() || cabinet->isFullyLoaded();
}

void RackProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Returns before the count below is touched, so an empty block does not restart the run-down.
    if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return;

    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    // Every audible block refills the count. The silent blocks of the run-down come through here
    // too and must not, or the run-down would never finish.
    if (! runningDown)
        runDownSamplesLeft = runDownSamples;

    // The neural models keep their time memory inside and have no reset of their own, and the
    // cabinet's convolution clears only off the audio thread: a clean input keeps anything bad
    // out of them, and a bad output is never passed on.
    if (ampBlock != nullptr && ! ampBypassed.load())
    {
        // Input mode 0 is the stereo one; it is read anew for each block.
        const bool stereoInput = std::nearbyint (getParameterTree().getRawParameterValue (baseParamIds::inMode)->load()) == 0.0f;
        signalguard::runGuarded (channels, numChannels, n, ampFaults,
                                 [&] { ampBlock->process (buffer, stereoInput ? nmdl::KorvNAmpFilter::StereoInput::yes
                                                                              : nmdl::KorvNAmpFilter::StereoInput::no); },
                                 [] {});
    }
    else if (ampBlock != nullptr)
    {
        // Gets only the block length, so the buffer reaches the cabinet unchanged.
        ampBlock->runUnheard (n);
    }

    if (cabinet != nullptr)
        signalguard::runGuarded (channels, numChannels, n, cabinetFaults,
                                 [&] { cabinet->process (juce::dsp::AudioBlock<float> (buffer)); },
                                 [] {});
}

// Takes only the length from the caller's buffer and never writes to it; what the path produces
// here is dropped.
void RackProcessor::processAudioBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int chunk = runDownSilence.getNumSamples();

    // The chunk test also protects the loop, which would never advance with a step of 0.
    if (runDownSamplesLeft > 0 && chunk > 0)
    {
        runningDown = true;
        for (int offset = 0; offset < n; offset += chunk)
        {
            // With a chunk of 512, a block of 1000 samples runs as 512 and then 488.
            const int length = std::min (chunk, n - offset);
            // Cleared for every chunk, because processAudio has written its output over the last
            // one.
            runDownSilence.clear();
            // Refers to the prepared memory instead of copying it, just with the shorter length.
            juce::AudioBuffer<float> silence (runDownSilence.getArrayOfWritePointers(), 2, length);
            processAudio (silence, midi);
        }
        runningDown = false;
        // With 700 samples left and blocks of 512, the count goes to 188 and then to 0; the third
        // bypassed block takes the resting path below.
        runDownSamplesLeft = std::max (0, runDownSamplesLeft - n);
        return;
    }

    // Nothing of the path runs from here on: what the cabinet and the time effects hold was
    // heard before, and their own switches' clean start keeps it from sounding again.
    if (cabinet != nullptr)
        cabinet->skipBlock();
    clearTails();
}
} // namespace cmn
