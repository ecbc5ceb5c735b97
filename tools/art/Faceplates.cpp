/*
 * Paints the faceplate pictures that lie behind the controls: the amp, cabinet and effects pages,
 * and one page with all three units. Positions come from the product layout, so the printed wells,
 * scales and labels follow its rows. drawFaceplates calls drawPage for each page, which hands a
 * frame to the unit painters; each of these lays down its plate first and then calls drawControls
 * for its rows. One noise generator per page is passed through all painters, so its order of use
 * decides every texture and screw angle. The lit amp pictures are made from finished unlit ones.
 */
#include "tools/art/Faceplates.h"

#include "controls/layout/ProductLayout.h"

#include <cstring>
#include <map>

namespace art
{
namespace
{
using juce::Colour;
using juce::Rectangle;
using cmn::layout::Kind;
using cmn::layout::Row;
using cmn::layout::Unit;

constexpr float pi = juce::MathConstants<float>::pi;
// Also the height of the ink box in drawLabel, so label size and collision test change together.
constexpr float labelCapPx = 22.0f;   // 11 px at the editor's 960-pixel width
constexpr float titleCapPx = 28.0f;

// The numeric value goes into the noise seed in drawPage, so reordering these changes the grain of
// the pages.
enum class Page { fullRack, amp, cab, stomps };

// The three single-unit pages share one height; only the full rack differs.
int pageHeight (Page page)
{
    return page == Page::fullRack ? cmn::layout::fullRackHeightPx : cmn::layout::unitPageHeightPx;
}

// The layout holds a separate rectangle for the rack and for the unit page, as fractions of the
// page: x and width of its width, y and height of its height. An x of 0.5 is the middle of the
// page at any size. The products are formed in double and rounded to float only at the end.
Rectangle<float> boundsOf (const Row& row, Page page)
{
    const auto& f = page == Page::fullRack ? row.fullRack : row.unitPage;
    const auto w = static_cast<double> (cmn::layout::pageWidthPx), h = static_cast<double> (pageHeight (page));
    return Rectangle<double> (f.x * w, f.y * h, f.w * w, f.h * h).toFloat();
}

// The rack shows every row without looking at its unit; the other pages show just the rows of
// their own unit.
bool shownOn (const Row& row, Page page)
{
    const auto unit = cmn::layout::unitOf (row.paramId);
    switch (page)
    {
        case Page::fullRack: return true;
        case Page::amp: return unit == Unit::amp;
        case Page::cab: return unit == Unit::cab;
        case Page::stomps: return unit == Unit::effects;
    }
    return false;
}

// Compares only as many characters as the prefix has, case included. If s is shorter, its
// terminating zero makes the comparison fail.
bool startsWith (const char* s, const char* prefix)
{
    return std::strncmp (s, prefix, std::strlen (prefix)) == 0;
}

/** Printed label of a control, made from its parameter name (the layout's tooltip): the unit's
    word goes, "(dB)" goes, joined words are split ("PreDelay" -> "PRE DELAY"). */
juce::String faceLabel (const Row& row)
{
    // Looked up by parameter id before the tooltip is touched, so an entry here wins over the
    // derived label.
    static const std::map<juce::String, juce::String> fixed {
        { "amp_on", "POWER" }, { "amp_red", "RED" }, { "amp_master", "MASTER" },
        { "cab_on", "ON" }, { "cab_stereo", "STEREO" }, { "cab_phase1", "PHASE" }, { "cab_phase2", "PHASE" },
        { "reverb_hall", "HALL" }, { "cab_makeup", "MAKE-UP" },
        { "reverb_hi_damp", "HI DAMP" }, { "reverb_low_damp", "LO DAMP" },
    };
    if (const auto found = fixed.find (row.paramId); found != fixed.end())
        return found->second;

    // For cabinet rows the last word is dropped, for the other units the first. A tooltip "Chorus
    // Speed" would become "SPEED". A tooltip of a single word keeps it, so the label does not end
    // up empty.
    auto words = juce::StringArray::fromTokens (juce::String (row.tooltip).replace ("(dB)", ""), " ", "");
    words.removeEmptyStrings();
    if (words.size() > 1)
        words.remove (cmn::layout::unitOf (row.paramId) == Unit::cab ? words.size() - 1 : 0);

    juce::String text;
    for (const auto& word : words)
    {
        if (text.isNotEmpty())
            text << " ";
        for (int i = 0; i < word.length(); ++i)
        {
            // Splits only where a capital follows a small letter, so a run of capitals such as
            // "EQ" stays whole.
            if (i > 0 && juce::CharacterFunctions::isUpperCase (word[i]) && juce::CharacterFunctions::isLowerCase (word[i - 1]))
                text << " ";
            text << juce::String::charToString (word[i]);
        }
    }
    // Capitals come last because the split above needs the original case.
    return text.toUpperCase();
}

/** Shorter forms for where a label would not fit its place. */
juce::String shortLabel (const juce::String& label)
{
    // The keys must match faceLabel's result exactly, in capitals and with its spaces. A label
    // that is not listed comes back unchanged.
    static const std::map<juce::String, juce::String> shorter {
        { "SENSITIVITY", "SENS" }, { "POSITION", "POS" }, { "DISTANCE", "DIST" }, { "PRE DELAY", "PRE-DLY" },
        { "PRESENCE", "PRES" }, { "DRY/WET", "MIX" }, { "DRY WET", "MIX" }, { "LOW CUT", "LO CUT" },
    };
    const auto found = shorter.find (label);
    return found != shorter.end() ? found->second : label;
}

// With none, drawLabel returns at once and records no ink box.
enum class Side { above, below, left, right, none };

/** Where a control's label goes; below unless listed. */
Side labelSide (const Row& row, Page page)
{
    // The first matching test wins, so the order matters: the kinds without a word come first, and
    // the second cabinet row is settled before the general rule for cabinet knobs.
    const juce::String id (row.paramId);
    if (row.kind == Kind::lamp || row.kind == Kind::cabinetDisplay || row.kind == Kind::secondMicCover || row.kind == Kind::choice)
        return Side::none;
    if (row.kind == Kind::toggleSwitch && (id.endsWith ("_on") && id != "amp_on" && id != "cab_on"))
        return Side::none;   // a pedal's own switch needs no word
    if (id.startsWith ("amp_"))
        return Side::above;
    // The cabinet's second knob row: on the Full rack page its labels go below it (the rows sit
    // too close for a label between them); on the Cab page between the rows.
    const bool secondRow = id.startsWith ("cab_lowcut") || id.startsWith ("cab_hicut") || id.startsWith ("cab_delay");
    if (secondRow)
        return page == Page::fullRack ? Side::below : Side::above;
    // cab_makeup is left out here and falls through to the default, below.
    if (id.startsWith ("cab_") && row.kind == Kind::knob && id != "cab_makeup")
        return Side::above;
    if (id == "cab_on" || id == "cab_stereo")
        return Side::above;
    // These are prefixes, so an id that merely begins with one of them also gets its label above.
    for (const char* above : { "reverb_hall", "odrv_drive", "odrv_tone", "chorus_speed", "chorus_depth", "chorus_center",
                               "reverb_time", "reverb_pre_delay" })
        if (id.startsWith (above))
            return Side::above;
    return Side::below;
}

Rectangle<float> labelArea (Rectangle<float> control, Side side, float width, float lineH)
{
    // Each box is 8 pixels wider than the text, 4 on each side, and drawLabel's inkOf adds those 4
    // back to find the text's left edge. For a control spanning x 100 to 238 and a text 60 wide,
    // the box below starts at 135 and the ink at 139. Change the padding in both places.
    constexpr float gap = 4.0f;
    switch (side)
    {
        case Side::above: return { control.getCentreX() - width / 2 - 4, control.getY() - lineH - gap, width + 8, lineH };
        case Side::below: return { control.getCentreX() - width / 2 - 4, control.getBottom() + gap, width + 8, lineH };
        case Side::left: return { control.getX() - width - 8 - gap, control.getCentreY() - lineH / 2, width + 8, lineH };
        case Side::right: return { control.getRight() + gap, control.getCentreY() - lineH / 2, width + 8, lineH };
        case Side::none: break;
    }
    return {};
}

/** Prints a control's label on its side, or, where that would touch another control or label,
    nudged sideways or on the opposite side; placed collects the ink boxes of printed labels.
    slackAbovePx: how far a label above may move down into the control's clear top margin (a unit
    knob's frame has a few clear pixels above its ring). */
void drawLabel (juce::Graphics& g, const Faces& faces, const juce::String& text, Rectangle<float> control, Side side, float maxWidth,
                float slackAbovePx, const std::vector<Rectangle<float>>& obstacles, std::vector<Rectangle<float>>& placed)
{
    if (side == Side::none)
        return;
    // The kerning is set before any measuring, since every width below depends on it.
    auto font = fontWithCapHeight (faces, faces.semiBold, labelCapPx);
    font.setExtraKerningFactor (0.04f);
    juce::String shown = text;
    float width = font.getStringWidthFloat (shown);
    // Too wide a label is first swapped for its short form, then squeezed. The squeeze stops at
    // 0.78 to stay readable: a width of 130 in a room of 118 is scaled to about 0.91, while 200 in
    // the same room would need 0.59 and gets 0.78, so it stays wider than maxWidth.
    if (width > maxWidth)
    {
        shown = shortLabel (text);
        width = font.getStringWidthFloat (shown);
    }
    if (width > maxWidth)
    {
        font.setHorizontalScale (juce::jmax (0.78f, maxWidth / width));
        width = font.getStringWidthFloat (shown);
    }

    const float lineH = font.getHeight();
    // The ink of capitals: from the baseline up by the cap height.
    auto inkOf = [&] (Rectangle<float> area) { return Rectangle<float> (area.getX() + 4.0f, area.getY() + font.getAscent() - labelCapPx, width, labelCapPx); };
    // A place is free if the ink, widened by 5 pixels sideways and 4 up and down, meets neither an
    // obstacle nor an earlier label. Obstacles that contain the control's own centre are skipped,
    // because the list includes the control being labelled. Earlier labels have no such exception.
    auto isFree = [&] (Rectangle<float> area) {
        const auto ink = inkOf (area).expanded (5.0f, 4.0f);
        for (const auto& o : obstacles)
            if (o.intersects (ink) && ! o.contains (control.getCentre()))
                return false;
        for (const auto& p : placed)
            if (p.intersects (ink))
                return false;
        return true;
    };

    // For left and right the opposite is the same side, so the second round repeats the first.
    const Side opposite = side == Side::above ? Side::below : side == Side::below ? Side::above : side;
    // This first place is also the fallback: if no candidate is free, the label is printed here
    // all the same.
    Rectangle<float> area = labelArea (control, side, width, lineH);
    bool found = false;
    // The first free candidate wins, so the nesting sets the preference: side, then downward
    // shift, then sideways shift. With 10 pixels of slack a label that belongs above has 45 places
    // above the control to try before the 15 below it.
    for (Side s : { side, opposite })
    {
        for (float dy : { 0.0f, 5.0f, 10.0f })
        {
            // Only a label above may move down, towards its control, and no further than the
            // slack. A slack of 0 leaves just the unshifted height.
            if (dy > slackAbovePx || (dy > 0.0f && s != Side::above))
                continue;
            // Sideways shifts grow in steps of 6 pixels, left before right, so the label stays as
            // near the centre as it can.
            for (float dx : { 0.0f, -6.0f, 6.0f, -12.0f, 12.0f, -18.0f, 18.0f, -24.0f, 24.0f, -30.0f, 30.0f, -36.0f, 36.0f, -42.0f, 42.0f })
            {
                const auto candidate = labelArea (control, s, width, lineH).translated (dx, dy);
                if (isFree (candidate))
                {
                    area = candidate;
                    found = true;
                    break;
                }
            }
            // The break above leaves only the innermost loop; the flag carries the stop out
            // through the other two.
            if (found)
                break;
        }
        if (found)
            break;
    }

    // Recorded even when the fallback was used, so that later labels keep clear of what is really
    // printed.
    placed.push_back (inkOf (area));
    g.setFont (font);
    // Printed ink: a faint dark shadow below-right keeps it crisp on the brushed ground.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawText (shown, area.translated (1.0f, 1.5f), juce::Justification::centred, false);
    g.setColour (colours::label);
    g.drawText (shown, area, juce::Justification::centred, false);
}

// topLeft is the corner of the font's line box, not of the capitals, which start a little lower.
// The 10 extra pixels of width keep the last letter from being cut off.
void drawTitle (juce::Graphics& g, const Faces& faces, const juce::String& text, juce::Point<float> topLeft, float capPx, Colour colour)
{
    auto font = fontWithCapHeight (faces, faces.bold, capPx);
    font.setExtraKerningFactor (0.12f);
    g.setFont (font);
    const float w = font.getStringWidthFloat (text) + 10.0f;
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawText (text, Rectangle<float> (topLeft.x + 1.0f, topLeft.y + 1.5f, w, font.getHeight()), juce::Justification::centredLeft, false);
    g.setColour (colour);
    g.drawText (text, Rectangle<float> (topLeft.x, topLeft.y, w, font.getHeight()), juce::Justification::centredLeft, false);
}

/** A flat well under a control: the editor draws the control's frames over it. */
void drawWell (juce::Graphics& g, const Row& row, Rectangle<float> b)
{
    // Every well is centred on the control's rectangle and sized as a share of it. The fill colour
    // set here serves the lamp and the choice; the knob and the switch set it again after painting
    // their rims.
    const auto c = b.getCentre();
    g.setColour (colours::well);
    switch (row.kind)
    {
        case Kind::knob:
        {
            // The row's first resource tells a trim knob from the others. A knob 138 pixels wide
            // gets a well of radius 62.1, a trim knob 100 wide one of 40.
            const float r = b.getWidth() * (row.resources[0] == cmn::layout::res::trimKnob ? 0.40f : 0.45f);
            // A lip lit from the top left around the well.
            juce::ColourGradient lip (juce::Colours::black.withAlpha (0.7f), c.x - r, c.y - r, juce::Colours::white.withAlpha (0.22f), c.x + r, c.y + r, false);
            g.setGradientFill (lip);
            g.fillEllipse (c.x - r - 2.5f, c.y - r - 2.5f, 2 * r + 5.0f, 2 * r + 5.0f);
            g.setColour (colours::well);
            g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
            break;
        }
        case Kind::toggleSwitch:
        {
            // The light copy is shifted down-right and the dark one up-left; the plate then covers
            // all but a thin edge of each, which makes it look sunk in. drawControls uses the same
            // 0.78 for the switch's obstacle.
            const auto plate = b.withSizeKeepingCentre (b.getWidth() * 0.78f, b.getHeight() * 0.78f);
            g.setColour (juce::Colours::white.withAlpha (0.16f));
            g.fillRoundedRectangle (plate.expanded (2.0f).translated (1.0f, 1.0f), 8.0f);
            g.setColour (juce::Colours::black.withAlpha (0.7f));
            g.fillRoundedRectangle (plate.expanded (2.0f).translated (-1.0f, -1.0f), 8.0f);
            g.setColour (colours::well);
            g.fillRoundedRectangle (plate, 7.0f);
            break;
        }
        case Kind::lamp:
        {
            const float r = b.getWidth() * 0.44f;
            g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
            break;
        }
        case Kind::choice:
            g.fillRoundedRectangle (b.expanded (3.0f), 5.0f);
            break;
        // Nothing is drawn for these two here; drawCabinet paints the ground of the display
        // itself.
        case Kind::cabinetDisplay:
        case Kind::secondMicCover:
            break;
    }
}

/** Scale marks around an amp knob: eleven ticks over the knob's travel, long at 0, 5 and 10;
    around a unit knob, a dot at each end of its ring. */
void drawScale (juce::Graphics& g, const Row& row, Rectangle<float> b)
{
    if (row.kind != Kind::knob)
        return;
    const auto c = b.getCentre();
    const float half = b.getWidth() * 0.5f;
    // Must agree with knobTravelDegrees in the control strips, or the pointer would miss the marks
    // at the ends.
    const float travel = juce::degreesToRadians (150.0f);
    g.setColour (colours::label);
    if (row.resources[0] == cmn::layout::res::ampKnobOff)
    {
        // The tick angles go from -150 degrees at i = 0 through 0 at i = 5 to +150 at i = 10, 30
        // degrees apart. They start at 0.90 of the half width, which is the edge of the well drawn
        // by drawWell (0.45 of the full width).
        for (int i = 0; i <= 10; ++i)
        {
            const float a = -travel + 2.0f * travel * static_cast<float> (i) / 10.0f;
            const bool major = i % 5 == 0;
            juce::Path tick;
            tick.startNewSubPath (polar (c, half * 0.90f, a));
            tick.lineTo (polar (c, half * (major ? 1.0f : 0.97f), a));
            g.strokePath (tick, juce::PathStrokeType (major ? 3.0f : 2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
    else if (row.resources[0] != cmn::layout::res::trimKnob)
    {
        // The dots sit 0.10 radians, nearly 6 degrees, beyond the ends of the travel, so they do
        // not lie on the ring's ends. Trim knobs get no marks.
        for (float a : { -travel, travel })
        {
            const auto p = polar (c, half * 0.99f, a + (a < 0 ? -0.10f : 0.10f));
            g.fillEllipse (p.x - 2.5f, p.y - 2.5f, 5.0f, 5.0f);
        }
    }
}

void drawScrew (juce::Graphics& g, juce::Point<float> c, float angle)
{
    constexpr float r = 9.0f;
    // The shadow is shifted down-right to match the chrome, which is light at the opposite side.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (c.x - r + 1.5f, c.y - r + 2.0f, 2 * r, 2 * r);
    const auto a = polar (c, r, -0.25f * pi), b = polar (c, r, 0.75f * pi);
    g.setGradientFill (juce::ColourGradient (colours::chromeLight, a.x, a.y, colours::chromeDark, b.x, b.y, false));
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    // Two strokes at right angles make a cross; each reaches 0.7 of the radius, so it stays inside
    // the head.
    juce::Path slot;
    slot.startNewSubPath (polar (c, r * 0.7f, angle));
    slot.lineTo (polar (c, r * 0.7f, angle + pi));
    slot.startNewSubPath (polar (c, r * 0.7f, angle + pi / 2));
    slot.lineTo (polar (c, r * 0.7f, angle + 1.5f * pi));
    g.setColour (Colour (0xff2a2b2e));
    g.strokePath (slot, juce::PathStrokeType (2.2f));
}

/** A unit's faceplate: a brushed plate with bevelled edges and a screw in each corner. */
void drawPlate (juce::Graphics& g, Rectangle<float> area, const juce::Image& brushed, Noise& noise)
{
    // The shadow is painted before the clip is set, because it has to show outside the plate.
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (area.translated (4.0f, 6.0f).expanded (2.0f), 12.0f);
    // The clip gives the rectangular texture round corners. It must be undone before the bevel and
    // the screws, or it would also apply to whatever is drawn after this plate.
    g.saveState();
    juce::Path outline;
    outline.addRoundedRectangle (area, 10.0f);
    g.reduceClipRegion (outline);
    g.drawImage (brushed, area, juce::RectanglePlacement::stretchToFit);
    g.restoreState();
    juce::ColourGradient bevel (juce::Colours::white.withAlpha (0.28f), area.getX(), area.getY(),
                                juce::Colours::black.withAlpha (0.5f), area.getRight(), area.getBottom(), false);
    g.setGradientFill (bevel);
    g.drawRoundedRectangle (area.reduced (1.0f), 10.0f, 2.0f);

    // 628 hundredths of a radian are about a full turn, so the screws stand at any angle. Each
    // takes one number from the shared noise; another screw would alter all textures that follow
    // on the page.
    const float inset = 20.0f;
    for (auto p : { area.getTopLeft() + juce::Point<float> (inset, inset), area.getTopRight() + juce::Point<float> (-inset, inset),
                    area.getBottomLeft() + juce::Point<float> (inset, -inset), area.getBottomRight() + juce::Point<float> (-inset, -inset) })
        drawScrew (g, p, static_cast<float> (noise.next() % 628) / 100.0f);
}

/** Brushed metal of the given tone: fine horizontal streaks (a random walk per row, smoothed
    along the row), lighter towards the top left. */
juce::Image brushedMetal (int w, int h, Colour tone, std::uint64_t seed)
{
    // The image is not cleared when created, which is fine only because the loops below set every
    // pixel.
    juce::Image image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    Noise noise (seed);
    std::vector<float> row (static_cast<std::size_t> (w));
    for (int y = 0; y < h; ++y)
    {
        float walk = 0.0f;
        for (int x = 0; x < w; ++x)
        {
            // Each step keeps 96 percent of the last value, so neighbours look alike and form a
            // streak, while old steps fade: after 17 pixels about half is left. Without the decay
            // the row would drift away from its tone.
            walk = walk * 0.96f + noise.nextSigned() * 0.9f;
            row[static_cast<std::size_t> (x)] = walk;
        }
        const float rowTone = noise.nextSigned() * 1.5f;
        for (int x = 0; x < w; ++x)
        {
            // The added light is 10 at the top left, 5 in the middle and close to 0 at the bottom
            // right. Across counts for more than down: the top right corner keeps about 4, the
            // bottom left about 6.
            const float light = 10.0f * (1.0f - (static_cast<float> (x) / static_cast<float> (w) * 0.6f + static_cast<float> (y) / static_cast<float> (h) * 0.4f));
            const float v = row[static_cast<std::size_t> (x)] * 1.6f + rowTone + light;
            const auto c = tone.brighter (0.0f);
            // Limiting comes before the cast, since a float outside the range of a byte has no
            // defined result there.
            auto clampByte = [] (float f) { return static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, std::round (f))); };
            // Blue takes only 0.9 of the change, which makes bright streaks slightly warmer than
            // the tone.
            data.setPixelColour (x, y, Colour (clampByte (c.getRed() + v), clampByte (c.getGreen() + v), clampByte (c.getBlue() + v * 0.9f)));
        }
    }
    return image;
}

/** Woven grille cloth: a basket weave of dark threads with a little variation per thread. */
juce::Image grilleCloth (int w, int h, std::uint64_t seed)
{
    juce::Image image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    Noise noise (seed);
    // Threads are 4 pixels wide and each has one tone for its whole length. The two spare entries
    // cover the rounding: a width of 10 uses the indices 0 to 2 and gets 4 entries.
    std::vector<float> threadX (static_cast<std::size_t> (w / 4 + 2)), threadY (static_cast<std::size_t> (h / 4 + 2));
    for (auto& t : threadX) t = noise.nextSigned() * 5.0f;
    for (auto& t : threadY) t = noise.nextSigned() * 5.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Blocks of 4 x 4 pixels alternate like a chessboard between the horizontal thread and
            // the vertical one on top. The first and last pixel along the visible thread are
            // darker, where it dips under its neighbour. At x = 4, y = 0 the vertical thread 1 is
            // on top and its value is 46 - 9 plus its own tone.
            const bool over = ((x / 4) + (y / 4)) % 2 == 0;
            const int along = over ? x % 4 : y % 4;
            const float shade = (along == 0 || along == 3) ? -9.0f : 5.0f;
            const float thread = over ? threadY[static_cast<std::size_t> (y / 4)] : threadX[static_cast<std::size_t> (x / 4)];
            const float v = 46.0f + shade + thread;
            const auto b = static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, v));
            // The falling factors turn the grey into a warm brown: a value of 51 gives 46, 43 and
            // 39.
            data.setPixelColour (x, y, Colour (static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, v * 0.92f)), static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, v * 0.85f)), static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, v * 0.78f))));
            juce::ignoreUnused (b);
        }
    return image;
}

// The smallest rectangle around the picked rows of the page. An empty rectangle stands for nothing
// found yet, and is also the result when no row matches.
Rectangle<float> rowsBounds (Page page, const std::function<bool (const Row&)>& pick)
{
    Rectangle<float> all;
    for (const auto& row : cmn::layout::productLayout())
        if (shownOn (row, page) && pick (row))
            all = all.isEmpty() ? boundsOf (row, page) : all.getUnion (boundsOf (row, page));
    return all;
}

void drawControls (juce::Graphics& g, const Faces& faces, Page page, const std::function<bool (const Row&)>& pick)
{
    // Lives for one call, so labels avoid only those printed in the same call. Wells and scales
    // are all drawn before the first label, so none of them can paint over one.
    std::vector<Rectangle<float>> placedLabels;
    const auto& rows = cmn::layout::productLayout();
    for (const auto& row : rows)
        if (shownOn (row, page) && pick (row))
        {
            drawWell (g, row, boundsOf (row, page));
            drawScale (g, row, boundsOf (row, page));
        }
    // What a label must not touch: the visible part of every control of the page.
    std::vector<Rectangle<float>> obstacles;
    // Takes every row of the page, not only the picked ones, so that a label also stays clear of a
    // neighbouring unit's controls. The large display and the cover are left out because labels
    // may lie near or over their areas.
    for (const auto& row : rows)
        if (shownOn (row, page) && row.kind != Kind::cabinetDisplay && row.kind != Kind::secondMicCover)
        {
            const auto b = boundsOf (row, page);
            // Controls do not fill their rectangles, so each is reduced to about its visible part:
            // a knob 138 pixels wide counts as 127.
            const float keep = row.kind == Kind::knob ? 0.92f : row.kind == Kind::toggleSwitch ? 0.78f : row.kind == Kind::lamp ? 0.9f : 1.0f;
            obstacles.push_back (b.withSizeKeepingCentre (b.getWidth() * keep, b.getHeight() * keep));
        }
    for (const auto& row : rows)
        if (shownOn (row, page) && pick (row))
        {
            const auto b = boundsOf (row, page);
            // Knobs stand side by side, so their labels get less than the knob's width, 118.7
            // pixels for one of 138. Other controls are narrow and their words may be more than
            // twice as wide. The slack is given to unit knobs alone.
            const float room = row.kind == Kind::knob ? b.getWidth() * 0.86f : b.getWidth() * 2.2f;
            const float slack = row.kind == Kind::knob && row.resources[0] == cmn::layout::res::unitKnobDimmed ? 10.0f : 0.0f;
            drawLabel (g, faces, faceLabel (row), b, labelSide (row, page), room, slack, obstacles, placedLabels);
        }
}

/** The printed pilot jewel and channel lamp of the amp, unlit. */
void drawAmpLamps (juce::Graphics& g, Page page)
{
    const auto& spots = cmn::layout::ampLampSpots();
    const auto* set = page == Page::fullRack ? spots.fullRack : spots.unitPage;
    const float w = static_cast<float> (cmn::layout::pageWidthPx), h = static_cast<float> (pageHeight (page));
    // The centre is a fraction of the page's width and height, but the radius is one of the width
    // alone, which keeps the lamp round.
    for (int i = 0; i < 2; ++i)
    {
        const juce::Point<float> c (static_cast<float> (set[i].centreX) * w, static_cast<float> (set[i].centreY) * h);
        // The lens fills 0.55 of the spot and the rest is left for the halo in lightUp, which uses
        // the same factor; both must change together. A spot of 40 pixels gives a lens of 22 and a
        // chrome ring out to 27.
        const float r = static_cast<float> (set[i].radiusOfWidth) * w * 0.55f;
        const auto a = polar (c, r + 5.0f, -0.25f * pi), b = polar (c, r + 5.0f, 0.75f * pi);
        g.setGradientFill (juce::ColourGradient (colours::chromeLight, a.x, a.y, colours::chromeDark, b.x, b.y, false));
        g.fillEllipse (c.x - r - 5.0f, c.y - r - 5.0f, 2 * r + 10.0f, 2 * r + 10.0f);
        // The radial gradient starts up-left of the centre, so the dark lens looks domed.
        g.setGradientFill (juce::ColourGradient (Colour (0xff5a3a12), c.x - r * 0.3f, c.y - r * 0.3f, Colour (0xff1a1006), c.x + r, c.y + r, true));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        g.setColour (juce::Colours::white.withAlpha (0.35f));
        g.fillEllipse (c.x - r * 0.55f, c.y - r * 0.6f, r * 0.5f, r * 0.35f);
    }
}

void drawProductName (juce::Graphics& g, const Faces& faces, Rectangle<float> plate)
{
    // A raised badge: the maker above, the model large, an amber rule between them.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (plate.translated (4.0f, 6.0f), 10.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff3b3530), plate.getX(), plate.getY(), Colour (0xff161412), plate.getRight(), plate.getBottom(), false));
    g.fillRoundedRectangle (plate, 10.0f);
    g.setGradientFill (juce::ColourGradient (colours::chromeLight, plate.getX(), plate.getY(), colours::chromeDark, plate.getRight(), plate.getBottom(), false));
    g.drawRoundedRectangle (plate.reduced (2.0f), 9.0f, 3.0f);

    // Both text sizes are shares of the plate's height, so the badge can be scaled as a whole.
    auto maker = fontWithCapHeight (faces, faces.semiBold, plate.getHeight() * 0.13f);
    maker.setExtraKerningFactor (0.45f);
    auto model = fontWithCapHeight (faces, faces.black, plate.getHeight() * 0.34f);
    model.setExtraKerningFactor (0.06f);
    const auto top = plate.reduced (plate.getWidth() * 0.06f, plate.getHeight() * 0.10f);
    // If the model name is wider than 96 percent of the inner width, the font height is cut in the
    // same proportion. This has to happen before modelArea is computed, which uses the final
    // height.
    if (const auto w = model.getStringWidthFloat ("BRIMTOR"); w > top.getWidth() * 0.96f)
        model.setHeight (model.getHeight() * top.getWidth() * 0.96f / w);
    g.setFont (maker);
    g.setColour (colours::labelDim);
    g.drawText ("VELUNOR", top.withHeight (maker.getHeight()), juce::Justification::centred, false);
    g.setColour (colours::amber);
    const float ruleY = top.getY() + maker.getHeight() + plate.getHeight() * 0.04f;
    g.fillRect (Rectangle<float> (top.getX() + top.getWidth() * 0.2f, ruleY, top.getWidth() * 0.6f, 2.0f));
    g.setFont (model);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // The lines are stacked from the top: maker, gap, rule, gap, model. The text box is widened by
    // 40 pixels on each side when drawn, which leaves the centre in place and keeps the letters
    // from being cut.
    const auto modelArea = Rectangle<float> (top.getX(), ruleY + plate.getHeight() * 0.04f, top.getWidth(), model.getHeight());
    g.drawText ("BRIMTOR", modelArea.translated (1.5f, 2.0f).expanded (40.0f, 0.0f), juce::Justification::centred, false);
    g.setColour (colours::label);
    g.drawText ("BRIMTOR", modelArea.expanded (40.0f, 0.0f), juce::Justification::centred, false);
}

/** The amp head: grille cloth with the badge above a brushed control panel. */
void drawAmp (juce::Graphics& g, const Faces& faces, Page page, Rectangle<float> frame, Noise& noise)
{
    // The controls decide where the cabinet is divided, so moving the amp's rows in the layout
    // also moves the panel and the grille.
    const auto controls = rowsBounds (page, [] (const Row& r) { return cmn::layout::unitOf (r.paramId) == Unit::amp; });
    // Tolex-covered cabinet with a piping line, then the grille and the control panel.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRoundedRectangle (frame.translated (5.0f, 8.0f), 22.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff2c2a28), frame.getX(), frame.getY(), Colour (0xff121110), frame.getRight(), frame.getBottom(), false));
    g.fillRoundedRectangle (frame, 22.0f);
    g.setColour (Colour (0xff8f8574).withAlpha (0.55f));
    g.drawRoundedRectangle (frame.reduced (12.0f), 14.0f, 2.0f);

    // The 66 pixels leave room for the labels above the top row. In the rack the frame ends at y =
    // 660; if the controls began at 400, the panel would run from 334 to 634 and the grille from
    // 50 to 320, 14 pixels above it.
    const float panelTop = controls.getY() - 66.0f;
    const auto panel = Rectangle<float> (frame.getX() + 26.0f, panelTop, frame.getWidth() - 52.0f, frame.getBottom() - 26.0f - panelTop);
    const auto grille = Rectangle<float> (frame.getX() + 26.0f, frame.getY() + 26.0f, frame.getWidth() - 52.0f, panelTop - 14.0f - frame.getY() - 26.0f);

    g.saveState();
    juce::Path grillePath;
    grillePath.addRoundedRectangle (grille, 8.0f);
    g.reduceClipRegion (grillePath);
    g.drawImage (grilleCloth (static_cast<int> (grille.getWidth()), static_cast<int> (grille.getHeight()), noise.next()), grille, juce::RectanglePlacement::stretchToFit);
    // The cloth is in shadow at its lower edge, under the panel's lip.
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, grille.getBottom() - 40.0f, juce::Colours::black.withAlpha (0.45f), 0.0f, grille.getBottom(), false));
    g.fillRect (grille);
    g.restoreState();

    // The badge takes 62 percent of the grille's height, at most 190 pixels. A grille 270 high
    // gives a badge of about 167 by 485.
    const float badgeH = juce::jmin (grille.getHeight() * 0.62f, 190.0f);
    drawProductName (g, faces, Rectangle<float> (badgeH * 2.9f, badgeH).withCentre (grille.getCentre()));

    // The metal is made before drawPlate starts, so its seed is drawn from the noise ahead of the
    // screws' numbers. Lamps and controls must follow, or the plate would cover them.
    drawPlate (g, panel, brushedMetal (static_cast<int> (panel.getWidth()), static_cast<int> (panel.getHeight()), Colour (0xff2a2724), noise.next()), noise);
    drawAmpLamps (g, page);
    drawControls (g, faces, page, [] (const Row& r) { return cmn::layout::unitOf (r.paramId) == Unit::amp; });
}

void drawSpeaker (juce::Graphics& g, juce::Point<float> c, float r)
{
    // Surround, cone with its rings, dust cap; lit from the top left.
    g.setGradientFill (juce::ColourGradient (Colour (0xff3a3836), c.x - r, c.y - r, Colour (0xff0c0c0c), c.x + r, c.y + r, false));
    g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
    // The discs are laid one on another from the outside in. For r = 100 the cone has a radius of
    // 86, its rings 64.5, 53.3 and 43, and the cap 30.
    const float cone = r * 0.86f;
    g.setGradientFill (juce::ColourGradient (Colour (0xff121111), c.x, c.y, Colour (0xff2e2c2a), c.x + cone, c.y, true));
    g.fillEllipse (c.x - cone, c.y - cone, 2 * cone, 2 * cone);
    for (float k : { 0.75f, 0.62f, 0.5f })
    {
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        g.drawEllipse (c.x - cone * k, c.y - cone * k, 2 * cone * k, 2 * cone * k, 2.0f);
    }
    const float cap = r * 0.30f;
    g.setGradientFill (juce::ColourGradient (Colour (0xff4a4745), c.x - cap, c.y - cap, Colour (0xff111111), c.x + cap, c.y + cap, false));
    g.fillEllipse (c.x - cap, c.y - cap, 2 * cap, 2 * cap);
    g.setColour (juce::Colours::white.withAlpha (0.12f));
    g.drawEllipse (c.x - r + 1.0f, c.y - r + 1.0f, 2 * r - 2.0f, 2 * r - 2.0f, 2.0f);
}

void drawCabinet (juce::Graphics& g, const Faces& faces, Page page, Rectangle<float> frame, Noise& noise)
{
    auto isCab = [] (const Row& r) { return cmn::layout::unitOf (r.paramId) == Unit::cab; };
    drawPlate (g, frame, brushedMetal (static_cast<int> (frame.getWidth()), static_cast<int> (frame.getHeight()), Colour (0xff27292c), noise.next()), noise);

    for (const auto& row : cmn::layout::productLayout())
    {
        // Both tests are needed: the id alone would also let through the switch that goes by
        // cab_on.
        if (std::strcmp (row.paramId, "cab_on") != 0 || row.kind != Kind::cabinetDisplay)
            continue;
        const auto display = boundsOf (row, page);
        // The speakers behind the microphones: one per half, as the cabinet view lays its panes.
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRoundedRectangle (display.expanded (6.0f).translated (2.0f, 3.0f), 10.0f);
        g.drawImage (grilleCloth (static_cast<int> (display.getWidth()), static_cast<int> (display.getHeight()), noise.next()), display, juce::RectanglePlacement::stretchToFit);
        g.setColour (Colour (0xff8f8574).withAlpha (0.5f));
        g.drawRoundedRectangle (display.expanded (3.0f), 8.0f, 2.0f);
        for (int half = 0; half < 2; ++half)
        {
            const auto pane = display.withWidth (display.getWidth() / 2).translated (static_cast<float> (half) * display.getWidth() / 2, 0.0f);
            // The 24 pixels leave a margin of 12 on each side of the smaller dimension. A pane of
            // 400 x 300 holds a speaker of radius 138.
            const float r = juce::jmin (pane.getWidth() - 24.0f, pane.getHeight() - 24.0f) * 0.5f;
            drawSpeaker (g, pane.getCentre(), r);
        }
    }

    // The microphone groups are told by the last digit of the id. The test does not ask for the
    // unit, so on the rack page a knob of another unit whose id ended in 1 or 2 would shift these
    // titles too.
    const auto mic1 = rowsBounds (page, [] (const Row& r) { return juce::String (r.paramId).endsWith ("1") && r.kind == Kind::knob; });
    const auto mic2 = rowsBounds (page, [] (const Row& r) { return (juce::String (r.paramId).endsWith ("2")) && r.kind == Kind::knob; });
    drawTitle (g, faces, "CABINET", { frame.getX() + 44.0f, frame.getY() + 30.0f }, titleCapPx, colours::label);
    drawTitle (g, faces, "LEFT MIC", { mic1.getX() + 6.0f, mic1.getY() - 84.0f }, labelCapPx, colours::amber);
    drawTitle (g, faces, "RIGHT MIC", { mic2.getX() + 6.0f, mic2.getY() - 84.0f }, labelCapPx, colours::amber);
    drawControls (g, faces, page, isCab);
}

// The prefix picks the pedal's rows by parameter id, and the name is printed on its enclosure.
struct Pedal
{
    const char* prefix;
    const char* name;
};

// The order here sets the order of drawing and so which noise each plate gets; where a pedal
// stands follows from its controls in the layout.
const Pedal pedals[] { { "ngate_", "NOISE GATE" }, { "odrv_", "OVERDRIVE" }, { "boost_", "BOOSTER" }, { "chorus_", "CHORUS" }, { "reverb_", "REVERB" } };

void drawStomps (juce::Graphics& g, const Faces& faces, Page page, Rectangle<float> board, Noise& noise)
{
    // The pedal board, then one enclosure per effect around its controls.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRoundedRectangle (board.translated (5.0f, 8.0f), 16.0f);
    g.setGradientFill (juce::ColourGradient (Colour (0xff1f1e1d), board.getX(), board.getY(), Colour (0xff0f0f0e), board.getRight(), board.getBottom(), false));
    g.fillRoundedRectangle (board, 16.0f);

    // All enclosures share one top and bottom, like a row of pedals; each is wide enough for
    // its controls and its name.
    float top = board.getBottom(), bottom = board.getY();
    // top starts at the board's bottom edge and bottom at its top edge, so the first pedal
    // replaces both. The 96 pixels above the controls hold the name and the labels, the 40 below
    // the lower labels.
    for (const auto& pedal : pedals)
    {
        const auto controls = rowsBounds (page, [&pedal] (const Row& r) { return startsWith (r.paramId, pedal.prefix); });
        top = juce::jmin (top, controls.getY() - 96.0f);
        bottom = juce::jmax (bottom, controls.getBottom() + 40.0f);
    }
    // Keeps the enclosures at least 10 pixels inside the board: in the rack, between y = 1282 and
    // 1828.
    top = juce::jmax (top, board.getY() + 10.0f);
    bottom = juce::jmin (bottom, board.getBottom() - 10.0f);

    auto font = fontWithCapHeight (faces, faces.bold, labelCapPx);
    font.setExtraKerningFactor (0.06f);
    for (const auto& pedal : pedals)
    {
        auto mine = [&pedal] (const Row& r) { return startsWith (r.paramId, pedal.prefix); };
        const auto controls = rowsBounds (page, mine);
        // Whichever needs more room decides: controls 200 wide and a name 180 wide ask for 252 and
        // 270, so the box is 270. Near the board's edge the box is pushed inwards and then no
        // longer sits centred on its controls.
        const float width = juce::jmax (controls.getWidth() + 52.0f, font.getStringWidthFloat (pedal.name) + 90.0f);
        const auto box = Rectangle<float> (controls.getCentreX() - width / 2, top, width, bottom - top).constrainedWithin (board.reduced (10.0f));
        drawPlate (g, box, brushedMetal (static_cast<int> (box.getWidth()), static_cast<int> (box.getHeight()), Colour (0xff2d2f33), noise.next()), noise);
        g.setFont (font);
        g.setColour (colours::amber);
        g.drawText (pedal.name, box.withHeight (font.getHeight()).translated (0.0f, 14.0f).expanded (20.0f, 0.0f), juce::Justification::centred, false);
        // Called once per pedal and after its plate, so that the wells and labels lie on the
        // plate.
        drawControls (g, faces, page, mine);
    }
}

void drawBackdrop (juce::Graphics& g, int w, int h)
{
    g.setGradientFill (juce::ColourGradient (Colour (0xff1c1d20), 0.0f, 0.0f, Colour (0xff0d0d0f), 0.0f, static_cast<float> (h), false));
    g.fillRect (0, 0, w, h);
}

juce::Image drawPage (const Faces& faces, Page page)
{
    const int w = cmn::layout::pageWidthPx, h = pageHeight (page);
    // A fixed seed per page makes every run draw the same grain. The units of a page share this
    // generator, so a change in how often the amp uses it also changes the cabinet and the pedals
    // in the rack.
    Noise noise (0x5eed0000u + static_cast<unsigned> (page));
    return renderSupersampled (w, h, [&] (juce::Graphics& g) {
        drawBackdrop (g, w, h);
        const float fw = static_cast<float> (w);
        switch (page)
        {
            case Page::amp: drawAmp (g, faces, page, { 24.0f, 20.0f, fw - 48.0f, static_cast<float> (h) - 40.0f }, noise); break;
            case Page::cab: drawCabinet (g, faces, page, { 16.0f, 16.0f, fw - 32.0f, static_cast<float> (h) - 32.0f }, noise); break;
            case Page::stomps: drawStomps (g, faces, page, { 16.0f, 16.0f, fw - 32.0f, static_cast<float> (h) - 32.0f }, noise); break;
            case Page::fullRack:
                // From top to bottom the frames cover y = 24 to 660, 690 to 1252 and 1272 to 1838.
                // They are fixed here while the controls come from the layout, so the two must be
                // kept in step.
                drawAmp (g, faces, page, { 30.0f, 24.0f, fw - 60.0f, 636.0f }, noise);
                drawCabinet (g, faces, page, { 30.0f, 690.0f, fw - 60.0f, 562.0f }, noise);
                drawStomps (g, faces, page, { 30.0f, 1272.0f, fw - 60.0f, 566.0f }, noise);
                break;
        }
    });
}

/** The lit picture: the unlit one with the amp's two lamps glowing, drawn only inside the lamp
    spots so that everything else stays the same pixel for pixel. */
juce::Image lightUp (const juce::Image& unlit, Page page, AmpGlow glow)
{
    // A JUCE image shares its pixels when assigned, so a true copy is needed; the unlit picture is
    // used again for the other colour.
    auto lit = unlit.createCopy();
    const auto& spots = cmn::layout::ampLampSpots();
    const auto* set = page == Page::fullRack ? spots.fullRack : spots.unitPage;
    const float w = static_cast<float> (cmn::layout::pageWidthPx), h = static_cast<float> (pageHeight (page));
    const auto colour = glow == AmpGlow::red ? colours::red : colours::amber;
    const auto hot = glow == AmpGlow::red ? colours::redHot : colours::amberHot;
    juce::Graphics g (lit);
    for (int i = 0; i < 2; ++i)
    {
        const juce::Point<float> c (static_cast<float> (set[i].centreX) * w, static_cast<float> (set[i].centreY) * h);
        const float spot = static_cast<float> (set[i].radiusOfWidth) * w;
        const float r = spot * 0.55f;
        // Saved and restored for each lamp, because clips only ever shrink: the second spot would
        // otherwise be cut by the first.
        g.saveState();
        juce::Path clip;
        clip.addEllipse (c.x - spot, c.y - spot, 2 * spot, 2 * spot);
        g.reduceClipRegion (clip);
        // The halo reaches zero just at the spot's edge, so the clip leaves no visible rim.
        juce::ColourGradient halo (colour.withAlpha (0.55f), c.x, c.y, colour.withAlpha (0.0f), c.x + spot, c.y, true);
        g.setGradientFill (halo);
        g.fillEllipse (c.x - spot, c.y - spot, 2 * spot, 2 * spot);
        juce::ColourGradient lens (hot, c.x - r * 0.25f, c.y - r * 0.3f, colour, c.x + r, c.y + r * 0.2f, true);
        g.setGradientFill (lens);
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        // The highlight has the same place and size as in drawAmpLamps, only brighter, so it does
        // not jump when the lamp is lit.
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        g.fillEllipse (c.x - r * 0.55f, c.y - r * 0.6f, r * 0.5f, r * 0.35f);
        g.restoreState();
    }
    return lit;
}
} // namespace

// The result is told apart by position alone: 0 to 2 are the amp unlit, amber and red, 3 the
// cabinet, 4 the effects, 5 to 7 the rack unlit, amber and red. The amp and rack pages are drawn
// once and their lit versions copied from them, so the three differ only at the lamps.
std::vector<RgbaPixels> drawFaceplates (const Faces& faces)
{
    const auto amp = drawPage (faces, Page::amp);
    const auto rack = drawPage (faces, Page::fullRack);
    return { toRgba (amp), toRgba (lightUp (amp, Page::amp, AmpGlow::amber)), toRgba (lightUp (amp, Page::amp, AmpGlow::red)),
             toRgba (drawPage (faces, Page::cab)), toRgba (drawPage (faces, Page::stomps)),
             toRgba (rack), toRgba (lightUp (rack, Page::fullRack, AmpGlow::amber)), toRgba (lightUp (rack, Page::fullRack, AmpGlow::red)) };
}
} // namespace art
