/*
 * Sends a mono mix through a freshly built amp in blocks of at most blockSize samples and writes
 * the result back over the input. One scratch buffer carries first the warm-up silence and then
 * the audio, because the amp processes in place. The order matters: knobs, prepare, tone-stack
 * build, pack load and settling come before the audio, so that loading and fades fall into silence
 * instead of the result.
 */
#include "amp/tone/AmpRender.h"

#include "amp/tone/KorvNAmpFilter.h"

#include <thread>

namespace
{
constexpr int loadTimeoutMs = 20000;
// Longer than the set's 50 ms fade-in and the tone stack's 5 ms fade.
constexpr double settleSeconds = 0.1;

// Runs whole blocks only, so the amp gets at least numSamples of silence: 4800 samples with a
// scratch of 512 take ten blocks, 5120 samples.
void runSilence (nmdl::KorvNAmpFilter& amp, juce::AudioBuffer<float>& scratch, int numSamples)
{
    for (int done = 0; done < numSamples; done += scratch.getNumSamples())
    {
        // The previous pass left the amp's output in scratch; without clearing, it would be fed
        // back in as input.
        scratch.clear();
        amp.process (scratch, nmdl::KorvNAmpFilter::StereoInput::no);
    }
}
} // namespace

AmpRenderResult renderThroughAmp (juce::AudioBuffer<float>& audio, double sampleRate, const juce::MemoryBlock& pack,
                                  const AmpRenderSettings& settings, nmdl::KorvModelFilter::SetBuilder builder)
{
    if (sampleRate <= 0.0 || settings.blockSize <= 0)
        return { false, "invalid sample rate or block size" };

    nmdl::KorvNAmpFilter amp (nullptr, std::move (builder));
    amp.setGain (settings.gain / 10.0f);
    amp.setPresence (settings.presence / 10.0f);
    amp.setMaster (settings.master / 10.0f);
    amp.setOutputLevel (settings.levelDb);
    amp.setToneControl (0, settings.bass / 10.0f);
    amp.setToneControl (1, settings.middle / 10.0f);
    amp.setToneControl (2, settings.treble / 10.0f);
    amp.setAmpType (settings.ampType);
    amp.setToneStackEnabled (true);
    amp.setMultiCpu (false);
    amp.prepare (settings.blockSize, sampleRate);

    // Build the tone-stack circuit now, on this thread, instead of waiting for a message loop.
    auto& toneStack = amp.getToneControls().getToneStack();
    toneStack.cancelPendingUpdate();
    toneStack.handleAsyncUpdate();

    juce::AudioBuffer<float> scratch (1, settings.blockSize);

    if (pack.getSize() > 0)
    {
        amp.setModelPack (pack.getData(), pack.getSize(), settings.packLevelDb);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) loadTimeoutMs;

        while (! amp.getStage().getModelFilter().hasSet())
        {
            // Giving up here leaves audio unchanged, since nothing has been written to it yet.
            if (juce::Time::getMillisecondCounter() > deadline)
                return { false, "the model pack did not load" };

            runSilence (amp, scratch, settings.blockSize);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    }

    runSilence (amp, scratch, (int) (settleSeconds * sampleRate));

    const int numChannels = audio.getNumChannels();
    const int numSamples = audio.getNumSamples();

    if (numChannels == 0)
        return { true, {} };

    if (numChannels > 1)
    {
        for (int ch = 1; ch < numChannels; ++ch)
            audio.addFrom (0, 0, audio, ch, 0, numSamples);

        // Scaling the sum gives the average: channels at 0.6 and 0.2 fold to 0.4.
        audio.applyGain (0, 0, numSamples, 1.0f / (float) numChannels);
    }

    for (int start = 0; start < numSamples; start += settings.blockSize)
    {
        const int n = std::min (settings.blockSize, numSamples - start);
        scratch.copyFrom (0, 0, audio, 0, start, n);
        // The view points at the first n samples of scratch, so a short last block runs at its
        // true length: 1000 samples at 512 give 512 and 488.
        juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), 1, n);
        amp.process (view, nmdl::KorvNAmpFilter::StereoInput::no);
        audio.copyFrom (0, start, scratch, 0, 0, n);
    }

    for (int ch = 1; ch < numChannels; ++ch)
        audio.copyFrom (ch, 0, audio, 0, 0, numSamples);

    return { true, {} };
}
