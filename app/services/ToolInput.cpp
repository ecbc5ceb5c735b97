/*
 * Checks numbers and file paths given as text before they are used. Each parser and check returns
 * false on refusal; the number parsers then leave the caller's value untouched, while the file
 * checks put a readable reason in error. Reading goes through GuardedXml and output targets
 * through SafeFileWriter.
 */
#include "app/services/ToolInput.h"

#include "app/services/GuardedXml.h"
#include "app/services/SafeFileWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace cmn
{
bool ToolInput::parseNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a stale value would refuse a good
    // number.
    errno = 0;
    const double parsed = std::strtod (utf8.c_str(), &end);

    // Empty text needs its own test, since end then equals the end of the text. "12abc" stops at
    // the a, "1e999" overflows and sets errno, and "nan" or "inf" parse but are not finite.
    if (utf8.empty() || end != utf8.c_str() + utf8.size() || errno != 0 || ! std::isfinite (parsed))
        return false;

    value = parsed;
    return true;
}

bool ToolInput::parseNumberInRange (const juce::String& text, double low, double high, Kind kind, double& value)
{
    double parsed = 0.0;
    if (! parseNumber (text, parsed) || parsed < low || parsed > high)
        return false;
    // Judged by value, not spelling: "3.0" and "3e0" pass, "3.5" does not.
    if (kind == Kind::wholeNumber && parsed != std::floor (parsed))
        return false;
    value = parsed;
    return true;
}

bool ToolInput::readFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes, juce::String& error)
{
    const auto path = file.getFullPathName();
    if (file.isDirectory())
    {
        error = path + " is a folder, not a file";
        return false;
    }
    if (! file.exists())
    {
        error = path + " does not exist";
        return false;
    }

    juce::String why;
    if (! GuardedXml::readFileBytes (file, maxBytes, bytes, &why))
    {
        error = path + ": " + why + (why.startsWith ("not a regular") ? " (a FIFO, a device or a socket is not read)" : "");
        return false;
    }
    return true;
}

bool ToolInput::isSameFile (const juce::File& a, const juce::File& b)
{
    // stat follows links, so a symbolic or hard link to the input matches though the paths differ.
    // An output that does not exist yet fails stat and counts as different.
    struct stat first {}, second {};
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool ToolInput::checkOutput (const juce::File& output, const juce::Array<juce::File>& inputs, juce::String& error)
{
    // The writer's own verdict on the target, so that the check and the write never disagree.
    juce::File resolved;
    if (const auto r = SafeFileWriter::resolveTarget (output, resolved); r.failed())
    {
        error = r.getErrorMessage();
        return false;
    }

    for (const auto& input : inputs)
    {
        if (isSameFile (input, output))
        {
            error = "the output " + output.getFullPathName() + " is the input " + input.getFullPathName()
                  + ": it would be replaced; give another output file";
            return false;
        }
    }
    return true;
}
} // namespace cmn
