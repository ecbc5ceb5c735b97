/*
 * Checks the cabinet view from picture decoding up to dragging, with components that are never put
 * on the desktop. The picture tests feed the decoder drawn strips and bytes that are no picture.
 * The layout and drag tests go through ViewRig: values set in the filter reach the microphone
 * components through posted placements, so bounds are read after settle(), which rig.set() calls
 * itself. Drags run the other way, from mouse handlers called directly to the filter's distance
 * and position. A rig's filter starts without a bank, so tests that need a microphone's picture
 * install the embedded bank first and confirm the choice was accepted.
 */
#include "cabfx/fx/CabinetBankInstaller.h"
#include "cabfx/view/IrCabView.h"
#include "controls/ImageResampler.h"
#include "tests/cabfx/view/CabViewTestSupport.h"

#include <gtest/gtest.h>

using namespace cabviewtest;
using ircab::IrCabMicImages;
using ircab::IrCabView;

namespace
{
// The decoder takes encoded bytes, and PNG is lossless, so the grey values written into a strip
// can be compared exactly after decoding.
juce::MemoryBlock pngOf (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A strip of frames whose rows are numbered by their frame: frame k is filled with grey k. */
juce::Image numberedStrip (int width, int height)
{
    juce::Image strip (juce::Image::ARGB, width, height, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            // Integer division makes the grey constant within a frame: rows 0 to 133 give 5, the
            // next frame 15, the third 25. The value fits 8 bits up to frame 25 (255); a longer
            // strip would wrap around.
            const auto k = (juce::uint8) (10 * (y / IrCabMicImages::frameHeight) + 5);
            strip.setPixelAt (x, y, juce::Colour (k, k, k));
        }
    return strip;
}

// Only the strip is supplied; the speaker picture gets no bytes. The caller's block may be a
// temporary that is gone after the statement, so frames read later must not depend on it.
std::shared_ptr<IrCabMicImages> imagesFrom (const juce::MemoryBlock& strip)
{
    return std::make_shared<IrCabMicImages> (strip.getData(), strip.getSize(), nullptr, 0);
}
} // namespace

TEST (IrCabMicImages, EmbeddedPicturesAreSharedWhileHeld)
{
    // Held to the end of the test, because the sharing checked below is promised only while
    // somebody owns the pictures.
    auto images = IrCabMicImages::getInstance();
    EXPECT_EQ (images->stripWidth, 66);
    EXPECT_EQ (images->micStrip.getHeight(), IrCabMicImages::frameHeight * IrCabMicImages::numFrames);
    EXPECT_EQ (images->speakerSize, juce::Point<int> (183, 159));
    EXPECT_EQ (IrCabMicImages::getInstance().get(), images.get());

    EXPECT_EQ (images->getMicFrame (16).getBounds(), juce::Rectangle<int> (66, 134));
    // Indices just outside both ends give an invalid image instead of a cut from a neighbouring
    // frame.
    EXPECT_FALSE (images->getMicFrame (-1).isValid());
    EXPECT_FALSE (images->getMicFrame (IrCabMicImages::numFrames).isValid());
}

TEST (IrCabMicImages, FramesAreCutInsideTheStrip)
{
    // Two whole frames and 32 rows of a third: the cut stops at the strip's end.
    const auto shortStrip = imagesFrom (pngOf (numberedStrip (66, 2 * 134 + 32)));
    // The strip has 300 rows. Frame 2 starts at row 268, which leaves 32 rows, and frame 3 would
    // start at row 402, past the end.
    ASSERT_EQ (shortStrip->stripWidth, 66);
    EXPECT_EQ (shortStrip->getMicFrame (1).getBounds(), juce::Rectangle<int> (66, 134));
    // Row 0 of frame 1 is strip row 134, the first with grey 15; a cut one row too early would
    // read 5.
    EXPECT_EQ (shortStrip->getMicFrame (1).getPixelAt (3, 0).getRed(), 15);
    EXPECT_EQ (shortStrip->getMicFrame (2).getBounds(), juce::Rectangle<int> (66, 32));
    // Row 31 is the last one left, strip row 299, and still carries the third frame's grey.
    EXPECT_EQ (shortStrip->getMicFrame (2).getPixelAt (3, 31).getRed(), 25);
    EXPECT_FALSE (shortStrip->getMicFrame (3).isValid());

    const char garbage[] = "not a picture";
    const IrCabMicImages broken (garbage, sizeof (garbage), garbage, sizeof (garbage));
    // Failed decoding shows as a width of 0, which layout code must expect before it divides by
    // the strip's size.
    EXPECT_EQ (broken.stripWidth, 0);
    EXPECT_FALSE (broken.getMicFrame (0).isValid());
    EXPECT_FALSE (broken.speakerImage.isValid());
}

TEST (IrCabView, PanesFollowTheFiltersMicrophones)
{
    // An odd width shows who gets the spare pixel: 301 / 2 = 150 for the left pane, and the right
    // pane takes the remaining 151.
    ViewRig both (301, 120);
    EXPECT_EQ (both.pane (0).getBounds(), juce::Rectangle<int> (0, 0, 150, 120));
    EXPECT_EQ (both.pane (1).getBounds(), juce::Rectangle<int> (150, 0, 151, 120));
    EXPECT_EQ (both.pane (1).getMicIndex(), 1);

    // With a single microphone there is no right pane, and the left one fills the whole view.
    ViewRig one (301, 120, false, 1);
    ASSERT_NE (one.view->getLeftPane(), nullptr);
    EXPECT_EQ (one.view->getRightPane(), nullptr);
    EXPECT_EQ (one.pane (0).getBounds(), one.view->getLocalBounds());

    // Without a filter no panes are built, so both getters return null and callers have to check
    // them.
    IrCabView none (nullptr);
    EXPECT_EQ (none.getLeftPane(), nullptr);
    EXPECT_EQ (none.getRightPane(), nullptr);
    EXPECT_TRUE (none.isOpaque());
}

// Position 0 puts the microphone's centre on its pane's middle, 100 at the pane's outer edge;
// distance 0 puts its top on the speaker's centre line, 100 its bottom on the pane's bottom.
TEST (IrCabView, MicrophonesSitWhereDistanceAndPositionSay)
{
    struct Layout
    {
        // Used in failure messages only.
        const char* name;
        int width, height;
        bool opaque;
    };
    for (const auto& layout : { Layout { "product display (transparent)", productWidth, productHeight, false },
                                Layout { "own speakers (opaque)", 480, 240, true } })
    {
        ViewRig rig (layout.width, layout.height, layout.opaque);
        for (int mic = 0; mic < 2; ++mic)
        {
            auto& pane = rig.pane (mic);
            auto& comp = rig.micComp (mic);
            const auto w = pane.getWidth(), h = pane.getHeight();
            const auto mw = comp.getWidth(), mh = comp.getHeight();
            ASSERT_GT (mw, 0) << layout.name;
            EXPECT_EQ (mh, 2 * mw) << layout.name;
            const auto centreLine = pane.getCentre().y;
            // Only the transparent layout is held to half the height; the opaque one is measured
            // from whatever centre line its pane reports.
            if (! layout.opaque)
            {
                EXPECT_EQ (centreLine, h / 2) << layout.name;
            }

            // The outer end is where the microphone touches the edge, half its width inside. For
            // the left product pane, 190 wide with a 31-pixel microphone, the middle is 95 and the
            // outer end 15.5, so position 50 expects a centre at 55.25.
            const auto middle = w / 2.0;
            const auto outer = mic == 0 ? mw / 2.0 : w - mw / 2.0;
            for (int distance : { 0, 50, 100 })
                for (int position : { 0, 50, 100 })
                {
                    SCOPED_TRACE (juce::String (layout.name) + " mic " + juce::String (mic) + " distance "
                                  + juce::String (distance) + " position " + juce::String (position));
                    rig.set (mic, distance, position);
                    const auto b = comp.getBounds();
                    EXPECT_DOUBLE_EQ (pane.getDistanceFraction(), distance / 100.0);
                    EXPECT_DOUBLE_EQ (pane.getPositionFraction(), position / 100.0);
                    EXPECT_TRUE (pane.getLocalBounds().contains (b));
                    // Bounds are whole pixels while the expected values are fractions, hence the
                    // tolerance of one pixel here and for the top edge.
                    EXPECT_NEAR (b.getX() + mw / 2.0, middle + (outer - middle) * position / 100.0, 1.0);
                    // On the product display the centre line is 81 and the travel 163 - 62 - 81 =
                    // 20 pixels, so distance 50 expects a top at 91.
                    EXPECT_NEAR (b.getY(), centreLine + (h - mh - centreLine) * distance / 100.0, 1.0);
                    if (position == 100)
                    {
                        // The end values must be exact, without the rounding tolerance: the left
                        // microphone touches x = 0, the right one its pane's right edge.
                        EXPECT_EQ (mic == 0 ? b.getX() : b.getRight(), mic == 0 ? 0 : w);
                    }
                    if (distance == 0)
                    {
                        EXPECT_EQ (b.getY(), centreLine);
                    }
                    if (distance == 100)
                    {
                        EXPECT_EQ (b.getBottom(), h);
                    }
                }
        }
    }
}

TEST (IrCabView, SpeakerPictureIsRescaledFromTheOriginalEachLayout)
{
    ViewRig rig (480, 240, true);
    const auto first = rig.view->getSpeakerPicture();
    // side = min(240 - 20, 240 - 20) = 220, the picture's width (183) the longer side.
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (220, (int) (159 * (220.0 / 183))));
    EXPECT_EQ (rig.pane (0).getSpeakerArea().getWidth(), 220);

    // Ends at the starting size after a much smaller and a much larger one. Scaling from the
    // previous result would lose detail at 160 x 90, and the pixel comparison would fail.
    for (auto size : { juce::Point<int> (160, 90), juce::Point<int> (1200, 700), juce::Point<int> (480, 240) })
        rig.view->setSize (size.x, size.y);
    EXPECT_TRUE (sameImages (rig.view->getSpeakerPicture(), first));

    // Each pane is 15 x 15 here, and 15 - 20 leaves a negative side, so there must be no picture
    // at all.
    rig.view->setSize (30, 15);
    EXPECT_FALSE (rig.view->getSpeakerPicture().isValid());
}

// Above 100 % the pictures are made for the display's pixels, not enlarged from the 100 % ones.
TEST (IrCabView, PicturesAreMadeForTheDisplaysDensity)
{
    ViewRig rig (480, 240, true);
    // The picture depends on the chosen microphone, and choosing one needs a bank.
    ASSERT_TRUE (installEmbeddedCabinetBank (rig.filter));
    rig.filter.setMic (0, 5);
    ASSERT_EQ (rig.filter.getMic (0), 5);
    auto& comp = rig.micComp (0);
    // The snapshot itself is thrown away. Painting at a given scale is what makes the component
    // prepare its picture, so the size has to be read after each paint and before the next.
    comp.createComponentSnapshot (comp.getLocalBounds(), false, 1.0f);
    const auto at100 = comp.getScaledPicture().getBounds();
    comp.createComponentSnapshot (comp.getLocalBounds(), false, 2.0f);
    const auto at200 = comp.getScaledPicture().getBounds();
    ASSERT_GT (at100.getWidth(), 0);
    // Each size is rounded on its own, so doubling may be off by one pixel.
    EXPECT_NEAR (at200.getWidth(), 2 * at100.getWidth(), 1);
    EXPECT_NEAR (at200.getHeight(), 2 * at100.getHeight(), 1);

    const auto speaker = rig.view->getSpeakerPicture().getBounds();
    // The speaker must double exactly: 220 x 191 becomes 440 x 382.
    EXPECT_EQ (rig.view->getSpeakerPictureFor (2.0f).getBounds(), speaker * 2);
    EXPECT_EQ (rig.view->getSpeakerPictureFor (1.0f).getBounds(), speaker);
}

// A microphone area of no pixels (a view squeezed to nothing, or no microphone strip to size
// the picture by) must neither divide by zero nor leave the view.
TEST (IrCabView, AreasWithoutRoomNeitherDivideByZeroNorEscape)
{
    const char garbage[] = "not a picture";
    auto noPictures = std::make_shared<IrCabMicImages> (garbage, sizeof (garbage), garbage, sizeof (garbage));
    struct Case
    {
        int width, height;
        bool opaque;
        // Null in the cases that are about size alone.
        std::shared_ptr<IrCabMicImages> images;
    };
    for (const auto& c : { Case { 0, 0, false, {} }, Case { 3, 2, false, {} }, Case { 13, 400, false, {} },
                           Case { 400, 200, true, noPictures }, Case { 400, 200, false, noPictures } })
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (c.images ? " without pictures" : ""));
        ViewRig rig (c.width, c.height, c.opaque, 2, c.images);
        for (int mic = 0; mic < 2; ++mic)
        {
            rig.set (mic, 40, 60);
            // A small move, then far past the top left and the bottom right, so that both ends of
            // each range are tried.
            for (auto offset : { juce::Point<int> (7, 9), juce::Point<int> (-900, -900), juce::Point<int> (900, 900) })
            {
                // Released at the end of each pass, so the next press starts from where the
                // previous drag left the microphone.
                Drag drag (rig.micComp (mic));
                drag.by (offset.x, offset.y);
                EXPECT_GE (rig.filter.getDistance (mic), 0);
                EXPECT_LE (rig.filter.getDistance (mic), 100);
                EXPECT_GE (rig.filter.getPosition (mic), 0);
                EXPECT_LE (rig.filter.getPosition (mic), 100);
            }
            settle();
            const auto b = rig.micComp (mic).getBounds();
            // An empty rectangle has no meaningful place, so containment is required only when
            // both the microphone and its pane have an area.
            EXPECT_TRUE (rig.pane (mic).getLocalBounds().contains (b) || b.isEmpty() || rig.pane (mic).getLocalBounds().isEmpty()) << b.toString();
        }
        // A strip that did not decode draws no microphone.
        if (c.images == noPictures)
        {
            // A microphone is chosen first, so that the undecodable strip is the only reason left
            // for a missing picture.
            ASSERT_TRUE (installEmbeddedCabinetBank (rig.filter));
            rig.filter.setMic (0, 5);
            ASSERT_EQ (rig.filter.getMic (0), 5);
            juce::Image canvas (juce::Image::ARGB, 400, 200, true);
            juce::Graphics g (canvas);
            rig.view->paintEntireComponent (g, false);
            EXPECT_FALSE (rig.micComp (0).getScaledPicture().isValid());
        }
    }
}

TEST (IrCabViewDrag, BeyondTheAreaGivesTheEndValues)
{
    // The offset of a drag, and the values it must end at.
    struct Case
    {
        int mic, dx, dy;
        int position, distance;
    };
    // Outwards is left for the left microphone and right for the right one; down is away.
    for (const auto& c : { Case { 0, -5000, -5000, 100, 0 }, Case { 0, 5000, 5000, 0, 100 },
                           Case { 1, 5000, -5000, 100, 0 }, Case { 1, -5000, 5000, 0, 100 } })
    {
        SCOPED_TRACE ("mic " + juce::String (c.mic) + " by " + juce::String (c.dx) + ", " + juce::String (c.dy));
        ViewRig rig (productWidth, productHeight);
        // Starts away from both ends, so every case has to change both values.
        rig.set (c.mic, 40, 40);
        auto& comp = rig.micComp (c.mic);
        {
            // The inner scope releases the button before the results are read.
            Drag drag (comp);
            drag.by (c.dx, c.dy);
        }
        EXPECT_EQ (rig.filter.getPosition (c.mic), c.position);
        EXPECT_EQ (rig.filter.getDistance (c.mic), c.distance);
        EXPECT_TRUE (rig.pane (c.mic).getMicBoundsArea().contains (comp.getBounds()));
        // The other microphone stays where it was.
        EXPECT_EQ (rig.filter.getDistance (1 - c.mic), 0);
        // The other microphone was never set, so its untouched values are 0.
        EXPECT_EQ (rig.filter.getPosition (1 - c.mic), 0);
    }
}

TEST (IrCabViewDrag, ADragBackToItsStartNotifiesNobody)
{
    // 3 lies between two pixels of the 20-pixel distance range and the 79-pixel position range:
    // the pixel it is shown at reads back as another value.
    ViewRig rig (productWidth, productHeight);
    // Declared after the rig and therefore destroyed before the filter, which is why it is removed
    // at the end.
    RecordingListener heard;
    rig.filter.addListener (&heard);
    for (int mic = 0; mic < 2; ++mic)
    {
        // Distance 3 is 0.6 of a pixel on the 20-pixel range. Pixel 0 reads back as 0 and pixel 1
        // as 5, so recomputing the value from the shown place could not return 3.
        rig.set (mic, 3, 3);
        // Drops the calls caused by setting the start values, and those of the previous pass.
        heard.calls.clear();
        auto& comp = rig.micComp (mic);
        const auto shown = comp.getBounds();

        // The button stays down until the end of the pass; every offset below counts from this one
        // press, not from the last move.
        Drag drag (comp);
        drag.by (0, 0);
        EXPECT_TRUE (heard.calls.empty());
        EXPECT_EQ (comp.getBounds(), shown);

        drag.by (12, 12);
        EXPECT_FALSE (heard.calls.empty());
        drag.by (0, 0);
        // The exact start values must return, not the ones the pixel stands for.
        EXPECT_EQ (rig.filter.getDistance (mic), 3);
        EXPECT_EQ (rig.filter.getPosition (mic), 3);

        // The right button and the control key leave the microphone alone.
        heard.calls.clear();
        drag.by (12, 12, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        drag.by (12, 12, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
        EXPECT_TRUE (heard.calls.empty());
        EXPECT_EQ (comp.getBounds(), shown);
    }
    rig.filter.removeListener (&heard);
}
