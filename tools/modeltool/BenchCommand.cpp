// modeltool bench FILE [--block N] [--seconds S] [--index K] [--fast-tanh] — milliseconds of CPU per second of
// audio for one model at its own rate.
#include "ModelToolCommand.h"

#include "amp/model/Activation.h"
#include "amp/model/Kernels.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <random>

namespace
{
int runBench (const std::vector<std::string>& args)
{
    auto arguments = args;
    const int blockFrames = std::max (1, std::stoi (modeltool::takeOption (arguments, "block").value_or ("64")));
    const double seconds = std::max (0.1, std::stod (modeltool::takeOption (arguments, "seconds").value_or ("10")));
    const int index = std::stoi (modeltool::takeOption (arguments, "index").value_or ("0"));
    nmdl::useFastTanh = modeltool::takeFlag (arguments, "fast-tanh");
    if (arguments.size() != 1)
        return modeltool::fail ("usage: modeltool bench FILE [--block N] [--seconds S] [--index K] [--fast-tanh]");

    const auto block = modeltool::readModelBlock (arguments[0]);
    if (! block)
        return 1;
    double rateHz = 0.0;
    auto model = modeltool::loadOneModel (*block, index, rateHz);
    if (model == nullptr)
        return 1;
    const double runRateHz = rateHz > 0.0 ? rateHz : 48000.0;

    model->prepare (runRateHz, blockFrames);
    std::vector<float> input ((size_t) blockFrames), output ((size_t) blockFrames);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.1f, 0.1f);

    const auto totalFrames = (int64_t) std::llround (seconds * runRateHz);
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
    std::cout << "block " << blockFrames << " at " << runRateHz << " Hz: " << 1000.0 * cpuSeconds / audioSeconds
              << " ms CPU per audio second (" << 1000.0 * wallSeconds / audioSeconds << " ms wall), kernels "
              << nmdl::kernels::active().name << "\n";
    return 0;
}

const modeltool::Registration registration { { "bench", "bench FILE [--block N] [--seconds S] [--index K] [--fast-tanh]   ms of CPU per audio second",
                                               runBench } };
} // namespace
