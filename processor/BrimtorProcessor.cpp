#include "processor/BrimtorProcessor.h"

#include "amp/tone/KorvNAmpFilter.h"
#include "amp/tone/NeuralAmpStage.h"
#include "app/services/EmbeddedResources.h"
#include "cabfx/conv/CabIrBank.h"
#include "cabfx/fx/BrimtorEffectChain.h"
#include "processor/FactoryPresets.h"

#include <iostream>

namespace
{
constexpr int normalAmpPackResource = 1;
constexpr int redAmpPackResource = 2;
constexpr int cabinetBankResource = 3;

// Every rack parameter in the order a preparation re-applies them.
const char* const rackParameterOrder[] = {
    "ngate_on", "ngate_sens", "odrv_on", "odrv_drive", "odrv_tone", "odrv_level", "boost_on", "boost_level",
    "amp_red", "amp_on", "amp_gain", "amp_bass", "amp_middle", "amp_treble", "amp_presence", "amp_master",
    "amp_level", "cab_on", "cab_stereo", "cab_mic1", "cab_position1", "cab_mic1_distance", "cab_level1",
    "cab_pan1", "cab_lowcut1", "cab_hicut1", "cab_phase1", "cab_delay1", "cab_mic2", "cab_position2",
    "cab_distance2", "cab_level2", "cab_pan2", "cab_lowcut2", "cab_hicut2", "cab_phase2", "cab_delay2",
    "cab_makeup", "chorus_on", "chorus_speed", "chorus_depth", "chorus_center", "chorus_drywet", "reverb_on",
    "reverb_hall", "reverb_time", "reverb_low_damp", "reverb_hi_damp", "reverb_pre_delay", "reverb_drywet",
};
} // namespace

BrimtorProcessor::BrimtorProcessor()
    : effects (std::make_unique<BrimtorEffectChain>())
{
    if (auto* cab = getCabinet())
    {
        juce::MemoryBlock bytes;
        if (loadEmbeddedResource (cabinetBankResource, bytes))
        {
            auto decoded = CabIrBank::decode (bytes.getData(), bytes.getSize());
            if (decoded.bank != nullptr)
                cab->setBank (std::move (decoded.bank));
            else
                std::cerr << "The cabinet bank could not be decoded: " << decoded.error << std::endl;
        }
    }
}

BrimtorProcessor::~BrimtorProcessor()
{
    effects.reset();
}

void BrimtorProcessor::parameterChanged (const juce::String& id, float value)
{
    if (id == "amp_red" && getAmpBlock() != nullptr)
    {
        switchAmpPack (value > 0.5f);
        return;
    }

    if (effects != nullptr)
        effects->handleParameter (id, value);

    cmn::RackProcessor::parameterChanged (id, value);
}

void BrimtorProcessor::switchAmpPack (bool red)
{
    const int wanted = red ? 1 : 0;
    if (wanted == loadedAmpPack)
        return;

    loadedAmpPack = wanted;

    juce::MemoryBlock pack;
    if (! loadEmbeddedResource (red ? redAmpPackResource : normalAmpPackResource, pack))
        return; // no pack authored for this channel: the amp keeps what it plays

    getAmpBlock()->setModelPack (pack.getData(), pack.getSize(), ampPackLevelDb);
}

void BrimtorProcessor::prepareProcessing (int maximumBlockSize, double sampleRate)
{
    cmn::RackProcessor::prepareProcessing (maximumBlockSize, sampleRate);

    if (auto* amp = getAmpBlock())
        amp->setMultiCpu (true);

    effects->prepare (maximumBlockSize, sampleRate);

    if (auto* cab = getCabinet())
        cab->setOutputTrim (std::pow (10.0f, -0.15f));

    if (auto* amp = getAmpBlock())
    {
        amp->setAmpType (23);
        amp->setToneStackEnabled (true);
    }

    auto& tree = getParameterTree();
    for (auto* id : rackParameterOrder)
        if (auto* param = tree.getParameter (id))
            parameterChanged (id, param->convertFrom0to1 (param->getValue()));
}

void BrimtorProcessor::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (n < 1 || channels < 1)
        return;

    effects->processPedals (buffer.getArrayOfWritePointers(), std::min (channels, 2), n);
    cmn::RackProcessor::processAudio (buffer, midi);
    effects->processPostEffects (buffer.getArrayOfWritePointers(), std::min (channels, 2), n);
}

void BrimtorProcessor::installFactoryPresets (const juce::File& presetsFolder)
{
    const auto result = cmn::installFactoryPresetFiles (presetsFolder);
    if (result.failed())
    {
        std::cerr << "Factory presets: " << result.getErrorMessage() << std::endl;
    }
}

bool BrimtorProcessor::isAmpLoaded()
{
    auto* amp = getAmpBlock();
    if (amp == nullptr || loadedAmpPack < 0)
        return true;

    // A switched-off amp block takes no pack: its hand-over starts when it is switched on again.
    if (isAmpBypassed())
        return true;

    if (! amp->getToneControls().getToneStack().isUpToDate())
        return false;

    // A channel without an authored pack never gets a model set: nothing to wait for.
    if (getEmbeddedResource (loadedAmpPack == 1 ? redAmpPackResource : normalAmpPackResource) == nullptr)
        return true;

    auto& models = amp->getStage().getModelFilter();
    return ! amp->hasPendingPack() && models.hasSet() && ! models.isSetWaiting() && ! models.isCrossfading();
}

juce::AudioProcessorEditor* BrimtorProcessor::createEditorInstance()
{
    return editorFactory ? editorFactory (*this) : nullptr;
}

bool BrimtorProcessor::isFullyLoaded()
{
    if (! isAmpLoaded())
        return false;

    // A switched-off cabinet takes its responses when it is switched on again.
    auto* cab = getCabinet();
    return cab == nullptr || ! cab->isOn() || cab->isFullyLoaded();
}
