// modeltool bench FILE [--block N] [--seconds S] [--index K] [--fast-tanh] — milliseconds of CPU per second of
// audio for one model at its own rate.
#include "ModelToolCommand.h"

#include "amp/model/Activation.h"
#include "amp/model/Kernels.h"
#include "app/services/ToolInput.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <optional>
#include <random>

namespace
{
// Bounds of the options, checked before anything is allocated or timed: a block as large as the
// offline render takes, and a run short enough to watch.
constexpr double maxBlockFrames = 65536.0;
constexpr double minSeconds = 0.1, maxSeconds = 3600.0;
constexpr const char* usage = "usage: modeltool bench FILE [--block N] [--seconds S] [--index K] [--fast-tanh]";

// Options are taken out first, so what is left must be exactly the model file. A misspelt option,
// or one given last without its value, stays in the list and leads to the usage message.
int runBench (const std::vector<std::string>& args)
{
    auto arguments = args;
    const auto block = modeltool::takeNumberOption (arguments, "block", 64.0, 1.0, maxBlockFrames, cmn::ToolInput::Kind::wholeNumber);
    // Each option is read only if the one before it was good, so a bad command line prints one
    // reason. An empty modelIndex therefore stands for a failure in any of the three.
    const auto seconds = block ? modeltool::takeNumberOption (arguments, "seconds", 10.0, minSeconds, maxSeconds, cmn::ToolInput::Kind::anyNumber)
                               : std::nullopt;
    const auto modelIndex = seconds ? modeltool::takeNumberOption (arguments, "index", 0.0, 0.0, modeltool::maxModelIndex, cmn::ToolInput::Kind::wholeNumber)
                                    : std::nullopt;
    if (! modelIndex)
        return 1;
    const int blockFrames = (int) *block;
    const int index = (int) *modelIndex;
    // A global switch, set before loadOneModel builds the model, in the same order as the amp
    // command.
    nmdl::useFastTanh = modeltool::takeFlag (arguments, "fast-tanh");
    if (arguments.size() != 1)
        return modeltool::fail (usage);

    const auto modelBlock = modeltool::readModelBlock (arguments[0]);
    if (! modelBlock)
        return 1;
    double rateHz = 0.0;
    auto model = modeltool::loadOneModel (*modelBlock, index, rateHz);
    if (model == nullptr)
        return 1;
    // A model that reports no positive rate is run at 48000 Hz.
    const double runRateHz = rateHz > 0.0 ? rateHz : 48000.0;

    model->prepare (runRateHz, blockFrames);
    std::vector<float> input ((size_t) blockFrames), output ((size_t) blockFrames);
    // The fixed seed gives the same noise on each run, so two timings work on the same signal.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);

    // Ten seconds at 48000 Hz are 480000 frames, which is 7500 calls of process with the default
    // block of 64.
    const auto totalFrames = (int64_t) std::llround (*seconds * runRateHz);
    const std::clock_t cpuStart = std::clock();
    const auto wallStart = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < totalFrames; done += blockFrames)
    {
        for (int i = 0; i < blockFrames; ++i)
            input[(size_t) i] = 0.5f * std::sin (0.01f * (float) (done + i)) + noise (rng);
        model->process (input.data(), output.data(), blockFrames);
    }
    const double cpuSeconds = (double) (std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double wallSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    const double audioSeconds = (double) totalFrames / runRateHz;
    // For 10 seconds of audio, 0.2 s of CPU time prints as 20 ms per audio second, about 2 % of
    // real time.
    std::cout << "block " << blockFrames << " at " << runRateHz << " Hz: " << 1000.0 * cpuSeconds / audioSeconds
              << " ms CPU per audio second (" << 1000.0 * wallSeconds / audioSeconds << " ms wall), kernels "
              << nmdl::kernels::active().name << "\n";
    return 0;
}

// The constructor of this static object adds the command to the table before main looks it up.
const modeltool::Registration registration { { "bench", "bench FILE [--block N] [--seconds S] [--index K] [--fast-tanh]   ms of CPU per audio second",
                                               runBench } };
} // namespace
