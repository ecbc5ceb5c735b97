#pragma once

#include "tools/art/ArtKit.h"

#include <cstdint>
#include <string>
#include <vector>

/** The list of everything the art tool makes, with the manifest entry each one fills. */
namespace art
{
struct Output
{
    std::string entry;          // manifest index ("4") or name
    std::string storage;        // "plain" or "zlib"
    std::string path;           // under resources/
    std::vector<std::uint8_t> bytes;
};

/** Draws every picture; the order is the manifest block's order. */
std::vector<Output> drawEverything (const Faces& faces);

/** Rewrites the manifest's block between "# art: begin" and "# art: end" (appended when absent)
    to list the outputs; manifestText is the file's text as read before drawing. Throws
    std::runtime_error when the text is empty or the file cannot be written. */
void updateManifest (const juce::File& manifest, const juce::String& manifestText, const std::vector<Output>& outputs);
} // namespace art
