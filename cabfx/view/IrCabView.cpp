/*
 * Shows up to two panes, each with the speaker picture and a microphone picture that is dragged to
 * set distance and position. Two fractions in each pane link the parts: filter callbacks and drags
 * write them, and a posted placement turns them into pixels. Layout runs from the outside in,
 * because the panes measure themselves by the speaker picture the view has scaled. Scaled pictures
 * are kept until the size, the display density or, for a microphone, its id or distance changes.
 */
#include "cabfx/view/IrCabView.h"

#include "controls/ImageResampler.h"

#include <cmath>

namespace ircab
{
namespace
{
/** The height of a microphone picture in widths, for a strip whose width is unknown (nothing
    decoded): the authored frames are 66 x 134. */
constexpr int defaultMicAspect = 2;

constexpr juce::uint32 opaqueViewFill = 0x80000000, paneFill = 0xff555555;

/** Sets bounds, and lays the component out anyway when they did not change: the layout also
    depends on the view's opacity and picture, which do not resize anything. */
void layOut (juce::Component& c, juce::Rectangle<int> bounds)
{
    if (c.getBounds() == bounds)
        c.resized();
    else
        c.setBounds (bounds);
}

/** White or black, whichever stands out on fill. */
juce::Colour contrastingLine (juce::Colour fill)
{
    const auto r = fill.getFloatRed(), g = fill.getFloatGreen(), b = fill.getFloatBlue();
    // The weights add up to 1, so a grey keeps its own value: the pane fill has 0x55 / 255 = 0.33
    // in each channel, falls below 0.5 and gets a white line.
    const auto brightness = std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    return brightness >= 0.5f ? juce::Colours::black : juce::Colours::white;
}

int clampedPercent (int value) noexcept { return juce::jlimit (0, 100, value); }

/** Device pixels per component unit of the context: 2 on a display at 200 %; at least 1. */
float pixelScaleOf (juce::Graphics& g) { return juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor()); }

/** Draws a picture made at pixelScale device pixels per unit with its top-left at (x, y). */
void drawDense (juce::Graphics& g, const juce::Image& picture, float pixelScale, float x, float y)
{
    if (pixelScale == 1.0f)
        g.drawImageAt (picture, juce::roundToInt (x), juce::roundToInt (y));
    else
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / pixelScale).translated (x, y));
}

/** lo when hi < lo (an area too small for the picture). */
int clampToRange (int v, int lo, int hi) noexcept { return juce::jmax (lo, juce::jmin (v, hi)); }
} // namespace

//==============================================================================
IrCabView::IrCabView (IrCabFilter* f, int numMics, std::shared_ptr<IrCabMicImages> pictures)
    : filter (f), images (pictures != nullptr ? std::move (pictures) : IrCabMicImages::getInstance())
{
    setOpaque (true);

    // Without a filter there are no panes at all, only the background. The panes' microphones take
    // the pictures from images, which therefore has to be set before this point.
    const auto mics = filter != nullptr ? juce::jlimit (0, IrCabFilter::numMics, numMics) : 0;
    if (mics >= 1)
    {
        leftPane = std::make_unique<SpeakerPane> (*this, 0);
        addAndMakeVisible (*leftPane);
    }
    if (mics >= 2)
    {
        rightPane = std::make_unique<SpeakerPane> (*this, 1);
        addAndMakeVisible (*rightPane);
    }

    // While the view still has no size this only stores the original; the first resized() makes
    // the scaled copy.
    setSpeakerPicture (images->speakerImage);
}

IrCabView::~IrCabView()
{
    speakerPicture = {};
    originalSpeakerPicture = {};
    // The panes go while the view is still whole, since their destructors ask it for the filter to
    // stop listening.
    rightPane.reset();
    leftPane.reset();
}

void IrCabView::paint (juce::Graphics& g)
{
    if (isOpaque())
        g.fillAll (juce::Colour (opaqueViewFill));
}

void IrCabView::resized()
{
    // Resampling is costly, so it is done only for new bounds. A call from setSpeakerPicture()
    // with unchanged bounds finds the picture already scaled and just lays out the panes.
    if (layoutBounds != getLocalBounds())
    {
        layoutBounds = getLocalBounds();
        rescaleSpeakerPicture();
    }

    // The picture first: the panes place the speaker and the microphone range by its size.
    const auto w = getWidth(), h = getHeight();
    if (leftPane != nullptr && rightPane != nullptr)
    {
        // The right pane takes the odd pixel: a width of 401 splits into 200 and 201.
        layOut (*leftPane, { 0, 0, w / 2, h });
        layOut (*rightPane, { w / 2, 0, w - w / 2, h });
    }
    else if (leftPane != nullptr)
    {
        layOut (*leftPane, { 0, 0, w, h });
    }
    else if (rightPane != nullptr)
    {
        layOut (*rightPane, { 0, 0, w, h });
    }
}

void IrCabView::setSpeakerPicture (const juce::Image& picture)
{
    originalSpeakerPicture = picture;
    rescaleSpeakerPicture();
    if (! getLocalBounds().isEmpty())
        resized();
}

void IrCabView::rescaleSpeakerPicture()
{
    // Always from the original: rescaling the previous copy would blur it further on every
    // resize.
    speakerPicture = {};
    denseSpeakerPicture = {};
    // No display scale equals 0, so the next request at a scale above 1 makes the dense copy anew.
    denseSpeakerScale = 0.0f;
    if (! originalSpeakerPicture.isValid())
        return;

    // Halves the width just as resized() does and leaves 10 units free on each side. In a view of
    // 800 x 300 with two panes, side is min (380, 280) = 280, and a 560 x 700 picture is scaled by
    // 0.4 to 224 x 280.
    const auto paneWidth = leftPane != nullptr && rightPane != nullptr ? getWidth() / 2 : getWidth();
    const auto side = juce::jmin (paneWidth - 20, getHeight() - 20);
    if (side <= 0)
        return;

    const auto pw = originalSpeakerPicture.getWidth(), ph = originalSpeakerPicture.getHeight();
    const auto scale = juce::jmin ((double) side / pw, (double) side / ph);
    const auto w = (int) (pw * scale), h = (int) (ph * scale);
    if (w >= 1 && h >= 1)
        speakerPicture = cmn::resizeImageHighQuality (originalSpeakerPicture, w, h);
}

juce::Image IrCabView::getSpeakerPictureFor (float pixelScale)
{
    if (pixelScale <= 1.0f || ! speakerPicture.isValid())
        return speakerPicture;

    // One dense copy is kept, for the scale asked for last. It comes from the original, not from
    // the smaller speakerPicture, which has already lost the detail.
    if (denseSpeakerScale != pixelScale)
    {
        denseSpeakerScale = pixelScale;
        denseSpeakerPicture = cmn::resizeImageHighQuality (originalSpeakerPicture, juce::roundToInt (speakerPicture.getWidth() * pixelScale),
                                                           juce::roundToInt (speakerPicture.getHeight() * pixelScale));
    }
    return denseSpeakerPicture.isValid() ? denseSpeakerPicture : speakerPicture;
}

//==============================================================================
IrCabView::SpeakerPane::SpeakerPane (IrCabView& v, int index)
    : view (v), micIndex (index)
{
    if (auto* filter = view.getFilter())
    {
        distanceFraction = clampedPercent (filter->getDistance (micIndex)) / 100.0;
        positionFraction = clampedPercent (filter->getPosition (micIndex)) / 100.0;
        filter->addListener (this);
    }

    micComp = std::make_unique<MicComp> (*this);
    micComp->setOpaque (false);
    micComp->setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
    // A placeholder size until the pane's first resized() derives the real one from the speaker
    // picture.
    micComp->setSize (20, 40);
    addAndMakeVisible (*micComp);
}

IrCabView::SpeakerPane::~SpeakerPane()
{
    if (auto* filter = view.getFilter())
    {
        // Holds off the message thread while the listener is taken out. That happens before
        // micComp is released, because the callbacks use it.
        const juce::MessageManagerLock lock;
        filter->removeListener (this);
    }
    micComp.reset();
}

void IrCabView::SpeakerPane::paint (juce::Graphics& g)
{
    if (! view.isOpaque())
        return;

    const auto fill = juce::Colour (paneFill);
    g.fillAll (fill);
    const auto pixelScale = pixelScaleOf (g);
    const auto picture = view.getSpeakerPictureFor (pixelScale);
    // The width tells which picture came back: the plain one is drawn at scale 1, the dense one is
    // shrunk by pixelScale.
    if (picture.isValid())
        drawDense (g, picture, picture.getWidth() == view.getSpeakerPicture().getWidth() ? 1.0f : pixelScale,
                   (float) speakerArea.getX(), (float) speakerArea.getY());

    if (isRightPane())
    {
        g.setColour (contrastingLine (fill).withAlpha ((juce::uint8) 0x80));
        g.fillRect (0, 0, 1, getHeight());
    }
}

void IrCabView::SpeakerPane::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto stripWidth = view.images->stripWidth;
    // The height is a whole multiple of the width: 134 / 66 = 2.03 gives 2, the same as the
    // fallback.
    const auto k = stripWidth > 0 ? juce::roundToInt ((double) IrCabMicImages::frameHeight / stripWidth) : defaultMicAspect;

    int mw = 0;
    if (view.isOpaque())
    {
        const auto& picture = view.getSpeakerPicture();
        const auto pw = picture.getWidth(), ph = picture.getHeight();
        speakerArea = { (w - pw) / 2, (h - ph) / 2, pw, ph };
        mw = pw / 4;
    }
    else
    {
        speakerArea = { 0, 0, w, h };
        mw = w / 6;
    }
    micComp->setSize (mw, mw * k);
    // In a tall pane the speaker moves up until its top margin equals its side margin: a 280 x 280
    // picture in a 300 x 500 pane goes from (10, 110) to (10, 10).
    if (speakerArea.getX() < speakerArea.getY())
        speakerArea.setY (speakerArea.getX());

    const auto cx = speakerArea.getX() + speakerArea.getWidth() / 2;
    const auto cy = speakerArea.getY() + (view.isOpaque() ? juce::roundToInt (speakerArea.getHeight() / 2.5) : speakerArea.getHeight() / 2);
    centre = { cx, cy };

    const auto mh = micComp->getHeight();
    // The microphone's centre ranges from the speaker's centre line outwards, to the right in the
    // right pane and to the left in the other. For a 300 x 500 left pane with a 280 x 280 speaker
    // at (10, 10), the centre is (150, 122) and the microphone 70 x 140, so its centre may lie at
    // x 35..150 and y 192..430.
    const auto ax = isRightPane() ? cx : mw / 2;
    const auto aw = isRightPane() ? w - cx - mw / 2 : cx - mw / 2;
    const auto ay = cy + mh / 2;
    const auto ah = h - 2 * (mh / 2) - cy;
    micCentreArea = { ax, ay, aw, ah };
    // The same range widened by half a microphone on each side, for placing by the top-left
    // corner. In that example it is 185 x 378 at (0, 122) and ends at the pane's bottom edge. The
    // lower limit of 0 keeps a cramped pane from giving a negative size.
    micBoundsArea = { ax - mw / 2, cy, juce::jmax (aw + 2 * (mw / 2), 0), juce::jmax (ah + 2 * (mh / 2), 0) };

    // Keep the picture's centre inside its range until the posted placement comes.
    const auto c = micComp->getBounds().getCentre();
    const juce::Point<int> nearest { clampToRange (c.x, ax, ax + aw), clampToRange (c.y, ay, ay + ah) };
    if (nearest != c)
        micComp->setTopLeftPosition (nearest.x - micComp->getWidth() / 2, nearest.y - micComp->getHeight() / 2);

    updateMicCompPosition();
}

void IrCabView::SpeakerPane::micChanged (IrCabFilter*, int mic, int)
{
    // A repaint is enough: painting asks the filter for the id, and a new id misses the cache and
    // builds a new picture.
    if (mic == micIndex)
        micComp->repaint();
}

void IrCabView::SpeakerPane::distanceChanged (IrCabFilter*, int mic, int distance)
{
    if (mic != micIndex)
        return;

    distanceFraction = clampedPercent (distance) / 100.0;
    updateMicCompPosition();
}

void IrCabView::SpeakerPane::positionChanged (IrCabFilter*, int mic, int position)
{
    if (mic != micIndex)
        return;

    positionFraction = clampedPercent (position) / 100.0;
    updateMicCompPosition();
}

void IrCabView::SpeakerPane::updateMicCompPosition()
{
    juce::WeakReference<SpeakerPane> weak (this);
    // Runs later on the message thread, when the layout in progress has finished. It reads the
    // fractions as they are then, so several posts end in the same place, and the weak reference
    // turns it into nothing if the pane has gone.
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* pane = weak.get())
            pane->placeMicComp();
    });
}

void IrCabView::SpeakerPane::placeMicComp()
{
    micComp->setBounds (placementFor (distanceFraction, positionFraction));
    // The picture shrinks with the distance.
    micComp->repaint();
}

// Distance moves the microphone down and position moves it outwards from the speaker's centre
// line. With bounds of 185 x 378 at (0, 122) and a 70 x 140 microphone in the left pane, the spans
// are 115 and 238: position 0 gives x = 115, position 1 gives x = 0, and distance 0.5 gives y =
// 241. mouseDrag() inverts this, so the two have to change together.
juce::Rectangle<int> IrCabView::SpeakerPane::placementFor (double distance, double position) const noexcept
{
    const auto d = juce::jlimit (0.0, 1.0, distance), p = juce::jlimit (0.0, 1.0, position);
    const auto& b = micBoundsArea;
    const auto mw = micComp->getWidth(), mh = micComp->getHeight();
    const auto spanX = (double) (b.getWidth() - mw), spanY = (double) (b.getHeight() - mh);
    const auto x = isRightPane() ? b.getX() + p * spanX : b.getX() + spanX - p * spanX;
    const auto y = b.getY() + d * spanY;
    return { juce::roundToInt (x), juce::roundToInt (y), mw, mh };
}

//==============================================================================
IrCabView::MicComp::MicComp (SpeakerPane& p)
    : pane (p), images (p.view.images)
{
}

IrCabView::MicComp::~MicComp() { stopTimer(); }

void IrCabView::MicComp::updateScaledPicture (float pixelScale)
{
    auto* filter = pane.view.getFilter();
    const auto id = filter != nullptr ? filter->getMic (pane.micIndex) : -1;
    const auto w = getWidth(), h = getHeight();
    // 1/1.2 far from the speaker (distance 0), full size close to it.
    const auto scale = 1.0f / (1.2f + (1.0f - 1.2f) * (float) pane.distanceFraction);
    // Holds everything the scaled picture depends on, so paints that change none of it reuse the
    // picture.
    const CacheKey key { id, w, h, scale, pixelScale };
    if (key == cacheKey)
        return;

    // Stored before the checks, so an id without a frame is not looked up again on each paint. An
    // id outside the range keeps the previous picture, whereas a missing frame clears it.
    cacheKey = key;
    if (id < 0 || id >= IrCabMicImages::numFrames)
        return;

    pictureMicId = id;
    scaledPicture = {};
    const auto frame = images->getMicFrame (id);
    if (! frame.isValid())
        return;

    const auto fw = frame.getWidth(), fh = frame.getHeight();
    // Fits the frame into the component, then applies the distance scale and the display density.
    // A 66 x 134 frame in 70 x 140 at distance 0 and density 1 gives 1.0448 / 1.2 = 0.8706, hence
    // 57 x 117 pixels.
    const auto l = (double) scale * juce::jmin ((double) w / fw, (double) h / fh) * pixelScale;
    const auto sw = juce::roundToInt (fw * l), sh = juce::roundToInt (fh * l);
    if (sw >= 1 && sh >= 1)
        scaledPicture = cmn::resizeImageHighQuality (frame, sw, sh);
}

void IrCabView::MicComp::paint (juce::Graphics& g)
{
    // Made for the display's density, so the drawing stays sharp above 100 %.
    const auto pixelScale = pixelScaleOf (g);
    updateScaledPicture (pixelScale);
    if (! scaledPicture.isValid())
        return;

    // Centred across but held at the top edge, so a change of scale moves the lower end of the
    // drawing and leaves the upper one in place.
    if (pixelScale == 1.0f)
        g.drawImageAt (scaledPicture, (getWidth() - scaledPicture.getWidth()) / 2, 0);
    else
        drawDense (g, scaledPicture, pixelScale, (getWidth() - scaledPicture.getWidth() / pixelScale) / 2.0f, 0.0f);
}

void IrCabView::MicComp::mouseDown (const juce::MouseEvent&)
{
    dragStart = getPosition();
    auto* filter = pane.view.getFilter();
    // The -1 marks a drag without a filter, for which mouseDrag() has no starting values to
    // restore.
    dragStartDistance = filter != nullptr ? filter->getDistance (pane.micIndex) : -1;
    dragStartPosition = filter != nullptr ? filter->getPosition (pane.micIndex) : -1;
    toFront (false);
}

void IrCabView::MicComp::mouseDrag (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
        return;

    const auto& b = pane.micBoundsArea;
    const auto mw = getWidth(), mh = getHeight();
    // Taken from the start point plus the whole offset, not step by step, so a pointer that
    // overshoots the range has to come back the same way before the picture moves again.
    const auto wanted = dragStart + e.getOffsetFromDragStart();
    const auto x = clampToRange (wanted.x, b.getX(), b.getRight() - mw);
    const auto y = clampToRange (wanted.y, b.getY(), b.getBottom() - mh);
    setTopLeftPosition (x, y);

    // Pixels can be coarser than percent: over a span of 40 pixels, distance 51 sits at pixel 20,
    // which would read back as 50.
    if (juce::Point<int> (x, y) == dragStart && dragStartDistance >= 0)
    {
        // Back where the drag began: the values it began with, not the ones this pixel would
        // round to, so a drag that returns changes nothing.
        pane.distanceFraction = clampedPercent (dragStartDistance) / 100.0;
        pane.positionFraction = clampedPercent (dragStartPosition) / 100.0;
    }
    else
    {
        // The inverse of the placement; a range of no pixels gives 0 rather than a division by
        // zero.
        const auto spanX = b.getWidth() - mw, spanY = b.getHeight() - mh;
        // Counts pixels away from the speaker's centre line, mirrored between the panes. In a left
        // pane with right edge 185 and a 70 wide microphone, x = 0 gives 115, the full span and
        // thus position 1.
        const auto outward = pane.isRightPane() ? x - b.getX() : b.getRight() - mw - x;
        pane.positionFraction = spanX > 0 ? (double) outward / spanX : 0.0;
        pane.distanceFraction = spanY > 0 ? (double) (y - b.getY()) / spanY : 0.0;
    }

    auto* filter = pane.view.getFilter();
    const auto mic = pane.micIndex;
    // Without a filter the picture still follows the pointer; there is just nothing to set.
    if (filter == nullptr || mic < 0 || mic >= IrCabFilter::numMics)
        return;

    // Ties to even, as the filter's values were always rounded.
    const auto distance = (int) std::lrint (100.0 * juce::jlimit (0.0, 1.0, pane.distanceFraction));
    // Set only when the whole percent changes, so moves within one percent step leave the filter
    // alone.
    if (distance != filter->getDistance (mic))
        filter->setDistance (mic, distance, &pane);

    const auto position = (int) std::lrint (100.0 * juce::jlimit (0.0, 1.0, pane.positionFraction));
    if (position != filter->getPosition (mic))
        filter->setPosition (mic, position, &pane);

    // The distance fraction may have changed the picture's scale even where the rounded percent
    // stayed the same.
    repaint();
}

void IrCabView::MicComp::mouseUp (const juce::MouseEvent&)
{
    // On a touch screen a long press may have opened a menu under the finger.
    if (juce::Desktop::getInstance().getMainMouseSource().isTouch())
        startTimer (250);
}

void IrCabView::MicComp::timerCallback()
{
    // Stopping first makes this fire once per touch release, 250 ms after it. The dismissal closes
    // every open popup menu, not just one belonging to this view.
    stopTimer();
    juce::PopupMenu::dismissAllActiveMenus();
}
} // namespace ircab
