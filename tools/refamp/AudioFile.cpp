#include "tools/refamp/AudioFile.h"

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

    FILE* f = ::fdopen (fd, "rb");
    if (f == nullptr)
    {
        ::close (fd);
        whyNot = std::strerror (errno);
        return false;
    }
    samples.assign ((std::size_t) info.st_size / sizeof (float), 0.0f);
    const std::size_t got = std::fread (samples.data(), sizeof (float), samples.size(), f);
    std::fclose (f);
    if (got != samples.size())
        whyNot = "shorter than it claims";
    return got == samples.size();
}

bool writeRawFloats (const std::string& path, const std::vector<float>& samples)
{
    // Opened without blocking and judged on the open descriptor: a FIFO without a reader fails
    // at once instead of waiting for one, and one with a reader is refused before a byte goes in.
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || ::ftruncate (fd, 0) != 0)
    {
        ::close (fd);
        return false;
    }

    FILE* f = ::fdopen (fd, "wb");
    if (f == nullptr)
    {
        ::close (fd);
        return false;
    }
    const size_t put = std::fwrite (samples.data(), sizeof (float), samples.size(), f);
    return std::fclose (f) == 0 && put == samples.size();
}

bool checkOutput (const std::string& output, const std::vector<std::string>& inputs, std::string& whyNot)
{
    struct stat linkInfo {};
    if (::lstat (output.c_str(), &linkInfo) != 0)
        return true; // nothing there yet: the write makes it (or says why it cannot)

    struct stat info {};
    if (::stat (output.c_str(), &info) != 0)
    {
        whyNot = output + " is a link to nothing; it is left as it is";
        return false;
    }
    if (! S_ISREG (info.st_mode))
    {
        whyNot = output + " exists and is not a regular file; it is left as it is";
        return false;
    }

    for (const auto& input : inputs)
    {
        struct stat inputInfo {};
        if (::stat (input.c_str(), &inputInfo) == 0 && inputInfo.st_dev == info.st_dev && inputInfo.st_ino == info.st_ino)
        {
            whyNot = "the output " + output + " is the input " + input + ": it would be replaced; give another output file";
            return false;
        }
    }
    return true;
}

bool parseNumber (const char* text, double low, double high, double& value)
{
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod (text, &end);
    if (end == text || *end != '\0' || errno != 0 || ! std::isfinite (parsed) || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

} // namespace refamp
