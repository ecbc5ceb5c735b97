// The product's pictures: the committed files are exactly what tools/art draws, every slot has
// its size and frame count, and the knob strips turn the way their values say.
#include "tests/common/TestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace
{
const juce::File sourceDir { BRIMTOR_SOURCE_DIR };
const juce::File resourcesDir = sourceDir.getChildFile ("resources");

/** Manifest entry ("4", "mic-strip") -> path under resources/. */
std::map<juce::String, juce::String> manifestPaths()
{
    std::map<juce::String, juce::String> paths;
    juce::StringArray lines;
    lines.addLines (resourcesDir.getChildFile ("manifest.txt").loadFileAsString());
    for (auto line : lines)
    {
        line = line.upToFirstOccurrenceOf ("#", false, false).trim();
        auto fields = juce::StringArray::fromTokens (line, " \t", "");
        fields.removeEmptyStrings();
        if (fields.size() >= 3)
            paths[fields[0]] = fields[2];
    }
    return paths;
}

juce::File slotFile (int index)
{
    const auto paths = manifestPaths();
    const auto found = paths.find (juce::String (index));
    return found == paths.end() ? juce::File() : resourcesDir.getChildFile (found->second);
}

struct FrameChunks
{
    std::optional<int> width, height;
};

/** The "frame_w" / "frame_h" tEXt entries that stand before the first IDAT chunk. */
FrameChunks readFrameChunks (const juce::MemoryBlock& png)
{
    FrameChunks chunks;
    const auto* b = static_cast<const juce::uint8*> (png.getData());
    const auto size = png.getSize();
    std::size_t pos = 8;
    while (pos + 8 <= size)
    {
        const auto length = (std::size_t (b[pos]) << 24) | (std::size_t (b[pos + 1]) << 16) | (std::size_t (b[pos + 2]) << 8) | b[pos + 3];
        const juce::String type (reinterpret_cast<const char*> (b + pos + 4), 4);
        if (type == "IDAT" || pos + 12 + length > size)
            break;
        if (type == "tEXt")
        {
            std::size_t textLength = 0;
            while (textLength < length && b[pos + 8 + textLength] != 0)
                ++textLength;
            const juce::String text (reinterpret_cast<const char*> (b + pos + 8), textLength);
            const auto value = text.fromFirstOccurrenceOf ("=", false, false);
            if (text.startsWith ("frame_w="))
                chunks.width = value.getIntValue();
            else if (text.startsWith ("frame_h="))
                chunks.height = value.getIntValue();
        }
        pos += length + 12;
    }
    return chunks;
}

struct Slot
{
    int index;
    int width, height;      // whole picture
    int frameW, frameH;     // 0: no frame chunks
    const char* format;     // "png", "jpeg"
};

const Slot pictureSlots[] {
    { 4, 138, 138 * 77, 138, 138, "png" },   { 5, 138, 138 * 77, 138, 138, "png" },
    { 6, 138, 138 * 77, 138, 138, "png" },   { 7, 100, 100 * 128, 100, 100, "png" },
    { 8, 138, 138 * 97, 138, 138, "png" },   { 9, 138, 138 * 97, 138, 138, "png" },
    { 10, 138, 138 * 97, 138, 138, "png" },  { 11, 138, 138 * 97, 138, 138, "png" },
    { 12, 40, 41 * 2, 40, 41, "png" },       { 13, 225, 217 * 3, 225, 217, "png" },
    { 17, 54, 54 * 2, 54, 54, "png" },       { 40, 99, 140 * 2, 99, 140, "png" },
    { 45, 24, 24, 0, 0, "png" },             { 46, 99, 140 * 2, 99, 140, "png" },
};

juce::Image loadSlot (int index)
{
    return juce::ImageFileFormat::loadFrom (slotFile (index));
}

/** A frame as RGBA values minus the strip's mean frame (what stays the same in every frame,
    such as the lit body of the knob, cancels; the moving pointer remains). */
using Residual = std::vector<double>;

Residual residualOf (const juce::Image& strip, int frameSize, int frames, int i)
{
    const int w = strip.getWidth();
    Residual r (static_cast<std::size_t> (w * frameSize * 4), 0.0);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < frameSize; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto p = strip.getPixelAt (x, f * frameSize + y);
                const double rgba[] { p.getRed() * 1.0, p.getGreen() * 1.0, p.getBlue() * 1.0, p.getAlpha() * 1.0 };
                for (int c = 0; c < 4; ++c)
                    r[static_cast<std::size_t> ((y * w + x) * 4 + c)] += (f == i ? rgba[c] : 0.0) - rgba[c] / frames;
            }
    return r;
}

/** Mean absolute difference over a disc around the frame's centre; mirrored reads b mirrored
    about the vertical axis. */
double meanDifference (const Residual& a, const Residual& b, int size, float radius, bool mirrored)
{
    const float centre = static_cast<float> (size - 1) * 0.5f;
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            if (juce::square (static_cast<float> (x) - centre) + juce::square (static_cast<float> (y) - centre) > radius * radius)
                continue;
            const int xb = mirrored ? size - 1 - x : x;
            for (int c = 0; c < 4; ++c)
                sum += std::abs (a[static_cast<std::size_t> ((y * size + x) * 4 + c)] - b[static_cast<std::size_t> ((y * size + xb) * 4 + c)]);
            ++count;
        }
    return count > 0 ? sum / count : 0.0;
}

bool framesDiffer (const juce::Image& strip, int frameSize, int i, int j)
{
    for (int y = 0; y < frameSize; ++y)
        for (int x = 0; x < strip.getWidth(); ++x)
            if (strip.getPixelAt (x, i * frameSize + y) != strip.getPixelAt (x, j * frameSize + y))
                return true;
    return false;
}
} // namespace

TEST (ArtTool, RerunReproducesEveryCommittedFileByteForByte)
{
    const auto out = testutil::makeTempFolder ("art-rerun");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray { BRIMTOR_ART_TOOL, out.getFullPathName() }));
    const auto log = tool.readAllProcessOutput();
    ASSERT_EQ (tool.getExitCode(), 0u) << log;

    const auto drawn = out.findChildFiles (juce::File::findFiles, true);
    ASSERT_FALSE (drawn.isEmpty());
    for (const auto& file : drawn)
    {
        const auto relative = file.getRelativePathFrom (out);
        SCOPED_TRACE (relative.toStdString());
        juce::MemoryBlock fresh, committed;
        ASSERT_TRUE (file.loadFileAsData (fresh));
        ASSERT_TRUE (resourcesDir.getChildFile (relative).loadFileAsData (committed)) << "not committed";
        EXPECT_TRUE (fresh == committed) << "differs from the committed file: run make art";
    }

    // Everything the manifest lists under art/ was drawn by this run.
    for (const auto& [entry, path] : manifestPaths())
    {
        if (path.startsWith ("art/"))
        {
            EXPECT_TRUE (out.getChildFile (path).existsAsFile()) << path;
        }
    }
    out.deleteRecursively();
}

TEST (ArtSlots, EveryPictureDecodesWithItsSizeAndFrames)
{
    for (const auto& slot : pictureSlots)
    {
        SCOPED_TRACE (slot.index);
        const auto file = slotFile (slot.index);
        ASSERT_TRUE (file.existsAsFile()) << "slot not in the manifest";
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), slot.width);
        EXPECT_EQ (image.getHeight(), slot.height);

        if (juce::String (slot.format) == "png")
        {
            const auto chunks = readFrameChunks (bytes);
            if (slot.frameW > 0)
            {
                EXPECT_EQ (chunks.width.value_or (-1), slot.frameW);
                EXPECT_EQ (chunks.height.value_or (-1), slot.frameH);
            }
            else
            {
                EXPECT_FALSE (chunks.width.has_value() || chunks.height.has_value());
            }
        }
    }
}

TEST (ArtSlots, KnobFramesTurnStepByStepOverASymmetricTravel)
{
    struct Strip { int index, size, frames; float pointerRadius; };
    // The unit knobs' ring is lit from one end, so their mirror check looks only inside it.
    const Strip strips[] { { 4, 138, 77, 69.0f }, { 5, 138, 77, 69.0f }, { 6, 138, 77, 69.0f }, { 7, 100, 128, 36.0f },
                           { 8, 138, 97, 50.0f }, { 9, 138, 97, 69.0f }, { 10, 138, 97, 50.0f }, { 11, 138, 97, 69.0f } };
    for (const auto& s : strips)
    {
        SCOPED_TRACE (s.index);
        const auto strip = loadSlot (s.index);
        ASSERT_EQ (strip.getHeight(), s.size * s.frames);

        for (int i = 1; i < s.frames; ++i)
            EXPECT_TRUE (framesDiffer (strip, s.size, i - 1, i)) << "frame " << i << " repeats its neighbour";

        const auto first = residualOf (strip, s.size, s.frames, 0), last = residualOf (strip, s.size, s.frames, s.frames - 1);
        const auto straight = meanDifference (first, last, s.size, s.pointerRadius, false);
        const auto mirrored = meanDifference (first, last, s.size, s.pointerRadius, true);
        // A travel that is not symmetric leaves the mirrored pointers apart (ratio near 1); the
        // light from the top left keeps a symmetric one from cancelling exactly.
        EXPECT_LT (mirrored, 0.5 * straight) << "mirrored " << mirrored << ", straight " << straight;
    }
}
