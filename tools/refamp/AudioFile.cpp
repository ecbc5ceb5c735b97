/*
 * Moves raw float samples between files and memory and vets what the command line passes in.
 * Reading opens the path once, then judges kind and size on that same descriptor before sizing the
 * vector, so maxRawFloatBytes bounds the allocation. Writing and output checking both turn path
 * text into a juce::File and leave the work to cmn helpers. The file functions report failure as
 * false plus a reason in whyNot; parseNumber returns only false and leaves value untouched.
 */
#include "tools/refamp/AudioFile.h"

#include "app/services/SafeFileWriter.h"
#include "app/services/ToolInput.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace refamp
{

bool readRawFloats (const std::string& path, std::vector<float>& samples, std::string& whyNot)
{
    // Opened without blocking and judged on the open descriptor: a FIFO would wait for a writer
    // for ever, and a device would hand out endless bytes.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        whyNot = std::strerror (errno);
        return false;
    }
    struct stat info {};
    const bool regular = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    if (! regular || (std::size_t) info.st_size > maxRawFloatBytes)
    {
        ::close (fd);
        whyNot = regular ? "larger than " + std::to_string (maxRawFloatBytes) + " bytes" : "not a regular file";
        return false;
    }

    // From here the stream owns fd, so fclose closes both; only when fdopen fails must fd be
    // closed by hand.
    FILE* f = ::fdopen (fd, "rb");
    if (f == nullptr)
    {
        ::close (fd);
        whyNot = std::strerror (errno);
        return false;
    }
    // Whole samples only: 4096 bytes give 1024 floats.
    samples.assign ((std::size_t) info.st_size / sizeof (float), 0.0f);
    const std::size_t got = std::fread (samples.data(), sizeof (float), samples.size(), f);
    std::fclose (f);
    if (got != samples.size())
        whyNot = "shorter than it claims";
    return got == samples.size();
}

namespace
{
juce::File fileAt (const std::string& path)
{
    // An absolute path replaces the working directory, a relative one is resolved against it.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}
} // namespace

bool writeRawFloats (const std::string& path, const std::vector<float>& samples, std::string& whyNot)
{
    const auto written = cmn::SafeFileWriter::write (fileAt (path), samples.data(), samples.size() * sizeof (float),
                                                     cmn::SafeFileWriter::Report::toCallerOnly);
    if (written.failed())
        whyNot = written.getErrorMessage().toStdString();
    return written.wasOk();
}

bool checkOutput (const std::string& output, const std::vector<std::string>& inputs, std::string& whyNot)
{
    juce::Array<juce::File> inputFiles;
    for (const auto& input : inputs)
        inputFiles.add (fileAt (input));
    juce::String error;
    if (cmn::ToolInput::checkOutput (fileAt (output), inputFiles, error))
        return true;
    whyNot = error.toStdString();
    return false;
}

bool parseNumber (const char* text, double low, double high, double& value)
{
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod (text, &end);
    // Refuses empty text, trailing characters ("12x") and overflow ("1e999" sets errno). NaN needs
    // isfinite, because both range comparisons are false for it.
    if (end == text || *end != '\0' || errno != 0 || ! std::isfinite (parsed) || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

} // namespace refamp
