/*
 * Finds the command named by the first argument, runs it with the remaining ones and returns its
 * exit code. Commands enter a shared table through static Registration objects, before main
 * starts, so main knows none of them by name. The helpers here give the commands one way to take
 * options, read models and check or write outputs. They report a failure through fail and hand
 * back an empty result, after which the caller only has to return 1.
 */
#include "ModelToolCommand.h"

#include "amp/model/ModelPack.h"
#include "app/services/EmbeddedResources.h"
#include "app/services/SafeFileWriter.h"
#include "app/services/ToolInput.h"

#include <algorithm>
#include <iostream>

namespace modeltool
{

namespace
{
// A static inside a function is created on the first call. Registrations in other source files run
// in no fixed order before main, so a plain global vector might not exist yet when the first one
// is added.
std::vector<Command>& commandTable()
{
    static std::vector<Command> commands;
    return commands;
}
} // namespace

Registration::Registration (const Command& command)
{
    commandTable().push_back (command);
}

const std::vector<Command>& registeredCommands()
{
    return commandTable();
}

int fail (const std::string& message)
{
    std::cerr << "modeltool: " << message << "\n";
    return 1;
}

std::optional<juce::MemoryBlock> readModelBlock (const std::string& fileOrResource)
{
    juce::MemoryBlock block;
    // rfind with position 0 tests only the start of the text: "res:2" matches and leaves "2" as
    // the index. Anything else is taken as a file path.
    if (fileOrResource.rfind ("res:", 0) == 0)
    {
        const int index = juce::String (fileOrResource.substr (4)).getIntValue();
        if (! loadEmbeddedResource (index, block) || block.getSize() == 0)
        {
            fail ("embedded resource " + std::to_string (index) + " is missing or empty");
            return std::nullopt;
        }
        return block;
    }

    // A relative path is resolved against the working directory; getChildFile takes an absolute
    // one as it is.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (fileOrResource);
    juce::String error;
    if (! cmn::ToolInput::readFile (file, cmn::ToolInput::maxInputFileBytes, block, error))
    {
        fail ("cannot read " + error.toStdString());
        return std::nullopt;
    }
    return block;
}

std::optional<std::string> takeOption (std::vector<std::string>& arguments, const std::string& name)
{
    const auto it = std::find (arguments.begin(), arguments.end(), "--" + name);
    // A name that is last in the list has no value and is left in place, so a caller that counts
    // the remaining arguments rejects it. Only the first occurrence is taken, and a repeated
    // option stays behind in the same way.
    if (it == arguments.end() || it + 1 == arguments.end())
        return std::nullopt;
    std::string value = *(it + 1);
    // The value is copied before this because erasing invalidates the iterator.
    arguments.erase (it, it + 2);
    return value;
}

std::optional<double> takeNumberOption (std::vector<std::string>& arguments, const std::string& name, double fallback,
                                        double low, double high, cmn::ToolInput::Kind kind)
{
    const auto text = takeOption (arguments, name);
    double value = fallback;
    // When the option is absent, value keeps the fallback, which is not itself checked against the
    // range.
    if (text && ! cmn::ToolInput::parseNumberInRange (*text, low, high, kind, value))
    {
        fail ("--" + name + " " + *text + ": give " + (kind == cmn::ToolInput::Kind::wholeNumber ? "a whole number" : "a number")
              + " from " + juce::String (low).toStdString() + " to " + juce::String (high).toStdString());
        return std::nullopt;
    }
    return value;
}

bool checkOutput (const std::string& output, const std::vector<std::string>& inputs)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::Array<juce::File> inputFiles;
    for (const auto& input : inputs)
        inputFiles.add (cwd.getChildFile (input));
    juce::String error;
    if (cmn::ToolInput::checkOutput (cwd.getChildFile (output), inputFiles, error))
        return true;
    fail (error.toStdString());
    return false;
}

bool writeOutput (const std::string& output, const juce::MemoryBlock& bytes)
{
    const auto written = cmn::SafeFileWriter::write (juce::File::getCurrentWorkingDirectory().getChildFile (output),
                                                     bytes.getData(), bytes.getSize(), cmn::SafeFileWriter::Report::toCallerOnly);
    if (written.wasOk())
        return true;
    fail (written.getErrorMessage().toStdString());
    return false;
}

bool takeFlag (std::vector<std::string>& arguments, const std::string& name)
{
    const auto it = std::find (arguments.begin(), arguments.end(), "--" + name);
    if (it == arguments.end())
        return false;
    arguments.erase (it);
    return true;
}

std::unique_ptr<nmdl::NeuralModel> loadOneModel (const juce::MemoryBlock& block, int index, double& rateHz)
{
    auto loaded = nmdl::loadModelPack (block.getData(), block.getSize());
    if (! loaded.succeeded())
    {
        fail ("the block does not load: " + loaded.failure);
        return nullptr;
    }
    // Entry 0 is the silent model, so three loaded entries give two choices: index 0 picks
    // models[1] and index 1 picks models[2]. Casting before the subtraction turns an empty list
    // into -1 instead of a huge unsigned number, and every index is then refused.
    const int available = (int) loaded.models.size() - 1;
    if (index < 0 || index >= available)
    {
        fail ("model index " + std::to_string (index) + " out of range (the block holds " + std::to_string (available) + ")");
        return nullptr;
    }
    // The chosen model is moved out to the caller and the others are destroyed on return. rateHz
    // is written only on this successful path.
    auto model = std::move (loaded.models[(size_t) index + 1]);
    rateHz = model->getExpectedSampleRate();
    return model;
}

} // namespace modeltool

int main (int argc, char** argv)
{
    const auto& commands = modeltool::registeredCommands();
    const std::string name = argc > 1 ? argv[1] : "";
    const auto it = std::find_if (commands.begin(), commands.end(), [&] (const auto& c) { return name == c.name; });
    if (it == commands.end())
    {
        // Asked for, the usage is the answer; without a command (or with an unknown one) it is
        // a usage error, as in the other tools.
        const bool asked = name == "help" || name == "--help" || name == "-h";
        auto& out = asked ? std::cout : std::cerr;
        out << "usage: modeltool COMMAND ...\n";
        // The table is const and in registration order, which can change with the build, so a copy
        // is sorted by name for a stable listing.
        auto sorted = commands;
        std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return std::string (a.name) < b.name; });
        for (const auto& c : sorted)
            out << "  modeltool " << c.usage << "\n";
        return asked ? 0 : 2;
    }
    try
    {
        // A matched name means argc is at least 2, so the range is valid; it is empty when nothing
        // follows the command.
        return it->run (std::vector<std::string> (argv + 2, argv + argc));
    }
    catch (const std::exception& e)
    {
        // An exception that a command lets through becomes a message and exit code 1, while a
        // missing or unknown command gives 2.
        return modeltool::fail (std::string ("bad argument: ") + e.what());
    }
}
