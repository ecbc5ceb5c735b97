#include "processor/OfflineRender.h"

#include "app/services/GuardedXml.h"
#include "app/services/ProgramFiles.h"
#include "processor/PluginProcessor.h"

#include "app/services/WavFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace cmn
{
namespace
{
// The longest fade a load or a preparation starts (the bypass mix's 75 ms, the model set's
// 50 ms crossfade, the level ramps' 50 ms) with room to spare.
constexpr double settleSeconds = 0.2;

// The blocks of silence fed while the loads finish, and how long the message loop runs after
// each: what the loads wait for is the loaders' threads and the message loop, so this wait is
// counted in the settle's own blocks, never the render's (a turn of the message loop per
// one-sample block at 192 kHz would make 0.2 s of silence last 38 s).
constexpr int settleBlockSize = 512;
constexpr int messageLoopMsPerSettleBlock = 1;

double threadCpuSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

double wallSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_MONOTONIC, &ts);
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

/** A whole text as a finite number; "abc" or "1x" would otherwise read as 0 or 1 quietly. */
bool parseNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    errno = 0;
    value = std::strtod (utf8.c_str(), &end);
    return ! utf8.empty() && end == utf8.c_str() + utf8.size() && errno == 0 && std::isfinite (value);
}

/** Bypassed, the processor plays its input through the levels alone: nothing the chain loads
    is heard, so nothing is waited for (the loads its blocks drive need not even run then). */
bool isBypassed (PluginProcessor& processor)
{
    const auto* bypass = processor.getBypassParameter();
    return bypass != nullptr && bypass->getValue() > 0.5f;
}

juce::String describeWaitedFor (PluginProcessor& processor, const PendingLoads& describePending)
{
    const auto pending = describePending ? describePending (processor) : juce::StringArray();
    if (pending.isEmpty())
        return "the processor to finish loading";

    auto text = pending[0];
    for (int i = 1; i < pending.size(); ++i)
        text << (i == pending.size() - 1 ? " and " : ", ") << pending[i];
    return text;
}

bool applyParameters (PluginProcessor& processor, const OfflineRenderOptions& options, juce::String& error,
                      juce::StringArray& notices)
{
    auto& tree = processor.getParameterTree();

    if (options.presetFile != juce::File())
    {
        // The application's own limit: a file it would refuse as a preset is refused here too.
        XmlReadLimits limits;
        limits.maxBytes = maxPresetFileBytes;
        juce::String whyRefused;
        auto xml = GuardedXml::parseFile (options.presetFile, &whyRefused, limits);
        if (xml == nullptr)
        {
            error = "cannot read the preset " + options.presetFile.getFullPathName() + " (" + whyRefused + ")";
            return false;
        }

        // XML that names none of the parameters is not a preset: rendering the defaults under
        // its name would pass a mistake off as a result.
        bool holdsParameter = false;
        for (auto* p : processor.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
                holdsParameter = holdsParameter || xml->hasAttribute (withId->getParameterID());

        if (! holdsParameter)
        {
            error = "the preset " + options.presetFile.getFullPathName() + " holds no parameter values";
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

        const auto text = options.parameterValues[id].trim();
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
        double number = 0.0;
        if (ranged != nullptr && ! parseNumber (text, number))
        {
            error = "the value \"" + text + "\" of \"" + id + "\" is not a number";
            return false;
        }
        if (ranged != nullptr)
        {
            const auto& range = ranged->getNormalisableRange();
            const auto kept = juce::jlimit ((double) range.start, (double) range.end, number);
            if (kept != number)
                notices.add (id + "=" + text + " is outside " + juce::String (range.start) + " to "
                             + juce::String (range.end) + ": clamped to " + juce::String (kept));
        }
        const auto normalised = ranged != nullptr ? ranged->convertTo0to1 ((float) number)
                                                  : param->getValueForText (text);
        param->setValueNotifyingHost (normalised);
    }

    return true;
}
} // namespace

OfflineRenderResult renderBuffer (const juce::AudioBuffer<float>& input, double sampleRate,
                                  const OfflineRenderOptions& options,
                                  const ProcessorMaker& makeProcessor, const ReadinessCheck& isReady,
                                  const PendingLoads& describePending)
{
    OfflineRenderResult result;
    result.sampleRate = sampleRate;

    if (options.blockSize < 1 || options.blockSize > maxRenderBlockSize)
    {
        result.error = "the block size must be 1 to " + juce::String (maxRenderBlockSize) + " samples";
        return result;
    }

    if (! isUsableSampleRate (sampleRate))
    {
        result.error = "the rate must be " + juce::String (WavLimits::minRateHz) + " to "
                     + juce::String (WavLimits::maxRateHz) + " Hz";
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

    if (! applyParameters (*processor, options, result.error, result.notices))
        return result;

    pumpMessages (10);

    // Models, impulse responses and tone-stack circuits load on their own threads, and their
    // fades only move while blocks run: feed silence until everything has settled. The blocks
    // are the settle's own, so the wait takes as long at every block size; the preparation at
    // the render's block size below adopts what has loaded.
    processor->prepareToPlay (sampleRate, settleBlockSize);
    juce::AudioBuffer<float> work (2, settleBlockSize);
    juce::MidiBuffer midi;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + options.loadTimeoutMs;
    const int settleSamples = (int) std::ceil (settleSeconds * sampleRate);

    for (int fed = 0; fed < settleSamples || (isReady && ! isBypassed (*processor) && ! isReady (*processor));
         fed += settleBlockSize)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            result.error = "timed out after " + juce::String (options.loadTimeoutMs) + " ms waiting for "
                         + describeWaitedFor (*processor, describePending);
            return result;
        }
        work.clear();
        processor->processBlock (work, midi);
        pumpMessages (messageLoopMsPerSettleBlock);
    }

    // How much silence went in above follows how long the loads took. Preparing again adopts
    // what has loaded without a fade and starts every time-varying part (modulation, ramps,
    // filter, delay and model memories) from one defined point; a fixed length of silence then
    // lets the fades a preparation starts run out, the same samples whatever the block size.
    processor->prepareToPlay (sampleRate, block);

    // The first block after a preparation passes unprocessed while the bypass fade-in starts:
    // one sample long, it leaves the chain the same samples to run at every block size.
    work.setSize (2, 1, false, false, true);
    work.clear();
    processor->processBlock (work, midi);

    for (int done = 0; done < settleSamples; done += block)
    {
        work.setSize (2, std::min (block, settleSamples - done), false, false, true);
        work.clear();
        processor->processBlock (work, midi);
    }

    const int numSamples = input.getNumSamples();
    result.output.setSize (2, numSamples);
    double cpuTotal = 0.0, worst = 0.0;
    std::vector<double> blockSeconds;
    blockSeconds.reserve ((size_t) (numSamples / block + 1));

    for (int start = 0; start < numSamples; start += block)
    {
        const int n = std::min (block, numSamples - start);
        work.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom (ch, 0, input, std::min (ch, input.getNumChannels() - 1), start, n);

        const auto before = threadCpuSeconds();
        const auto wallBefore = wallSeconds();
        processor->processBlock (work, midi);
        blockSeconds.push_back (wallSeconds() - wallBefore);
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
    result.blockTimes = summariseBlockTimes (blockSeconds);
    result.ok = true;
    return result;
}

OfflineRenderResult renderFile (const OfflineRenderOptions& options,
                                const ProcessorMaker& makeProcessor, const ReadinessCheck& isReady,
                                const PendingLoads& describePending)
{
    OfflineRenderResult result;
    juce::AudioBuffer<float> input;
    double fileRate = 0.0;

    // A target that cannot be replaced is refused before any work, and left as it is.
    if (options.output != juce::File() && ! canReplaceFile (options.output, result.error))
        return result;

    if (options.sampleRate != 0.0 && ! isUsableSampleRate (options.sampleRate))
    {
        result.error = "the rate must be " + juce::String (WavLimits::minRateHz) + " to "
                     + juce::String (WavLimits::maxRateHz) + " Hz";
        return result;
    }

    if (! readWavFile (options.input, input, fileRate, result.error))
        return result;

    const auto rate = options.sampleRate > 0.0 ? options.sampleRate : fileRate;

    // The output is stereo at the render rate: its length is bounded before it is allocated.
    if ((double) input.getNumSamples() * rate / fileRate * 2.0 > (double) WavLimits::maxSamples)
    {
        result.error = "the render would be longer than the tools take (" + juce::String (WavLimits::maxSamples / 2)
                     + " frames at " + juce::String (rate) + " Hz)";
        return result;
    }

    auto converted = convertRate (input, fileRate, rate);

    result = renderBuffer (converted, rate, options, makeProcessor, isReady, describePending);
    if (result.ok && options.output != juce::File()
        && ! writeFloatWavFile (options.output, result.output, result.output.getNumSamples(), rate, result.error))
        result.ok = false;

    return result;
}
} // namespace cmn
