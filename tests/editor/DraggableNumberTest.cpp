/*
 * Exercises a number label whose single digits can be dragged, the property rows that tie such a
 * label to a shared value with optional bounds, and the cache of text widths. The rules for
 * formatting and for turning a drag into a value are checked directly first, then through made-up
 * mouse events. For those, a number must have its bounds and text before a digit can be located,
 * since the grab point is found by asking the number itself. The results are read back as the
 * displayed text, so value and formatting are tested together.
 */
#include "editor/CachedFontStringWidth.h"
#include "editor/DraggableNumber.h"
#include "editor/PropertyRows.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
using Number = cmn::DraggableNumber;

// Unlike the position, the dragged flag is not worked out here: the caller states it, so a press
// and a drag can share the same point. Both points are relative to c.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downAt, bool dragged,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1,
                             dragged);
}

/** Presses at x, drags to (x + dx, y + dy) and releases there. */
void dragNumber (Number& number, int x, int dx, int dy, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    // 16 is the middle of the 32 pixel height that numberShowing gives. Since y grows downwards, a
    // negative dy is an upward drag and raises the value. The whole distance arrives in one drag
    // event.
    const juce::Point<float> down ((float) x, 16.0f);
    const juce::Point<float> to ((float) (x + dx), 16.0f + (float) dy);
    number.mouseDown (mouseAt (number, down, down, false, mods));
    number.mouseDrag (mouseAt (number, to, down, true, mods));
    number.mouseUp (mouseAt (number, to, down, true, mods));
}

/** The first x at which the number reports digit position k. */
int xOfDigit (const Number& number, int k)
{
    // Probes pixel by pixel, so it needs no knowledge of fonts or padding. It returns -1 when no
    // pixel answers with that digit, which callers must rule out before pressing there.
    for (int x = 0; x < number.getWidth(); ++x)
        if (number.digitAt (x, nullptr) == k)
            return x;
    return -1;
}

std::unique_ptr<Number> numberShowing (int mode, const juce::String& text)
{
    auto number = std::make_unique<Number> (mode);
    number->setBounds (0, 0, 300, 32);
    // Set without notification, so a listener added later hears only what the drag does.
    number->setText (text, juce::dontSendNotification);
    return number;
}
} // namespace

TEST (DraggableNumber, FormatsByModeAndDigit)
{
    const Number decimal (Number::decimalMode), integer (Number::integerMode);
    // In decimal mode the point stays even with nothing after it, as in "5.". A digit of 1 or more
    // asks for that many decimals, so 5.25 at digit 3 becomes 5.250, while 0 and -1 show the
    // decimals the value has. In integer mode there is no point, and the zeros of 100 must
    // survive.
    const struct { const Number* number; double v; int digit; const char* text; } cases[] = {
        { &decimal, 5.0, 0, "5." },
        { &decimal, 5.25, 0, "5.25" },
        { &decimal, 5.25, 3, "5.250" },
        { &decimal, 12.0, 0, "12." },
        { &decimal, 0.0, 1, "0.0" },
        { &decimal, 1.5, -1, "1.5" },
        { &decimal, 2.0, -1, "2." },
        { &integer, 512.0, 0, "512" },
        { &integer, 100.0, 0, "100" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (c.number->formatValue (c.v, c.digit), juce::String (c.text));
    }
}

TEST (DraggableNumber, DragValuesTruncateTowardZero)
{
    // Each pixel is worth about 0.7 of the dragged digit's unit, and n is the number of decimals
    // kept. So 12.5 up 2 pixels is 12.5 + 1.4 = 13.9, cut to 13. Downwards, -3 - 7 lands a hair
    // above -10 and is cut to -9, where rounding down would give -10.
    const struct { double start; int dy; int n; double expected; } cases[] = {
        { 512.0, -10, 0, 518.0 },  // 10 x 0.699999988 is just below 7
        { 12.5, 0, 0, 12.0 },
        { 12.5, -2, 0, 13.0 },
        { 12.5, -10, 1, 13.1 },    // tenths: 12.5 + 0.7 = 13.2 - a hair, truncated
        { 12.5, -10, 2, 12.56 },   // hundredths
        { 0.0, 0, 1, 0.0 },
        { -0.05, 0, 1, 0.0 },      // never a negative zero
        { -3.0, 10, 0, -9.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " dy " + juce::String (c.dy) + " n " + juce::String (c.n));
        const auto v = Number::dragValue (c.start, c.dy, c.n);
        // Tenths such as 13.1 have no exact double, hence the tolerance. It cannot tell -0.0 from
        // 0.0, so the sign bit is checked separately.
        EXPECT_NEAR (v, c.expected, 1e-9);
        EXPECT_FALSE (std::signbit (v) && v == 0.0);
    }
}

TEST (DraggableNumber, DraggingStepsTheGrabbedDigit)
{
    {
        SCOPED_TRACE ("integer 512 up 10 px");
        auto number = numberShowing (Number::integerMode, "512");
        float told = 0;
        // The listener must be told the same value that is displayed.
        number->onValueChange = [&] (float v) { told = v; };
        dragNumber (*number, xOfDigit (*number, 0), 0, -10);
        EXPECT_EQ (number->getText(), "518");
        EXPECT_EQ (told, 518.0f);

        // Shift does not refine an integer row.
        number->setText ("512", juce::dontSendNotification);
        dragNumber (*number, xOfDigit (*number, 0), 0, -10,
                    juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
        EXPECT_EQ (number->getText(), "518");
    }
    {
        SCOPED_TRACE ("12.5: integer part sideways, then up 2 px");
        auto number = numberShowing (Number::decimalMode, "12.5");
        // Measured while "12.5" is showing and used again only after that text is restored, since
        // a drag changes the text.
        const int onInteger = xOfDigit (*number, 0);
        ASSERT_GE (onInteger, 0);
        // Even with no vertical movement the drag is applied: dy is 0, but the value is still cut
        // to the grabbed digit, so 12.5 loses its fraction.
        dragNumber (*number, onInteger, 30, 0);
        EXPECT_EQ (number->getText(), "12.");

        number->setText ("12.5", juce::dontSendNotification);
        dragNumber (*number, onInteger, 0, -2);
        EXPECT_EQ (number->getText(), "13.");
    }
    {
        SCOPED_TRACE ("12.5: the 5 drags in tenths, with Shift in hundredths, shown with one decimal");
        auto number = numberShowing (Number::decimalMode, "12.5");
        // Digit 0 is the whole integer part, and 1 is the first decimal.
        const int onFive = xOfDigit (*number, 1);
        ASSERT_GT (onFive, 0);
        dragNumber (*number, onFive, 0, -10);
        EXPECT_EQ (number->getText(), "13.1");

        number->setText ("12.5", juce::dontSendNotification);
        dragNumber (*number, onFive, 0, -10, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
        EXPECT_EQ (number->getText(), "12.6"); // 12.56, shown with the grabbed digit's one decimal
    }
    {
        SCOPED_TRACE ("0.0 sideways stays 0.0");
        auto number = numberShowing (Number::decimalMode, "0.0");
        // Grabbing the first decimal keeps one decimal on show, so the text does not shrink to
        // "0.".
        dragNumber (*number, xOfDigit (*number, 1), 20, 0);
        EXPECT_EQ (number->getText(), "0.0");
    }
    {
        SCOPED_TRACE ("a press right of the padded text starts no drag");
        auto number = numberShowing (Number::decimalMode, "1.5");
        // Inside the 300 pixel wide label, but past the last place that answers for a digit. The
        // upward drag would raise the value if it took hold.
        EXPECT_EQ (number->digitAt (250, nullptr), -1);
        dragNumber (*number, 250, 0, -20);
        EXPECT_EQ (number->getText(), "1.5");
    }
}

TEST (DraggableNumber, HoveringDecimalsBeyondThoseShown)
{
    auto number = numberShowing (Number::decimalMode, "1.5");
    juce::Rectangle<float> box;
    // Only one decimal is showing, yet places further right answer for decimals not shown yet, so
    // a finer digit can be grabbed directly. They must run from left to right.
    const int third = xOfDigit (*number, 3);
    ASSERT_GT (third, 0);
    EXPECT_EQ (number->digitAt (third, &box), 3);
    EXPECT_FALSE (box.isEmpty());
    EXPECT_GT (xOfDigit (*number, 3), xOfDigit (*number, 2));
    EXPECT_GT (xOfDigit (*number, 6), xOfDigit (*number, 5));
    EXPECT_EQ (xOfDigit (*number, 7), -1); // six decimals at most
}

TEST (DraggableNumber, TypedTextIsClampedAndStoredInTheSharedValue)
{
    juce::Value latency (juce::var ("64"));
    // The number takes the right half of the row, so a 600 pixel row gives it x = 300 and a width
    // of 300.
    cmn::PropertiesPanel::EditableComponent<int> row ("Latency (samples)", latency, 0.0, 100.0);
    row.setBounds (0, 0, 600, 32);
    auto& number = row.getNumber();
    EXPECT_EQ (number.getBounds(), juce::Rectangle<int> (300, 0, 300, 32));
    EXPECT_EQ (number.getText(), "64");

    number.showEditor();
    auto* editor = number.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("99999");
    number.hideEditor (false); // as Return does
    EXPECT_EQ (number.getText(), "100");
    EXPECT_EQ (latency.toString(), "100");

    // The clone shares the value, without bounds.
    auto copy = row.clone();
    // The clone comes back as a more general type, so the cast is needed to reach its number. No
    // message loop runs between the assignment below and the checks, so both texts must follow the
    // shared value without waiting for a posted callback.
    auto* copied = dynamic_cast<cmn::PropertiesPanel::EditableComponent<int>*> (copy.get());
    ASSERT_NE (copied, nullptr);
    EXPECT_EQ (copied->getName(), "Latency (samples)");
    latency = "77";
    EXPECT_EQ (copied->getNumber().getText(), "77");
    EXPECT_EQ (number.getText(), "77");
}

TEST (DraggableNumber, AZeroBoundIsNoBound)
{
    juce::Value tail (juce::var ("2.5"));
    cmn::PropertiesPanel::EditableComponent<float> unbounded ("Tail length (seconds)", tail);
    unbounded.getNumber().setValue (-5.0, false);
    EXPECT_EQ (unbounded.getNumber().getText(), "-5.");

    // A bound of 0 counts as unset, each side on its own: with 0 and 10, -5 passes through but 12
    // is held at 10. A row therefore cannot be limited at exactly zero.
    cmn::PropertiesPanel::EditableComponent<float> maxOnly ("Tail", tail, 0.0, 10.0);
    maxOnly.getNumber().setValue (-5.0, false);
    EXPECT_EQ (maxOnly.getNumber().getText(), "-5.");
    maxOnly.getNumber().setValue (12.0, false);
    EXPECT_EQ (maxOnly.getNumber().getText(), "10.");
}

TEST (CachedFontStringWidth, FnvKeysAndCachedWidths)
{
    // The plain ASCII keys are the standard 32-bit FNV-1a values. With sign extension the byte
    // 0xc3 is mixed in as 0xffffffc3, so text beyond ASCII gets keys that differ from the standard
    // ones.
    const struct { const char* utf8; juce::uint32 key; } vectors[] = {
        { "", 0x811c9dc5u }, { "a", 0xe40c292cu }, { "foobar", 0xbf9cf968u },
        { "\xc3\xa9", 0x3cfa68c1u }, // bytes of 0x80 and above are sign-extended
        { "48000", 0x10890b5bu },
    };
    for (const auto& v : vectors)
        EXPECT_EQ (cmn::CachedFontStringWidth::textKey (juce::String::fromUTF8 (v.utf8)), v.key) << v.utf8;

    auto& cache = cmn::CachedFontStringWidth::getInstance();
    const juce::Font font (17.0f);
    // The cache is one instance for the whole process, so only the growth is checked. The font
    // must be one that nothing has measured before, or the count would not rise by 1.
    const int fontsBefore = cache.getNumFonts();
    const auto first = cache.getStringWidth (font, "12.5");
    EXPECT_EQ (first, std::ceil (font.getStringWidthFloat ("12.5"))); // a new font's first width is rounded up
    EXPECT_EQ (cache.getNumFonts(), fontsBefore + 1);
    EXPECT_EQ (cache.getStringWidth (font, "12.5"), first);
    // Only the first width measured for a font is rounded up. A second text in the same font gets
    // its exact width and adds no font entry.
    EXPECT_FLOAT_EQ (cache.getStringWidth (font, "1234.5678"), font.getStringWidthFloat ("1234.5678"));
    EXPECT_EQ (cache.getNumFonts(), fontsBefore + 1);
}
