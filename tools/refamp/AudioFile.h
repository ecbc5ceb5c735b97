#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace refamp
{

/** Largest raw file the tools read: 2^28 samples (1 GiB), far above the training signals. */
constexpr std::size_t maxRawFloatBytes = std::size_t { 1 } << 30;

/** Raw mono float32 little-endian files: the exchange format between these tools and the
    training scripts (numpy reads them with one call). Reading takes only a regular file of at
    most maxRawFloatBytes (a FIFO or a device is refused without waiting on it); on failure
    whyNot says why. */
bool readRawFloats (const std::string& path, std::vector<float>& samples, std::string& whyNot);
bool writeRawFloats (const std::string& path, const std::vector<float>& samples);

/** A command-line number: the whole text, finite and within [low, high]. */
bool parseNumber (const char* text, double low, double high, double& value);

} // namespace refamp
