/*
 * Draws the art tool's pictures in memory and lists them in a manifest. drawEverything calls the
 * picture makers, encodes each result as PNG, JPEG or SVG text, and gathers the bytes with the
 * entry, storage word and path they belong to. updateManifest then takes that same list and
 * rewrites one marked block of the manifest text, keeping the lines around it. The two meet only
 * in the vector of Output, whose order becomes the order of the block. The picture bytes are not
 * written to disk here.
 */
#include "tools/art/ArtCatalogue.h"

#include "app/services/SafeFileWriter.h"

#include "tools/art/CabinetPictures.h"
#include "tools/art/CompactPanelPictures.h"
#include "tools/art/ControlStrips.h"
#include "tools/art/Emblems.h"
#include "tools/art/Faceplates.h"
#include "tools/art/MeterPictures.h"

#include <stdexcept>

namespace art
{
namespace
{
// The frame size travels inside the PNG as two text values, so a strip of 40 by 41 frames carries
// frame_w "40" and frame_h "41".
std::vector<std::pair<std::string, std::string>> frameChunks (int w, int h)
{
    return { { "frame_w", std::to_string (w) }, { "frame_h", std::to_string (h) } };
}

// frameW and frameH are the size of one frame, not of the whole strip. They are not checked
// against pixels, so a changed frame size in a strip's drawing must be changed in its call too.
Output strip (const char* entry, const char* path, const RgbaPixels& pixels, int frameW, int frameH)
{
    return { entry, "plain", path, encodePng (pixels, frameChunks (frameW, frameH)) };
}

// The bytes stay plain SVG text; "zlib" is only the storage word that updateManifest copies into
// the entry's line.
Output svg (const char* entry, const char* path, const std::string& text)
{
    return { entry, "zlib", path, std::vector<std::uint8_t> (text.begin(), text.end()) };
}

// All bytes are zero, so alpha is zero as well: a size of 24 gives 24 * 24 * 4 = 2304 bytes.
RgbaPixels transparentSquare (int size)
{
    RgbaPixels p;
    p.width = p.height = size;
    p.bytes.assign (static_cast<std::size_t> (size * size * 4), 0);
    return p;
}
} // namespace

// Each entry, path and frame size is paired by hand with its picture, so a new picture needs its
// own line here to reach the manifest.
std::vector<Output> drawEverything (const Faces& faces)
{
    std::vector<Output> out;
    out.push_back (strip ("4", "art/strips/amp-knob-normal.png", ampKnobStrip (KnobLight::amber), ampKnobSize, ampKnobSize));
    out.push_back (strip ("5", "art/strips/amp-knob-off.png", ampKnobStrip (KnobLight::off), ampKnobSize, ampKnobSize));
    out.push_back (strip ("6", "art/strips/amp-knob-red.png", ampKnobStrip (KnobLight::red), ampKnobSize, ampKnobSize));
    out.push_back (strip ("7", "art/strips/trim-knob.png", trimKnobStrip(), trimKnobSize, trimKnobSize));
    out.push_back (strip ("8", "art/strips/unit-knob-from-min.png", unitKnobStrip (ArcFrom::minimum), unitKnobSize, unitKnobSize));
    out.push_back (strip ("9", "art/strips/unit-knob-from-centre.png", unitKnobStrip (ArcFrom::centre), unitKnobSize, unitKnobSize));
    out.push_back (strip ("10", "art/strips/unit-knob-from-max.png", unitKnobStrip (ArcFrom::maximum), unitKnobSize, unitKnobSize));
    out.push_back (strip ("11", "art/strips/unit-knob-dimmed.png", unitKnobStrip (ArcFrom::none), unitKnobSize, unitKnobSize));
    out.push_back (strip ("12", "art/strips/unit-lamp.png", unitLampStrip(), 40, 41));
    out.push_back (strip ("13", "art/strips/selector.png", selectorStrip(), 225, 217));
    out.push_back (strip ("17", "art/strips/jewel-lamp.png", jewelLampStrip(), 54, 54));
    // A single picture has no frames, so it is encoded with an empty list of text values instead
    // of going through strip.
    out.push_back ({ "18", "plain", "art/logo.png", encodePng (drawLogo (faces), {}) });
    out.push_back (svg ("39", "art/drawings/speaker-cabinet.svg", speakerCabinetSvg()));
    out.push_back (strip ("40", "art/strips/rocker.png", rockerStrip(), 99, 140));
    out.push_back (svg ("41", "art/drawings/amp-head.svg", ampHeadSvg()));
    out.push_back (svg ("42", "art/drawings/knob.svg", knobSvg()));
    out.push_back (svg ("43", "art/drawings/microphone.svg", microphoneSvg()));
    out.push_back (svg ("44", "art/drawings/pedal.svg", pedalSvg()));
    out.push_back ({ "45", "plain", "art/placeholder.png", encodePng (transparentSquare (24), {}) });
    out.push_back (strip ("46", "art/strips/toggle.png", toggleStrip(), 99, 140));

    // Page pictures: JPEG at a quality where the printed labels stay clean at 100 %.
    constexpr int jpegQuality = 88;
    // Matched to the plates by index alone: this order must be the order drawFaceplates returns,
    // and it must return no more plates than there are rows here. A new plate therefore needs a
    // row at the same position.
    const char* const pages[][2] { { "47", "art/pages/amp.jpg" }, { "48", "art/pages/amp-lit-normal.jpg" }, { "49", "art/pages/amp-lit-red.jpg" },
                                   { "50", "art/pages/cab.jpg" }, { "51", "art/pages/stomps.jpg" }, { "52", "art/pages/full-rack.jpg" },
                                   { "53", "art/pages/full-rack-lit-normal.jpg" }, { "54", "art/pages/full-rack-lit-red.jpg" } };
    const auto plates = drawFaceplates (faces);
    for (std::size_t i = 0; i < plates.size(); ++i)
        out.push_back ({ pages[i][0], "plain", pages[i][1], encodeJpeg (plates[i], jpegQuality) });

    // Named entries: the cabinet view's pictures and the compact panel's defaults.
    out.push_back (strip ("@art.cab.mic-strip", "art/cab/mic-strip.png", drawMicStrip(), micFrameWidth, micFrameHeight));
    out.push_back ({ "@art.cab.speaker", "plain", "art/cab/speaker.png", encodePng (drawSpeaker(), {}) });
    out.push_back ({ "@art.compact.background", "plain", "art/compact/background.png", encodePng (drawCompactBackground (faces), {}) });
    out.push_back ({ "@art.compact.meter-overlay", "plain", "art/compact/meter-overlay.png", encodePng (drawMeterOverlay(), {}) });
    out.push_back ({ "@art.compact.meter-bar", "plain", "art/compact/meter-bar.png", encodePng (drawMeterBar(), {}) });
    out.push_back ({ "@art.compact.slider-thumb", "plain", "art/compact/slider-thumb.png", encodePng (drawSliderThumb(), {}) });
    out.push_back (strip ("@art.compact.bypass", "art/compact/bypass.png", drawBypassButton(), 64, 56));

    // The level faders' cap and meter gradient (the meter is opaque, so it is stored as RGB).
    out.push_back ({ "@gpu.fader-cap", "plain", "art/gpu/fader-cap.png", encodePng (drawFaderCap(), {}) });
    out.push_back ({ "@gpu.meter-gradient", "plain", "art/gpu/meter-gradient.png", encodePng (drawMeterGradient(), {}) });
    return out;
}

// The file is not read again here, so every line outside the block comes from manifestText, and a
// change made to the file since that text was read is overwritten.
void updateManifest (const juce::File& manifest, const juce::String& manifestText, const std::vector<Output>& outputs)
{
    juce::StringArray lines;
    lines.addLines (manifestText);
    if (lines.isEmpty())
        throw std::runtime_error ("cannot read " + manifest.getFullPathName().toStdString());
    // Blank lines at the end are dropped because the join below adds one final newline; without
    // this they would stay between the old text and an appended block.
    while (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);

    const juce::String begin ("# art: begin (written by make art; edit tools/art instead)"), end ("# art: end");
    int first = -1, last = -1;
    for (int i = 0; i < lines.size(); ++i)
    {
        // Only the start of the mark is compared, so a block whose begin line has other words in
        // the brackets is still found. An end mark counts only after a begin mark.
        if (lines[i].startsWith ("# art: begin"))
            first = i;
        else if (lines[i].startsWith ("# art: end") && first >= 0)
            last = i;
    }

    juce::StringArray block;
    block.add (begin);
    for (const auto& o : outputs)
        block.add (juce::String (o.entry) + " " + o.storage + " " + o.path);
    block.add (end);

    // Both marks are needed, in this order; otherwise the block goes to the end of the file.
    if (first >= 0 && last > first)
    {
        // Both marks go with the old block, since the new one brings its own. With begin at line
        // index 10 and end at 14, five lines are removed and the new block starts at index 10
        // again, so the lines after it keep their place.
        lines.removeRange (first, last - first + 1);
        for (int i = 0; i < block.size(); ++i)
            lines.insert (first + i, block[i]);
    }
    else
    {
        lines.addArray (block);
    }

    // The writer reports a failure only through its result, which is turned into an exception here
    // so that the caller cannot miss it.
    const auto written = cmn::SafeFileWriter::writeText (manifest, lines.joinIntoString ("\n") + "\n",
                                                         cmn::SafeFileWriter::Report::toCallerOnly);
    if (written.failed())
        throw std::runtime_error (written.getErrorMessage().toStdString());
}
} // namespace art
