// Cost of the two-microphone cabinet at 48 kHz per block size, next to juce::dsp::Convolution
// running the same two blended responses. Items processed = audio samples, so the reported rate
// shows how many seconds of audio one core renders per second.
#include "cabfx/conv/CabBiquad.h"
#include "cabfx/conv/IrCabFilter.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <array>
#include <thread>

namespace
{
constexpr double hostRate = 48000.0;

std::unique_ptr<CabIrBank> loadBank()
{
    const auto file = juce::File (__FILE__).getParentDirectory().getChildFile ("../../resources/cab/cabinet.vncb");
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return CabIrBank::decode (bytes.getData(), bytes.getSize()).bank;
}

/** The response the cabinet below blends for microphone 0 (group 7, distance 0, position 30) or
    microphone 1 (group 0, distance 40, position 0). */
juce::AudioBuffer<float> blendedResponse (const CabIrBank& bank, int mic)
{
    using F = ircab::IrCabFilter;

    if (mic == 0)
        return F::blendGroup (bank.micGroups.at (7), F::computeAxis (4, 0), F::computeAxis (6, 30));

    return F::blendGroup (bank.micGroups.at (0), F::computeAxis (4, 40), F::computeAxis (6, 0));
}

juce::AudioBuffer<float> makeInput (int blockSize)
{
    juce::AudioBuffer<float> in (2, blockSize);
    juce::Random rng (1);

    for (int i = 0; i < blockSize; ++i)
        in.setSample (0, i, rng.nextFloat() * 0.2f - 0.1f), in.setSample (1, i, in.getSample (0, i));

    return in;
}

void cabinet (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = static_cast<int> (state.range (0));
    ircab::IrCabFilter filter;
    filter.setBank (loadBank());
    filter.setMic (0, 7);
    filter.setMic (1, 0);
    filter.setDistance (1, 40);
    filter.setPosition (0, 30);
    filter.prepare (hostRate, blockSize);
    auto buffer = makeInput (blockSize);
    filter.process (juce::dsp::AudioBlock<float> (buffer));
    filter.prepare (hostRate, blockSize); // blends in place, no crossfade

    const auto source = makeInput (blockSize);
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        // Fresh input every block: feeding the output back would decay into denormals.
        buffer.makeCopyOf (source, true);
        filter.process (juce::dsp::AudioBlock<float> (buffer));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

/** The two convolutions of the cabinet alone (no level, pan, delay or cut filters): the part of
    the cabinet that does what juce::dsp::Convolution does. */
void cabinetConvolutions (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = static_cast<int> (state.range (0));
    const auto bank = loadBank();
    std::array<cnv::Convolution, 2> convolutions;

    for (std::size_t m = 0; m < convolutions.size(); ++m)
    {
        convolutions[m].loadImpulseResponse (blendedResponse (*bank, static_cast<int> (m)), bank->irSampleRate);
        convolutions[m].prepare (hostRate, blockSize); // runs the queued load, then builds in place
    }

    auto buffer = makeInput (blockSize);
    const auto source = makeInput (blockSize);
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);

        for (int m = 0; m < 2; ++m)
            convolutions[static_cast<std::size_t> (m)].process (buffer.getReadPointer (m), buffer.getWritePointer (m), blockSize);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void juceConvolution (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const int blockSize = static_cast<int> (state.range (0));
    const auto bank = loadBank();
    const auto ir0 = blendedResponse (*bank, 0);
    const auto ir1 = blendedResponse (*bank, 1);

    juce::dsp::Convolution conv0, conv1;
    const juce::dsp::ProcessSpec processFormat { hostRate, static_cast<juce::uint32> (blockSize), 1 };
    conv0.prepare (processFormat);
    conv1.prepare (processFormat);
    conv0.loadImpulseResponse (juce::AudioBuffer<float> (ir0), 44100.0, juce::dsp::Convolution::Stereo::no,
                               juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    conv1.loadImpulseResponse (juce::AudioBuffer<float> (ir1), 44100.0, juce::dsp::Convolution::Stereo::no,
                               juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    auto buffer = makeInput (blockSize);

    // Let the background loader install both responses before measuring.
    for (int i = 0; i < 200; ++i)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        auto left = block.getSingleChannelBlock (0), right = block.getSingleChannelBlock (1);
        conv0.process (juce::dsp::ProcessContextReplacing<float> (left));
        conv1.process (juce::dsp::ProcessContextReplacing<float> (right));
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    const auto source = makeInput (blockSize);
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> block (buffer);
        auto left = block.getSingleChannelBlock (0), right = block.getSingleChannelBlock (1);
        conv0.process (juce::dsp::ProcessContextReplacing<float> (left));
        conv1.process (juce::dsp::ProcessContextReplacing<float> (right));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

/** One microphone's low and high cut at their defaults (80 Hz / 12 kHz): two recurrences per
    sample, the cabinet's serial part that no partition size changes. */
void cutFilters (benchmark::State& state)
{
    const int blockSize = static_cast<int> (state.range (0));
    CabBiquad lowCut (BiquadType::highPass, 80.0f, 0.7f), highCut (BiquadType::lowPass, 12000.0f, 0.7f);
    lowCut.prepare (blockSize, hostRate);
    highCut.prepare (blockSize, hostRate);
    auto buffer = makeInput (blockSize);
    const auto source = makeInput (blockSize);
    const juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        buffer.copyFrom (0, 0, source, 0, 0, blockSize);
        lowCut.process (buffer.getWritePointer (0), blockSize);
        highCut.process (buffer.getWritePointer (0), blockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

BENCHMARK (cabinet)->Arg (32)->Arg (64)->Arg (128)->Arg (256)->Arg (512);
BENCHMARK (cabinetConvolutions)->Arg (32)->Arg (64)->Arg (128)->Arg (256)->Arg (512);
BENCHMARK (cutFilters)->Arg (64)->Arg (512);
BENCHMARK (juceConvolution)->Arg (32)->Arg (64)->Arg (128)->Arg (256)->Arg (512);
BENCHMARK_MAIN();
