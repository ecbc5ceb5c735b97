// art: draws the product's pictures (film strips, page pictures, logo, drawings) into resources/.
//
//   art OUT_DIR [--manifest MANIFEST] [--fonts DIR]
//
// Everything is drawn with JUCE's software renderer at twice the final size and averaged down,
// from fixed seeds, in the Inter faces read from their files: two runs give the same bytes.
// OUT_DIR receives art/... (the paths the manifest names); with --manifest the block of the
// manifest between "# art: begin" and "# art: end" is rewritten to list them.
#include "tools/art/ArtCatalogue.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <exception>

namespace
{
int writeAll (const juce::File& outDir, const juce::File& manifest, const juce::File& fontDir)
{
    const auto faces = art::loadInterFaces (fontDir);
    const auto outputs = art::drawEverything (faces);

    for (const auto& out : outputs)
    {
        const auto file = outDir.getChildFile (out.path);
        if (! file.getParentDirectory().createDirectory())
            throw std::runtime_error ("cannot create " + file.getParentDirectory().getFullPathName().toStdString());
        juce::TemporaryFile temp (file);
        if (! temp.getFile().replaceWithData (out.bytes.data(), out.bytes.size()) || ! temp.overwriteTargetFileWithTemporary())
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    }

    if (manifest != juce::File())
        art::updateManifest (manifest, outputs);

    std::printf ("art: %d files written to %s\n", static_cast<int> (outputs.size()), outDir.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    if (args.isEmpty() || args[0].startsWith ("-"))
    {
        std::fprintf (stderr, "usage: art OUT_DIR [--manifest MANIFEST] [--fonts DIR]\n");
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::File manifest;
    juce::File fontDir ("/usr/share/fonts/opentype/inter");
    for (int i = 1; i + 1 < args.size(); i += 2)
    {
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
