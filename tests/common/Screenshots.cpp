/*
 * Encodes each page into a sibling ".part" file and renames it only after encoding succeeds, so a
 * failed encode leaves the older page untouched.
 */
#include "tests/common/Screenshots.h"

#include <cstdlib>

namespace testutil
{
juce::File screenshotFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("BRIMTOR_SCREENSHOT_DIR", {});
    // A relative path such as "shots" is ignored, since juce::File needs an absolute one.
    const juce::File folder (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment)
                                 ? fromEnvironment
                                 : juce::String (BRIMTOR_DEFAULT_SCREENSHOT_DIR));
    folder.createDirectory();
    return folder;
}

juce::File saveScreenshot (const juce::Image& image, const juce::String& fileName)
{
    if (! image.isValid())
        return {};

    const auto file = screenshotFolder().getChildFile (fileName);
    const auto temp = file.getSiblingFile (fileName + ".part");
    // FileOutputStream appends to an existing file, so a leftover would end up in front of the new
    // PNG.
    temp.deleteFile();
    {
        // This scope flushes and closes the stream before the move.
        juce::FileOutputStream out (temp);
        juce::PNGImageFormat png;
        if (! out.openedOk() || ! png.writeImageToStream (image, out))
            return {};
    }
    return temp.moveFileTo (file) ? file : juce::File();
}

bool isNearColour (juce::Colour a, juce::Colour b, int tolerance)
{
    // The bytes promote to int, so differences may go negative: at tolerance 2, 10 against 12
    // passes, 13 fails.
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace testutil
