/*
 * Takes pictures of the X server's root window, decides whether a component's own painting has
 * reached the screen, and listens for minimise requests. A component capture first has pending
 * paints flushed and the message loop run, then turns the component's logical bounds into physical
 * pixels and reads that area from the root window. The "until" variants repeat this until a
 * caller's test accepts the picture or time runs out. Display connections here are separate from
 * the framework's and close with their owner; a capture opens a new one each time, while the
 * request listener keeps one for its whole life.
 */
#include "tests/common/XCapture.h"

#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <vector>

namespace testutil
{
namespace
{
struct DisplayCloser
{
    // XCloseDisplay must not be given null, and openDisplay() yields null when no server answers.
    void operator() (Display* d) const
    {
        if (d != nullptr)
            XCloseDisplay (d);
    }
};

using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A connection of our own: the framework's connection is private, and a separate one sees
// exactly what the server shows, like a user would.
DisplayPtr openDisplay()
{
    return DisplayPtr (XOpenDisplay (nullptr));
}

// Position of the mask's lowest set bit, for example 8 for 0xff00. The test for zero ends the loop
// for an empty mask, which would otherwise shift forever.
int shiftOf (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int bitsOf (unsigned long mask)
{
    int bits = 0;
    for (; mask != 0; mask >>= 1)
        bits += static_cast<int> (mask & 1u);
    return bits;
}

// Widens a channel of whatever depth the visual has to 0..255, rounding to nearest. With the 5-bit
// mask 0xf800 a raw value of 16 gives (16 * 255 + 15) / 31 = 132, and 31 gives 255. An empty mask
// answers 0 early, since its maximum would be 0 and the division would fail.
juce::uint8 channelOf (unsigned long pixel, unsigned long mask)
{
    const auto bits = bitsOf (mask);
    if (bits == 0)
        return 0;
    const auto value = (pixel & mask) >> shiftOf (mask);
    const auto maximum = (1ul << bits) - 1;
    return static_cast<juce::uint8> ((value * 255ul + maximum / 2) / maximum);
}

int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

// Xlib keeps one error handler per process, so this also covers the framework's connection. Xlib's
// default handler prints the error and exits.
void tolerateXErrors()
{
    XSetErrorHandler (ignoreXError);
}

struct WindowManagerRequests::Connection
{
    DisplayPtr display;
};

WindowManagerRequests::WindowManagerRequests()
    : connection (std::make_unique<Connection>())
{
    connection->display = openDisplay();
    if (auto* d = connection->display.get())
    {
        // Substructure notification is not exclusive: the messages sent to a window manager
        // reach every client that selected it on the root window.
        XSelectInput (d, DefaultRootWindow (d), SubstructureNotifyMask);
        // A window manager makes this atom; the framework looks it up only if it exists when
        // it opens its display, and sends an unusable request otherwise.
        XInternAtom (d, "WM_CHANGE_STATE", False);
        // The round trip makes sure the server has processed the event selection before the
        // constructor returns, so a request sent right afterwards is not missed. False keeps
        // events that are already queued.
        XSync (d, False);
    }
}

// Defaulted here rather than in the header because unique_ptr needs the complete Connection type
// to delete it.
WindowManagerRequests::~WindowManagerRequests() = default;

// Requests that arrived before the call count too, since they wait in this connection's queue.
// Reading consumes events: a request from another window is dropped while looking for this one,
// and a second call needs a new request.
bool WindowManagerRequests::sawMinimiseRequest (juce::ComponentPeer& peer, int timeoutMs)
{
    auto* d = connection->display.get();
    if (d == nullptr)
        return false;

    const auto window = reinterpret_cast<Window> (peer.getNativeHandle());
    const auto changeState = XInternAtom (d, "WM_CHANGE_STATE", False);
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, timeoutMs));

    for (;;)
    {
        while (XPending (d) > 0)
        {
            XEvent event;
            XNextEvent (d, &event);
            if (event.type == ClientMessage && event.xclient.message_type == changeState && event.xclient.window == window
                && event.xclient.format == 32 && event.xclient.data.l[0] == IconicState)
                return true;
        }
        // Checked only after the queue has been drained, so even a time-out of 0 looks once at
        // what is already there.
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        runMessageLoopFor (20);
        // Events the server sent before its reply are in the queue when this returns, ready for
        // the next pass.
        XSync (d, False);
    }
}

bool hasXDisplay()
{
    return openDisplay() != nullptr;
}

void flushScreen (int settleMs)
{
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* c = juce::Desktop::getInstance().getComponent (i))
            if (auto* peer = c->getPeer())
                peer->performAnyPendingRepaintsNow();

    runMessageLoopFor (juce::jmax (0, settleMs));

    if (auto display = openDisplay())
        XSync (display.get(), False);
}

// The picture starts at the clipped corner, not the requested one: an area at x = -10 with width
// 100 gives an image 90 wide whose column 0 is screen column 0.
juce::Image captureScreenArea (juce::Rectangle<int> area)
{
    auto display = openDisplay();
    if (display == nullptr)
        return {};

    auto* d = display.get();
    XSync (d, False);
    const auto screen = DefaultScreen (d);
    const juce::Rectangle<int> screenArea (0, 0, DisplayWidth (d, screen), DisplayHeight (d, screen));
    // XGetImage fails with a BadMatch error when the rectangle reaches outside the screen.
    area = area.getIntersection (screenArea);
    if (area.isEmpty())
        return {};

    auto* ximage = XGetImage (d, RootWindow (d, screen), area.getX(), area.getY(),
                              static_cast<unsigned int> (area.getWidth()), static_cast<unsigned int> (area.getHeight()),
                              AllPlanes, ZPixmap);
    if (ximage == nullptr)
        return {};

    // The image need not be cleared, as the loops below write every pixel.
    juce::Image result (juce::Image::ARGB, area.getWidth(), area.getHeight(), false);
    {
        const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (ximage, x, y);
                out.setPixelColour (x, y,
                                    juce::Colour (channelOf (pixel, ximage->red_mask), channelOf (pixel, ximage->green_mask),
                                                  channelOf (pixel, ximage->blue_mask), static_cast<juce::uint8> (255)));
            }
    }
    XDestroyImage (ximage);
    return result;
}

// Tries at least once, even with a time-out of 0, and hands accept valid pictures only. The
// deadline is checked between tries, so a slow try can overrun it.
juce::Image captureScreenAreaUntil (juce::Rectangle<int> area, const std::function<bool (const juce::Image&)>& accept, int timeoutMs)
{
    juce::Image shot;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, timeoutMs));
    do
    {
        flushScreen (60);
        shot = captureScreenArea (area);
        if (shot.isValid() && accept (shot))
            break;
    } while (juce::Time::getMillisecondCounter() < end);
    return shot;
}

juce::Image captureComponentFromScreen (juce::Component& component, int marginPixels, int settleMs)
{
    if (! component.isShowing())
        return {};

    flushScreen (settleMs);

    // Fetched only after flushScreen, because the message loop it runs may have closed the window.
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return {};

    // Screen bounds in logical pixels; the X server works in physical ones.
    const auto scale = peer->getPlatformScaleFactor() * static_cast<double> (component.getDesktopScaleFactor());
    const auto logical = component.getScreenBounds().toDouble();
    // Rounds outwards so that partly covered pixels are kept: at scale 1.5, logical 10, 10, 101 x
    // 51 becomes 15, 15, 152 x 77. The margin is added afterwards and is therefore in physical
    // pixels.
    const auto physical = (logical * scale).getSmallestIntegerContainer();
    return captureScreenArea (physical.expanded (juce::jmax (0, marginPixels)));
}

juce::Image captureComponentFromScreenUntil (juce::Component& component, const std::function<bool (const juce::Image&)>& accept,
                                             int marginPixels, int timeoutMs)
{
    juce::Image shot;
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (juce::jmax (0, timeoutMs));
    do
    {
        shot = captureComponentFromScreen (component, marginPixels, 60);
        if (shot.isValid() && accept (shot))
            break;
    } while (juce::Time::getMillisecondCounter() < end);
    return shot;
}

namespace
{
// Maps component points to capture pixels by the ratio of the widths, used for both axes: a
// capture 400 wide of a component 200 wide puts point (10, 20) at pixel (20, 40). A margin or
// clipping in the capture would shift or distort that mapping. With no points, a valid capture is
// enough for true.
bool showsOwnPaintingAt (juce::Component& component, const juce::Image& capture, const std::vector<juce::Point<int>>& points)
{
    if (! capture.isValid())
        return false;
    const auto own = component.createComponentSnapshot (component.getLocalBounds());
    const auto scale = static_cast<float> (capture.getWidth()) / static_cast<float> (juce::jmax (1, component.getWidth()));
    for (const auto p : points)
    {
        const auto onScreen = (p.toFloat() * scale).roundToInt();
        if (! isNearColour (capture.getPixelAt (onScreen.x, onScreen.y), own.getPixelAt (p.x, p.y), 2))
            return false;
    }
    return true;
}
} // namespace

bool showsOwnPainting (juce::Component& component, const juce::Image& capture, std::initializer_list<juce::Point<int>> points)
{
    return showsOwnPaintingAt (component, capture, std::vector<juce::Point<int>> (points));
}

bool showsOwnPainting (juce::Component& component, const juce::Image& capture, int gridStep)
{
    std::vector<juce::Point<int>> points;
    // A step of 0 or less would keep the loops from ending.
    const auto step = juce::jmax (1, gridStep);
    for (int y = 0; y < component.getHeight(); y += step)
        for (int x = 0; x < component.getWidth(); x += step)
            points.emplace_back (x, y);
    return showsOwnPaintingAt (component, capture, points);
}
} // namespace testutil
