#pragma once

#include "amp/model/ModelData.h"
#include "amp/model/NeuralModel.h"
#include "app/services/ToolInput.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace modeltool
{

/** One sub-command of modeltool. A command lives in its own source file and registers itself
    with a static Registration object:

        static const modeltool::Registration registration {
            { "amp", "amp FILE IN.wav OUT.wav   run the amp block", runAmp } };

    The tool's CMakeLists globs every .cpp of the folder, so adding a file adds the command. */
struct Command
{
    const char* name;
    const char* usage; ///< one help line, starting with the name
    int (*run) (const std::vector<std::string>& arguments); ///< arguments after the name; returns the exit code
};

struct Registration
{
    explicit Registration (const Command& command);
};

const std::vector<Command>& registeredCommands();

//==============================================================================
// Helpers shared by the commands.

/** Reads FILE, or "res:N" for embedded resource N (inflated). Prints the reason on failure. */
std::optional<juce::MemoryBlock> readModelBlock (const std::string& fileOrResource);

/** The value after `--name` in the arguments, if any; removes both from the list. */
std::optional<std::string> takeOption (std::vector<std::string>& arguments, const std::string& name);

/** The number after `--name` within [low, high] (a whole one for Kind::wholeNumber); fallback when
    the option is absent; nothing, after saying why, when its value is not such a number. Removes
    both from the list. */
std::optional<double> takeNumberOption (std::vector<std::string>& arguments, const std::string& name, double fallback,
                                        double low, double high, cmn::ToolInput::Kind kind);

/** True when `--name` is present; removes it. */
bool takeFlag (std::vector<std::string>& arguments, const std::string& name);

/** Bound of an --index option (loadOneModel then checks it against the block's models). */
inline constexpr double maxModelIndex = 1000.0;

/** The output checks every tool makes before its work (cmn::ToolInput::checkOutput): false, after
    saying why, when the output exists and is not a regular file or a link to one, or is one of
    the inputs (through a link or a hard link too). */
bool checkOutput (const std::string& output, const std::vector<std::string>& inputs);

/** Puts bytes in place of the output through cmn::SafeFileWriter (a temporary beside it, renamed
    over it once whole): a failed write leaves an earlier output as it was. False after saying
    why. */
bool writeOutput (const std::string& output, const juce::MemoryBlock& bytes);

/** Builds model K (0-based, the silent model not counted) of a block; prints why it fails. */
std::unique_ptr<nmdl::NeuralModel> loadOneModel (const juce::MemoryBlock& block, int index, double& rateHz);

/** Writes to standard error and returns 1. */
int fail (const std::string& message);

} // namespace modeltool
