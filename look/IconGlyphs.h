#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/** The one-character texts that name the icon font's glyphs (Fonts slot 2). Built once, before
    first use, alive until the process ends; read-only from any thread. A button stores one and
    draws it with the icon face (drawIconGlyph). The icon font maps U+0021 to U+006E and U+00A1
    to U+00AD; the ten code points no constant names are blank. */
struct IconGlyphs
{
    const juce::String bars; // U+0021: three bars
    const juce::String mainMenu; // U+0021: three horizontal bars (main menu)
    const juce::String dotsRow; // U+0022: three dots in a row
    const juce::String dotsColumn; // U+0023: three dots in a column
    const juce::String clearText; // U+0024: backspace key with a cross
    const juce::String speechBubble; // U+0025: speech bubble
    const juce::String document; // U+0026: document
    const juce::String folderOpen; // U+0027: open folder
    const juce::String save; // U+0028: floppy disk
    const juce::String saveAs; // U+0029: floppy disk with a label field
    const juce::String history; // U+002A: clock with a paper scroll
    const juce::String settings; // U+002B: gear wheel
    const juce::String computer; // U+002C: computer with a screen
    const juce::String infoOutline; // U+002D: letter i in a circle outline
    const juce::String info; // U+002E: letter i in a filled circle
    const juce::String windowClose; // U+002F: window with a cross
    const juce::String windows; // U+0030: two overlapping windows
    const juce::String clipboard; // U+0031: clipboard with a document
    const juce::String duplicate; // U+0032: two squares with a plus
    const juce::String cut; // U+0033: scissors
    const juce::String cross; // U+0034: cross
    const juce::String plus; // U+0035: plus
    const juce::String undo; // U+0036: arrow curving back to the left
    const juce::String redo; // U+0037: arrow curving on to the right
    const juce::String twoBars; // U+0038: two horizontal bars
    const juce::String resetDefaults; // U+0039: two circling arrows
    const juce::String arrowsInCircle; // U+006A: two arrows in a circle
    const juce::String refresh; // U+003A: circling arrow
    const juce::String previous; // U+003B: chevron pointing left
    const juce::String next; // U+003C: chevron pointing right
    const juce::String showFewer; // U+003D: chevron pointing up
    const juce::String showMore; // U+003E: chevron pointing down
    const juce::String thinChevronDown; // U+003F: thin chevron pointing down
    const juce::String restoreHistory; // U+0040: clock with a backward arrow
    const juce::String search; // U+0041: magnifying glass
    const juce::String wrench; // U+0042: wrench
    const juce::String audio; // U+0043: loudspeaker with sound waves
    const juce::String midiConnector; // U+0044: five-pin round connector
    const juce::String palette; // U+0045: painter's palette
    const juce::String keyboard; // U+0046: keyboard
    const juce::String warning; // U+0047: exclamation mark in a filled triangle
    const juce::String question; // U+0048: question mark in a filled circle
    const juce::String openExternal; // U+0049: square with a diagonal arrow
    const juce::String pencil; // U+004A: pencil
    const juce::String power; // U+004B: power symbol
    const juce::String trash; // U+004C: waste bin
    const juce::String pipette; // U+004D: pipette
    const juce::String folderOpenFilled; // U+004E: open folder (filled)
    const juce::String link; // U+004F: chain link
    const juce::String pin; // U+0050: pin
    const juce::String chip; // U+0051: chip
    const juce::String stateA; // U+0052: bold letter A
    const juce::String syncAToB; // U+0053: small letters A and B with an arrow from A to B
    const juce::String stateB; // U+0054: bold letter B
    const juce::String syncBToA; // U+0055: small letters B and A with an arrow from B to A
    const juce::String sliders; // U+005A: slider panel
    const juce::String knob; // U+005E: rotary knob
    const juce::String stackedWindows; // U+005D: two stacked windows
    const juce::String plugin; // U+0060: jigsaw piece
    const juce::String tickCircle; // U+0061: tick in a filled circle
    const juce::String manual; // U+0062: book with the letter i
    const juce::String arrowIntoCorner; // U+0063: arrow into a square corner
    const juce::String arrowOutOfCorner; // U+0064: arrow out of a square corner
    const juce::String windowSize; // U+0065: window with four arrow heads
    const juce::String steps; // U+0066: rising steps
    const juce::String merge; // U+0069: two arrows merging
    const juce::String folder; // U+006B: closed folder
    const juce::String documents; // U+006C: two documents
    const juce::String plusCircle; // U+006D: plus in a filled circle
    const juce::String console; // U+006E: command prompt
    const juce::String segmentColon; // U+00A1: colon of a seven-segment display
    const juce::String segmentPoint; // U+00A2: point of a seven-segment display
    const juce::String segmentDigit0; // U+00A3: seven-segment digit 0
    const juce::String segmentDigit1; // U+00A4: seven-segment digit 1
    const juce::String segmentDigit2; // U+00A5: seven-segment digit 2
    const juce::String segmentDigit3; // U+00A6: seven-segment digit 3
    const juce::String segmentDigit4; // U+00A7: seven-segment digit 4
    const juce::String segmentDigit5; // U+00A8: seven-segment digit 5
    const juce::String segmentDigit6; // U+00A9: seven-segment digit 6
    const juce::String segmentDigit7; // U+00AA: seven-segment digit 7
    const juce::String segmentDigit8; // U+00AB: seven-segment digit 8
    const juce::String segmentDigit9; // U+00AC: seven-segment digit 9

    /** The constants, built on first use. */
    static const IconGlyphs& get();

    /** Every constant with its member name and picture, in declaration order (82 entries). */
    struct Entry
    {
        const char* name;
        const juce::String* glyph;
        const char* picture;
    };
    static const juce::Array<Entry>& all();
};
} // namespace cmn
