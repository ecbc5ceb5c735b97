// modeltool pack OUT.vnfw IN.json... — a "VNFW" pack from JSON model texts, knob positions
// 0.25, 0.5, ... in order. Every model must build, and the written pack must read back the same.
#include "ModelToolCommand.h"

#include "amp/model/ModelFactory.h"
#include "amp/model/ModelFormats.h"

#include <iostream>

namespace
{
// Everything is collected in memory and the pack is encoded and decoded again before writeOutput,
// so a bad input or a failed comparison returns before that call.
int runPack (const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2)
        return modeltool::fail ("usage: modeltool pack OUT.vnfw IN.json...");

    if (! modeltool::checkOutput (arguments[0], { arguments.begin() + 1, arguments.end() }))
        return 1;

    std::vector<nmdl::ModelData> descriptions;
    for (size_t i = 1; i < arguments.size(); ++i)
    {
        const auto block = modeltool::readModelBlock (arguments[i]);
        if (! block)
            return 1;
        std::string reason;
        auto d = nmdl::readModelJson (block->toString().toStdString(), &reason);
        if (! d)
            return modeltool::fail (arguments[i] + " is not JSON model text: " + reason);
        try
        {
            // The built model is dropped at once; only whether it can be built matters. Failure
            // shows up either as a null result or as an exception, so both are turned into an
            // error naming the input.
            if (nmdl::createModel (*d) == nullptr)
                return modeltool::fail (arguments[i] + ": the architecture builds no model");
        }
        catch (const std::exception& e)
        {
            return modeltool::fail (arguments[i] + " cannot be built: " + e.what());
        }
        // This replaces any position the JSON text gave. Inputs start at index 1, so i needs no
        // offset: the first file gets 0.25, the fourth 1.0.
        d->knob_position = 0.25f * (float) i;
        descriptions.push_back (std::move (*d));
    }

    const auto pack = nmdl::writeModelPack (descriptions);
    const auto check = nmdl::decodeModelBlock (pack.getData(), pack.getSize());
    // The size comparison also keeps the indexing of check.descriptions in the loop below within
    // bounds.
    if (! check.succeeded() || check.descriptions.size() != descriptions.size())
        return modeltool::fail ("the written pack does not read back");
    for (size_t i = 0; i < descriptions.size(); ++i)
    {
        auto expected = descriptions[i];
        // The decoded descriptions are expected to carry version 0.0.0, whatever version the JSON
        // text had. Only this copy is zeroed, so a version difference does not count as a mismatch
        // while every other compared field still does.
        expected.version_major = expected.version_minor = expected.version_patch = 0;
        if (! (check.descriptions[i] == expected))
            return modeltool::fail ("model " + std::to_string (i) + " reads back differently");
    }

    if (! modeltool::writeOutput (arguments[0], pack))
        return 1;
    std::cout << "wrote " << arguments[0] << ": " << descriptions.size() << " models, " << pack.getSize() << " bytes\n";
    return 0;
}

const modeltool::Registration registration { { "pack", "pack OUT.vnfw IN.json...  pack JSON model texts (knob 0.25, 0.5, ...)", runPack } };
} // namespace
