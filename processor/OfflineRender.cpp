#include "processor/OfflineRender.h"

#include "processor/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ctime>

namespace cmn
{
namespace
{
double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

void pumpMessages (int milliseconds)
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->runDispatchLoopUntil (milliseconds);
}

juce::AudioBuffer<float> convertRate (const juce::AudioBuffer<float>& in, double fromRate, double toRate)
{
    if (fromRate == toRate || in.getNumSamples() == 0)
        return in;

    const auto ratio = fromRate / toRate;
    const auto outLength = (int) std::floor (in.getNumSamples() / ratio);
    juce::AudioBuffer<float> out (in.getNumChannels(), outLength);

    for (int ch = 0; ch < in.getNumChannels(); ++ch)
    {
        juce::LagrangeInterpolator interpolator;
        interpolator.process (ratio, in.getReadPointer (ch), out.getWritePointer (ch), outLength,
                              in.getNumSamples(), 0);
    }
    return out;
}

bool applyParameters (PluginProcessor& processor, const OfflineRenderOptions& options, juce::String& error)
{
    auto& tree = processor.getParameterTree();

    if (options.presetFile != juce::File())
    {
        auto xml = juce::parseXML (options.presetFile);
        if (xml == nullptr)
        {
            error = "cannot read the preset " + options.presetFile.getFullPathName();
            return false;
        }
        processor.loadParametersFromTree (*xml);
    }

    for (const auto& id : options.parameterValues.getAllKeys())
    {
        auto* param = tree.getParameter (id);
        if (param == nullptr)
        {
            error = "no parameter with the id \"" + id + "\"";
            return false;
        }

        const auto text = options.parameterValues[id];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        const auto normalised = ranged != nullptr ? ranged->convertTo0to1 (text.getFloatValue())
                                                  : param->getValueForText (text);
        param->setValueNotifyingHost (normalised);
    }

    return true;
}
} // namespace

bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate, juce::String& error)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
    {
        error = "cannot read the sound file " + file.getFullPathName();
        return false;
    }

    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
    {
        error = "the sound file is too long";
        return false;
    }

    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, juce::String& error)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) buffer.getNumChannels(),
                                                                          32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write a 32-bit float WAV at this rate";
        return false;
    }
    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
    {
        error = "writing " + file.getFullPathName() + " failed";
        return false;
    }
    return true;
}

OfflineRenderResult renderBuffer (const juce::AudioBuffer<float>& input, double sampleRate,
                                  const OfflineRenderOptions& options,
                                  const ProcessorMaker& makeProcessor, const ReadinessCheck& isReady)
{
    OfflineRenderResult result;
    result.sampleRate = sampleRate;

    if (options.blockSize < 1 || sampleRate <= 0.0)
    {
        result.error = "the block size and the rate must be positive";
        return result;
    }

    auto processor = makeProcessor();
    if (processor == nullptr)
    {
        result.error = "no processor";
        return result;
    }

    const int block = options.blockSize;
    processor->setPlayConfigDetails (2, 2, sampleRate, block);
    pumpMessages (10);

    if (! applyParameters (*processor, options, result.error))
        return result;

    pumpMessages (10);
    processor->prepareToPlay (sampleRate, block);

    // Models, impulse responses and tone-stack circuits load on their own threads, and their
    // fades only move while blocks run: feed silence until everything has settled.
    juce::AudioBuffer<float> work (2, block);
    juce::MidiBuffer midi;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + options.loadTimeoutMs;
    int settleBlocks = 0;
    const int minimumSettleBlocks = (int) std::ceil (0.2 * sampleRate / block); // longest fade: 200 ms

    while (settleBlocks < minimumSettleBlocks || (isReady && ! isReady (*processor)))
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            result.error = "timed out after " + juce::String (options.loadTimeoutMs)
                         + " ms waiting for the models, cabinet responses and tone stack to load";
            return result;
        }
        work.clear();
        processor->processBlock (work, midi);
        ++settleBlocks;
        pumpMessages (1);
    }

    const int numSamples = input.getNumSamples();
    result.output.setSize (2, numSamples);
    double cpuTotal = 0.0, worst = 0.0;

    for (int start = 0; start < numSamples; start += block)
    {
        const int n = std::min (block, numSamples - start);
        work.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom (ch, 0, input, std::min (ch, input.getNumChannels() - 1), start, n);

        const auto before = threadCpuSeconds();
        processor->processBlock (work, midi);
        const auto spent = threadCpuSeconds() - before;

        cpuTotal += spent;
        worst = std::max (worst, spent);

        for (int ch = 0; ch < 2; ++ch)
            result.output.copyFrom (ch, start, work, ch, 0, n);
    }

    processor->releaseResources();
    processor.reset();
    pumpMessages (10);

    const auto seconds = numSamples / sampleRate;
    result.cpuSecondsPerAudioSecond = seconds > 0.0 ? cpuTotal / seconds : 0.0;
    result.worstBlockMs = worst * 1000.0;
    result.blockDurationMs = 1000.0 * block / sampleRate;
    result.ok = true;
    return result;
}

OfflineRenderResult renderFile (const OfflineRenderOptions& options,
                                const ProcessorMaker& makeProcessor, const ReadinessCheck& isReady)
{
    OfflineRenderResult result;
    juce::AudioBuffer<float> input;
    double fileRate = 0.0;

    if (! readAudioFile (options.input, input, fileRate, result.error))
        return result;

    const auto rate = options.sampleRate > 0.0 ? options.sampleRate : fileRate;
    auto converted = convertRate (input, fileRate, rate);

    result = renderBuffer (converted, rate, options, makeProcessor, isReady);
    if (result.ok && options.output != juce::File()
        && ! writeFloatWav (options.output, result.output, rate, result.error))
        result.ok = false;

    return result;
}
} // namespace cmn
