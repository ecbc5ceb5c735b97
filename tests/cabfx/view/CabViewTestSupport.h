#pragma once

#include "cabfx/view/IrCabView.h"
#include "tests/common/TestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace cabviewtest
{
/** Delivers the placements the panes posted. */
inline void settle() { testutil::runMessageLoopFor (30); }

/** A mouse event of the main source at pos with the button pressed at down (both in c's
    coordinates), for calling c's handlers directly. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> down,
                                 juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, down, now, 1,
                             pos != down);
}

/** One drag of a microphone: pressed on construction, moved by offsets from the press. */
struct Drag
{
    explicit Drag (ircab::IrCabView::MicComp& m) : mic (m) { mic.mouseDown (mouseAt (mic, down, down)); }
    ~Drag() { mic.mouseUp (mouseAt (mic, down, down, {})); }

    void by (int dx, int dy, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
    {
        mic.mouseDrag (mouseAt (mic, down + juce::Point<float> ((float) dx, (float) dy), down, mods));
    }

    ircab::IrCabView::MicComp& mic;
    juce::Point<float> down { 5.0f, 5.0f };
};

/** Everything the filter tells its listeners, as text. */
struct RecordingListener : ircab::IrCabFilter::Listener
{
    void micChanged (ircab::IrCabFilter*, int mic, int id) override { calls.push_back ("mic " + std::to_string (mic) + " " + std::to_string (id)); }
    void distanceChanged (ircab::IrCabFilter*, int mic, int d) override { calls.push_back ("distance " + std::to_string (mic) + " " + std::to_string (d)); }
    void positionChanged (ircab::IrCabFilter*, int mic, int p) override { calls.push_back ("position " + std::to_string (mic) + " " + std::to_string (p)); }

    std::vector<std::string> calls;
};

/** A cabinet view of a filter without a bank (the view needs only its values), laid out. */
struct ViewRig
{
    explicit ViewRig (int width, int height, bool opaque = false, int numMics = 2,
                      std::shared_ptr<ircab::IrCabMicImages> images = {})
        : view (std::make_unique<ircab::IrCabView> (&filter, numMics, std::move (images)))
    {
        view->setOpaque (opaque);
        view->setBounds (0, 0, width, height);
        settle();
    }

    ircab::IrCabView::SpeakerPane& pane (int mic) { return mic == 0 ? *view->getLeftPane() : *view->getRightPane(); }
    ircab::IrCabView::MicComp& micComp (int mic) { return pane (mic).getMicComp(); }

    void set (int mic, int distance, int position)
    {
        filter.setDistance (mic, distance);
        filter.setPosition (mic, position);
        settle();
    }

    ircab::IrCabFilter filter;
    std::unique_ptr<ircab::IrCabView> view;
};

/** The Cab page's cabinet display on a 960 x 312 panel: each pane 190 or 191 wide, so the
    microphone is an odd 31 pixels wide and its vertical range only 20 pixels. */
constexpr int productWidth = 381, productHeight = 163;

inline bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace cabviewtest
