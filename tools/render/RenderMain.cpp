// render IN.wav OUT.wav [--rate R] [--block N] [--set id=value]... [--preset FILE]
//
// Runs the product processor headless the way the audio host does, after the amp models, the
// cabinet responses and the tone stack have loaded (with bypass on, nothing is heard of them and
// nothing is waited for; a load that never finishes ends the render after 30 s, naming it), and
// prints the CPU time per second of audio, the distribution of the block times (wall clock:
// median, 99th and 99.9th percentile, worst) and the audio thread's costliest block in CPU time,
// against the block's duration.
#include "app/services/AlsaMessages.h"
#include "app/services/HeadlessFramework.h"
#include "app/services/ToolInput.h"
#include "app/services/WavFile.h"
#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    cmn::quietenAlsaLibraryMessages(); // the processor lists the MIDI ports
    const cmn::ScopedHeadlessFramework framework;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    constexpr const char* usageLine = "usage: render IN.wav OUT.wav [--rate R] [--block N] [--set id=value]... [--preset FILE]\n";
    auto usage = [usageLine]
    {
        std::cerr << usageLine;
        return 2;
    };

    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    {
        std::cout << usageLine;
        return 0;
    }

    auto refuse = [] (const juce::String& reason)
    {
        std::cerr << "render: " << reason << std::endl;
        return 1;
    };

    if (args.size() < 2)
        return usage();

    cmn::OfflineRenderOptions options;
    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    for (int i = 2; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (i + 1 >= args.size())
            return usage();

        const auto value = args[++i];
        if (a == "--rate")
        {
            if (! cmn::ToolInput::parseNumberInRange (value, cmn::WavLimits::minRateHz, cmn::WavLimits::maxRateHz,
                                                      cmn::ToolInput::Kind::anyNumber, options.sampleRate))
                return refuse ("--rate " + value + ": give a rate of 8000 to 768000 Hz");
        }
        else if (a == "--block")
        {
            double block = 0.0;
            if (! cmn::ToolInput::parseNumberInRange (value, 1.0, cmn::maxRenderBlockSize,
                                                      cmn::ToolInput::Kind::wholeNumber, block))
                return refuse ("--block " + value + ": give a block size of 1 to "
                               + juce::String (cmn::maxRenderBlockSize) + " samples");
            options.blockSize = (int) block;
        }
        else if (a == "--preset")
            options.presetFile = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (a == "--set" && value.containsChar ('='))
            options.parameterValues.set (value.upToFirstOccurrenceOf ("=", false, false),
                                         value.fromFirstOccurrenceOf ("=", false, false));
        else
            return usage();
    }

    // Checked before the processor loads: the WAV and the preset are read whole before the output
    // is written, so rendering onto either would replace it and still report success.
    juce::Array<juce::File> inputs { options.input };
    if (options.presetFile != juce::File())
        inputs.add (options.presetFile);
    if (juce::String error; ! cmn::ToolInput::checkOutput (options.output, inputs, error))
        return refuse (error);

    const auto result = cmn::renderFile (
        options,
        [] { return std::make_unique<BrimtorProcessor>(); },
        [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); },
        [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).describeUnfinishedLoads(); });

    for (const auto& notice : result.notices)
        std::cerr << "render: " << notice << std::endl;

    if (! result.ok)
    {
        std::cerr << "render: " << result.error << std::endl;
        return 1;
    }

    std::cout << "rate " << result.sampleRate << " Hz, block " << options.blockSize << " samples\n"
              << "CPU per second of audio: " << result.cpuSecondsPerAudioSecond * 1000.0 << " ms ("
              << result.cpuSecondsPerAudioSecond * 100.0 << " % of one core)\n"
              << "block time: " << cmn::describeBlockTimes (result.blockTimes) << " of " << result.blockDurationMs << " ms\n"
              << "worst block: " << result.worstBlockMs << " ms of " << result.blockDurationMs << " ms (CPU)" << std::endl;
    return 0;
}
