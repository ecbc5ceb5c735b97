#include "processor/RackProcessor.h"

#include "amp/model/Activation.h"
#include "amp/tone/KorvNAmpFilter.h"
#include "processor/ParameterLayout.h"

#include <cmath>

namespace cmn
{
namespace
{
float normalisedKnob (float value) { return juce::jlimit (0.0f, 1.0f, value / 10.0f); }
int nearestInt (float value) { return (int) std::nearbyint (value); }

// Which microphone a "cab_" id addresses: ids ending in 1 (or "cab_mic1_distance") are mic 0.
struct CabRoute
{
    const char* ids[2];
    enum class Action { mic, position, distance, level, pan, lowCut, highCut, phase, delay } action;
};

const CabRoute cabRoutes[] = {
    { { "cab_mic1", "cab_mic2" }, CabRoute::Action::mic },
    { { "cab_position1", "cab_position2" }, CabRoute::Action::position },
    { { "cab_mic1_distance", "cab_distance2" }, CabRoute::Action::distance },
    { { "cab_level1", "cab_level2" }, CabRoute::Action::level },
    { { "cab_pan1", "cab_pan2" }, CabRoute::Action::pan },
    { { "cab_lowcut1", "cab_lowcut2" }, CabRoute::Action::lowCut },
    { { "cab_hicut1", "cab_hicut2" }, CabRoute::Action::highCut },
    { { "cab_phase1", "cab_phase2" }, CabRoute::Action::phase },
    { { "cab_delay1", "cab_delay2" }, CabRoute::Action::delay },
};

const char* const micIds[2] = { "cab_mic1", "cab_mic2" };
const char* const distanceIds[2] = { "cab_mic1_distance", "cab_distance2" };
const char* const positionIds[2] = { "cab_position1", "cab_position2" };
} // namespace

RackProcessor::RackProcessor()
{
    stateWriteHook = [this] (juce::XmlElement& other) { other.setAttribute ("editor_show_mode", editorShowMode); };
    stateReadHook = [this] (juce::XmlElement& other)
    {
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
    if (cabinet != nullptr)
    {
        const juce::MessageManagerLock mml;
        cabinet->removeListener (this);
    }

    cabinet = nullptr;
    cabinetOwner.reset();
    ampBlock.reset();
}

int RackProcessor::micIndexToIrMic (int index)
{
    static constexpr int ids[] = { 7, 0, 15, 5 };
    return index >= 0 && index < 4 ? ids[index] : -1;
}

int RackProcessor::irMicToMicIndex (int micId)
{
    switch (micId)
    {
        case 7: return 0;
        case 0: return 1;
        case 15: return 2;
        case 5: return 3;
        default: return -1;
    }
}

juce::AudioProcessorEditor* RackProcessor::createEditor()
{
    // The editor factory sizes the editor (the stored size, else its default) and initialises it:
    // both steps need the editor classes, which sit above the processor.
    return createEditorInstance();
}

void RackProcessor::parameterChanged (const juce::String& id, float value)
{
    PluginProcessor::parameterChanged (id, value);

    if (id.startsWith ("amp_"))
    {
        if (id == "amp_on")
        {
            ampBypassed.store (value < 0.5f);
            return;
        }

        if (ampBlock == nullptr)
            return;

        if (id == "amp_gain")            ampBlock->setGain (normalisedKnob (value));
        else if (id == "amp_bass")       ampBlock->setToneControl (0, normalisedKnob (value));
        else if (id == "amp_middle")     ampBlock->setToneControl (1, normalisedKnob (value));
        else if (id == "amp_treble")     ampBlock->setToneControl (2, normalisedKnob (value));
        else if (id == "amp_presence")   ampBlock->setPresence (normalisedKnob (value));
        else if (id == "amp_master")     ampBlock->setMaster (normalisedKnob (value));
        else if (id == "amp_level")      ampBlock->setOutputLevel (value);
        return;
    }

    if (! id.startsWith ("cab_") || cabinet == nullptr)
        return;

    if (id == "cab_on")       { cabinet->setOn (value > 0.5f); return; }
    if (id == "cab_stereo")   { cabinet->setStereo (value > 0.5f); return; }
    if (id == "cab_makeup")   { cabinet->setMakeUp (value); return; }

    for (const auto& route : cabRoutes)
    {
        for (int mic = 0; mic < 2; ++mic)
        {
            if (id != route.ids[mic])
                continue;

            switch (route.action)
            {
                case CabRoute::Action::mic:
                {
                    const auto micId = micIndexToIrMic (nearestInt (value));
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

void RackProcessor::setMicParameter (ircab::IrCabFilter* filter, int mic, const char* const ids[2], float normalised)
{
    if (filter != cabinet || mic < 0 || mic > 1)
        return;

    auto* param = getParameterTree().getParameter (ids[mic]);
    if (param == nullptr)
        return;

    param->beginChangeGesture();
    if (normalised >= 0.0f)
        param->setValueNotifyingHost (normalised);
    param->endChangeGesture();
}

void RackProcessor::micChanged (ircab::IrCabFilter* filter, int mic, int micId)
{
    const auto index = irMicToMicIndex (micId);
    setMicParameter (filter, mic, micIds, index >= 0 && index < 4 ? (float) index / 3.0f : -1.0f);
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

void RackProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return;

    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    // The neural models keep their time memory inside and have no reset of their own, and the
    // cabinet's convolution clears only off the audio thread: a clean input keeps anything bad
    // out of them, and a bad output is never passed on.
    if (ampBlock != nullptr && ! ampBypassed.load())
    {
        const bool stereoInput = std::nearbyint (getParameterTree().getRawParameterValue (baseParamIds::inMode)->load()) == 0.0f;
        signalguard::runGuarded (channels, numChannels, n, ampFaults,
                                 [&] { ampBlock->process (buffer, stereoInput ? nmdl::KorvNAmpFilter::StereoInput::yes
                                                                              : nmdl::KorvNAmpFilter::StereoInput::no); },
                                 [] {});
    }

    if (cabinet != nullptr)
        signalguard::runGuarded (channels, numChannels, n, cabinetFaults,
                                 [&] { cabinet->process (juce::dsp::AudioBlock<float> (buffer)); },
                                 [] {});
}
} // namespace cmn
