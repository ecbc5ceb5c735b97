#pragma once

#include "cabfx/conv/IrCabFilter.h"
#include "cabfx/view/IrCabMicImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ircab
{
/** The cabinet's two microphones drawn in front of the speakers: one pane per microphone, each
    with a microphone picture the user drags. Up and down is the microphone's distance, sideways
    its position (0 at the pane's middle, 100 at its outer edge); the picture shows the
    microphone model. The panes listen to the filter, so changes made elsewhere (knobs, presets,
    undo) move the pictures too.

    Opaque (as built), the view draws the speakers itself; made transparent, it leaves them to
    the artwork behind it and draws only the microphones, which then span the whole pane.
    [message thread] */
class IrCabView : public juce::Component
{
public:
    class SpeakerPane;
    class MicComp;

    /** Opaque, with a pane for microphone 0 when the filter has a microphone and one for
        microphone 1 when it has two (at most numMics of them, none for a null filter), and the
        shared speaker picture. The filter is not owned and must outlive the view. images: the
        pictures to draw, the shared instance when null. */
    explicit IrCabView (IrCabFilter* filter, int numMics = IrCabFilter::numMics,
                        std::shared_ptr<IrCabMicImages> images = {});
    ~IrCabView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    IrCabFilter* getFilter() const noexcept { return filter; }
    const IrCabMicImages& getImages() const noexcept { return *images; }
    SpeakerPane* getLeftPane() const noexcept { return leftPane.get(); }
    SpeakerPane* getRightPane() const noexcept { return rightPane.get(); }

    /** The speaker drawing at full size; the view draws a copy rescaled to its size, made anew
        from this picture on every layout. */
    void setSpeakerPicture (const juce::Image& picture);
    /** The copy drawn at the current size (empty before the first layout or without a picture). */
    const juce::Image& getSpeakerPicture() const noexcept { return speakerPicture; }
    /** That copy with pixelScale device pixels per unit (for a display scaled above 100 %), made
        from the original and kept until the next layout. */
    juce::Image getSpeakerPictureFor (float pixelScale);

private:
    void rescaleSpeakerPicture();

    IrCabFilter* filter = nullptr;
    std::shared_ptr<IrCabMicImages> images;
    std::unique_ptr<SpeakerPane> leftPane, rightPane;
    juce::Image originalSpeakerPicture;
    juce::Image speakerPicture;
    juce::Image denseSpeakerPicture;
    float denseSpeakerScale = 0.0f;
    juce::Rectangle<int> layoutBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IrCabView)
};

/** One microphone over its speaker. Its placement areas (in pane coordinates):
    - the microphone picture's centre moves inside getMicCentreArea();
    - the picture itself inside getMicBoundsArea().
    Distance 0 puts the picture at the top of its range, 100 at the bottom; position 0 puts its
    centre on the pane's middle, 100 at the pane's outer edge (left edge of the left pane, right
    edge of the right one). */
class IrCabView::SpeakerPane : public juce::Component,
                               public IrCabFilter::Listener
{
public:
    SpeakerPane (IrCabView& view, int micIndex);
    ~SpeakerPane() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // IrCabFilter::Listener
    void micChanged (IrCabFilter* filter, int mic, int micId) override;
    void distanceChanged (IrCabFilter* filter, int mic, int distance) override;
    void positionChanged (IrCabFilter* filter, int mic, int position) override;

    /** Places the microphone for the current fractions, later on the message thread (so a
        notification during a layout does not move components mid-layout). */
    void updateMicCompPosition();

    /** The placement for the fractions, now: the bounds the microphone gets. */
    juce::Rectangle<int> placementFor (double distanceFraction, double positionFraction) const noexcept;

    int getMicIndex() const noexcept { return micIndex; }
    MicComp& getMicComp() const noexcept { return *micComp; }
    IrCabView& getView() const noexcept { return view; }
    juce::Rectangle<int> getSpeakerArea() const noexcept { return speakerArea; }
    juce::Point<int> getCentre() const noexcept { return centre; }
    juce::Rectangle<int> getMicCentreArea() const noexcept { return micCentreArea; }
    juce::Rectangle<int> getMicBoundsArea() const noexcept { return micBoundsArea; }
    double getDistanceFraction() const noexcept { return distanceFraction; }
    double getPositionFraction() const noexcept { return positionFraction; }

private:
    friend class MicComp;
    bool isRightPane() const noexcept { return micIndex != 0; }
    void placeMicComp();

    IrCabView& view;
    int micIndex = 0;
    std::unique_ptr<MicComp> micComp;
    juce::Rectangle<int> speakerArea;
    juce::Point<int> centre;
    juce::Rectangle<int> micCentreArea;
    juce::Rectangle<int> micBoundsArea;
    double distanceFraction = 0.0;
    double positionFraction = 0.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SpeakerPane)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeakerPane)
};

/** The draggable microphone picture of a pane. A drag sets the filter's distance and position of
    the pane's microphone; the pane itself is left out of the notification (it already shows the
    new place), every other listener hears it. */
class IrCabView::MicComp : public juce::Component,
                           private juce::Timer
{
public:
    explicit MicComp (SpeakerPane& pane);
    ~MicComp() override;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The picture drawn now, scaled for the current size, distance and display density (device
        pixels); and the microphone id it was cut for (-1 before any). */
    const juce::Image& getScaledPicture() const noexcept { return scaledPicture; }
    int getPictureMicId() const noexcept { return pictureMicId; }

private:
    void timerCallback() override;
    void updateScaledPicture (float pixelScale);

    SpeakerPane& pane;
    juce::Point<int> dragStart;
    int dragStartDistance = -1, dragStartPosition = -1;
    std::shared_ptr<IrCabMicImages> images;
    struct CacheKey
    {
        int micId = -1, width = 0, height = 0;
        float scale = 0.0f, pixelScale = 1.0f;
        bool operator== (const CacheKey& o) const noexcept
        {
            return micId == o.micId && width == o.width && height == o.height && scale == o.scale && pixelScale == o.pixelScale;
        }
    };
    CacheKey cacheKey;
    int pictureMicId = -1;
    juce::Image scaledPicture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicComp)
};
} // namespace ircab
