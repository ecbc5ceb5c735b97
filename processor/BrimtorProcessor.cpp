#include "processor/BrimtorProcessor.h"

#include "amp/tone/KorvNAmpFilter.h"
#include "amp/tone/NeuralAmpStage.h"
#include "app/services/EmbeddedResources.h"
#include "app/services/RackParameterIds.h"
#include "cabfx/fx/BrimtorEffectChain.h"
#include "cabfx/fx/CabinetBankInstaller.h"
#include "processor/FactoryPresets.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr int normalAmpPackResource = 1;
constexpr int redAmpPackResource = 2;

// The circuit model of the product's own amp among the 25 tone-stack types: every factory
// preset was voiced and levelled with it.
constexpr int productToneStackType = 23;

// -3 dB after the cabinet's output level, 10^(-0.15) in single precision as it always was: the
// factory presets' loudness (resources/presets/LEVELS.md) was measured with it in place.
const float cabinetOutputTrim = std::pow (10.0f, -0.15f);

} // namespace

BrimtorProcessor::BrimtorProcessor()
    : effects (std::make_unique<BrimtorEffectChain>())
{
    if (auto* cab = getCabinet())
    {
        installEmbeddedCabinetBank (*cab); // says on standard error when it cannot

        // The cabinet hears of its parameters only when they change; the values they start with
        // (the microphones above all: without them the cabinet has no response to play and its
        // view no microphone to show) are handed over here, once the bank is in.
        for (const char* id : { cmn::rackIds::cabMic1, cmn::rackIds::cabPosition1, cmn::rackIds::cabDistance1,
                                cmn::rackIds::cabMic2, cmn::rackIds::cabPosition2, cmn::rackIds::cabDistance2 })
            if (auto* value = getParameterTree().getRawParameterValue (id))
                cmn::RackProcessor::parameterChanged (id, value->load());
    }
}

BrimtorProcessor::~BrimtorProcessor()
{
    effects.reset();
}

void BrimtorProcessor::parameterChanged (const juce::String& id, float value)
{
    if (id == cmn::rackIds::ampRed && getAmpBlock() != nullptr)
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

    // The other channel's set is built after this one and stands by from then on (the set that
    // stops playing at a switch takes its place): a switch is then a crossfade at once rather
    // than a wait for the loader. Handed at every switch, as the channel asked first may not be
    // the one that plays (a restored state or a preset before the first block): the loader builds
    // nothing for a pack that plays or stands by already.
    juce::MemoryBlock other;
    if (loadEmbeddedResource (red ? normalAmpPackResource : redAmpPackResource, other))
    {
        getAmpBlock()->setSparePack (other.getData(), other.getSize(), ampPackLevelDb);
        spareSetExpected = true;
    }
}

void BrimtorProcessor::prepareProcessing (int maximumBlockSize, double sampleRate)
{
    cmn::RackProcessor::prepareProcessing (maximumBlockSize, sampleRate);

    if (auto* amp = getAmpBlock())
        amp->setMultiCpu (true);

    effects->prepare (sampleRate, maximumBlockSize);

    if (auto* cab = getCabinet())
        cab->setOutputTrim (cabinetOutputTrim);

    if (auto* amp = getAmpBlock())
    {
        amp->setAmpType (productToneStackType);
        amp->setToneStackEnabled (true);
    }

    auto& tree = getParameterTree();
    for (auto* id : cmn::rackIds::inLayoutOrder)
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

void BrimtorProcessor::clearTails() noexcept
{
    effects->clearTails();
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
    // A pack handed to the loader is neither pending here nor waiting there while it builds: the
    // set playing meanwhile belongs to the channel before.
    // Loaded also means the other channel's set stands by (it is away for a moment after each
    // switch, while the loader brings it to rest): a channel switch from here is then the same
    // crossfade at once however fast the loader runs, so what `render` and a wait for the load
    // hear never depends on the machine's pace.
    return ! amp->hasPendingPack() && ! models.isLoading() && models.hasSet() && ! models.isSetWaiting()
           && ! models.isCrossfading() && (! spareSetExpected || models.getStandbyKey() != 0);
}

juce::AudioProcessorEditor* BrimtorProcessor::createEditorInstance()
{
    return editorFactory ? editorFactory (*this) : nullptr;
}

bool BrimtorProcessor::isFullyLoaded()
{
    return isAmpLoaded() && isCabinetLoaded();
}

juce::StringArray BrimtorProcessor::describeUnfinishedLoads()
{
    juce::StringArray parts;
    if (! isAmpLoaded())
    {
        auto* amp = getAmpBlock();
        if (amp != nullptr && ! amp->getToneControls().getToneStack().isUpToDate())
            parts.add ("the tone stack");
        else
            parts.add ("the amp models");
    }
    if (! isCabinetLoaded())
        parts.add ("the cabinet responses");
    return parts;
}
