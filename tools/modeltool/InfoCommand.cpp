// modeltool info FILE|res:N — one line per model of a JSON text, a record or a pack.
#include "ModelToolCommand.h"

#include "amp/model/ModelFactory.h"
#include "amp/model/ModelFormats.h"

#include <iostream>

namespace
{
// Prints a line for the block, then one for each decoded description. Descriptions are listed even
// when their model cannot be built, so a damaged file can still be examined.
int runInfo (const std::vector<std::string>& arguments)
{
    if (arguments.size() != 1)
        return modeltool::fail ("usage: modeltool info FILE|res:N");
    const auto block = modeltool::readModelBlock (arguments[0]);
    if (! block)
        return 1;

    const auto decoded = nmdl::decodeModelBlock (block->getData(), block->getSize());
    if (! decoded.succeeded())
        return modeltool::fail (arguments[0] + ": " + decoded.failure);

    const auto* bytes = static_cast<const char*> (block->getData());
    // The form is only a label for the output; decoding has already succeeded without it. The size
    // test comes first because the comparison reads four bytes, and a shorter block is reported as
    // JSON.
    const std::string form = block->getSize() >= 4 && std::string (bytes, 4) == "VNFW"   ? "pack"
                             : block->getSize() >= 4 && std::string (bytes, 4) == "VNMB" ? "record"
                                                                                         : "JSON model text";
    std::cout << arguments[0] << ": " << form << ", " << decoded.descriptions.size() << " model(s), " << block->getSize() << " bytes\n";

    int index = 0;
    // Only an exception from building clears this. An architecture for which createModel returns
    // null keeps the "-" warm-up and does not change the exit code.
    bool allBuild = true;
    for (const auto& d : decoded.descriptions)
    {
        std::string name = nmdl::architectureName (d.architecture);
        if (name.empty())
            name = "code " + std::to_string (d.architecture) + " (builds nothing)";

        std::string warmUp = "-";
        // Caught for each model, so that one that throws still gets its line and the models after
        // it are listed too. Left to main, the exception would end the command here.
        try
        {
            if (auto model = nmdl::createModel (d))
                warmUp = std::to_string (model->getWarmUpSamples());
        }
        catch (const std::exception& e)
        {
            warmUp = std::string ("unbuildable: ") + e.what();
            allBuild = false;
        }

        std::cout << "  [" << index++ << "] " << name << ", " << d.sample_rate << " Hz, " << d.weights.size() << " weights";
        const auto expected = nmdl::expectedWeightCount (d);
        // A negative expected count means there is nothing to compare with; otherwise the needed
        // count is shown only when it differs from the stored one.
        if (expected >= 0 && expected != (int64_t) d.weights.size())
            std::cout << " (needs " << expected << ")";
        std::cout << ", receptive field " << nmdl::receptiveFieldOf (d) << ", warm-up " << warmUp << ", knob " << d.knob_position;
        if (d.loudness)
            std::cout << ", loudness " << *d.loudness << " dB";
        // The layer arrays are listed for architecture code 1 only.
        if (d.architecture == 1)
        {
            std::cout << ", arrays";
            for (const auto& a : d.layers)
                std::cout << " {" << a.channels << " ch, kernel " << a.kernel_size << ", " << a.dilations.size() << " layers, "
                          << nmdl::activationName (a.activation) << (a.gated ? ", gated" : "") << "}";
        }
        std::cout << "\n";
    }
    return allBuild ? 0 : 1;
}

const modeltool::Registration registration { { "info", "info FILE|res:N          architecture, rate, weights, receptive field and warm-up of each model",
                                               runInfo } };
} // namespace
