// art: draws the product's pictures (film strips, page pictures, logo, drawings) into resources/.
//
//   art OUT_DIR [--manifest MANIFEST] [--fonts DIR]
//
// Everything is drawn with JUCE's software renderer at twice the final size and averaged down,
// from fixed seeds, in the Inter faces read from their files: two runs give the same bytes.
// OUT_DIR receives art/... (the paths the manifest names); with --manifest the block of the
// manifest between "# art: begin" and "# art: end" is rewritten to list them.
#include "app/services/SafeFileWriter.h"
#include "app/services/ToolInput.h"
#include "tools/art/ArtCatalogue.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace
{
int writeAll (const juce::File& outDir, const juce::File& manifest, const juce::File& fontDir)
{
    // The manifest is read before the drawing (a minute of work), as a regular file of bounded
    // size: a wrong path ends the tool at once with the reason.
    juce::String manifestText;
    if (manifest != juce::File())
    {
        juce::MemoryBlock bytes;
        juce::String error;
        if (! cmn::ToolInput::readFile (manifest, cmn::ToolInput::maxInputFileBytes, bytes, error))
            throw std::runtime_error ("cannot read the manifest " + error.toStdString());
        manifestText = bytes.toString();
    }

    const auto faces = art::loadInterFaces (fontDir);
    const auto outputs = art::drawEverything (faces);

    for (const auto& out : outputs)
    {
        const auto file = outDir.getChildFile (out.path);
        const auto written = cmn::SafeFileWriter::write (file, out.bytes.data(), out.bytes.size(),
                                                         cmn::SafeFileWriter::Report::toCallerOnly);
        if (written.failed())
            throw std::runtime_error (written.getErrorMessage().toStdString());
    }

    if (manifest != juce::File())
        art::updateManifest (manifest, manifestText, outputs);

    std::printf ("art: %d files written to %s\n", static_cast<int> (outputs.size()), outDir.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    constexpr const char* usage = "usage: art OUT_DIR [--manifest MANIFEST] [--fonts DIR]\n";
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    {
        std::fputs (usage, stdout);
        return 0;
    }
    if (args.isEmpty() || args[0].startsWith ("-"))
    {
        std::fputs (usage, stderr);
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::File manifest;
    juce::File fontDir ("/usr/share/fonts/opentype/inter");
    for (int i = 1; i < args.size(); i += 2)
    {
        if (i + 1 == args.size())
        {
            std::fprintf (stderr, "art: %s needs a value\n", args[i].toRawUTF8());
            return 2;
        }
        if (args[i] == "--manifest")
            manifest = cwd.getChildFile (args[i + 1]);
        else if (args[i] == "--fonts")
            fontDir = cwd.getChildFile (args[i + 1]);
        else
        {
            std::fprintf (stderr, "art: unknown option %s\n", args[i].toRawUTF8());
            return 2;
        }
    }

    try
    {
        return writeAll (cwd.getChildFile (args[0]), manifest, fontDir);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "art: %s\n", e.what());
        return 1;
    }
}
