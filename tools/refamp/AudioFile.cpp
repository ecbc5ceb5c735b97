#include "tools/refamp/AudioFile.h"

#include <cstdio>

namespace refamp
{

bool readRawFloats (const std::string& path, std::vector<float>& samples)
{
    FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::fseek (f, 0, SEEK_END);
    const long bytes = std::ftell (f);
    std::fseek (f, 0, SEEK_SET);
    samples.assign ((size_t) (bytes > 0 ? bytes / 4 : 0), 0.0f);
    const size_t got = std::fread (samples.data(), sizeof (float), samples.size(), f);
    std::fclose (f);
    return got == samples.size();
}

bool writeRawFloats (const std::string& path, const std::vector<float>& samples)
{
    FILE* f = std::fopen (path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const size_t put = std::fwrite (samples.data(), sizeof (float), samples.size(), f);
    return std::fclose (f) == 0 && put == samples.size();
}

} // namespace refamp
