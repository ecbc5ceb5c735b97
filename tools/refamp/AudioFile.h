#pragma once

#include <string>
#include <vector>

namespace refamp
{

/** Raw mono float32 little-endian files: the exchange format between these tools and the
    training scripts (numpy reads them with one call). */
bool readRawFloats (const std::string& path, std::vector<float>& samples);
bool writeRawFloats (const std::string& path, const std::vector<float>& samples);

} // namespace refamp
