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
/** Writes samples in place of path through cmn::SafeFileWriter: a temporary beside it, renamed
    over it once whole, so a failed write (a full disk) leaves an earlier file as it was. A link
    is written through; a target that exists and is not a regular file (a FIFO, a device, a
    folder, a link to nothing) is refused without waiting on it and left as it is. On failure
    whyNot is one line that names the file. */
bool writeRawFloats (const std::string& path, const std::vector<float>& samples, std::string& whyNot);

/** cmn::ToolInput::checkOutput on command-line paths: the checks on an output made before any
    work, shared with the other tools. */
bool checkOutput (const std::string& output, const std::vector<std::string>& inputs, std::string& whyNot);

/** A command-line number: the whole text, finite and within [low, high]. */
bool parseNumber (const char* text, double low, double high, double& value);

} // namespace refamp
