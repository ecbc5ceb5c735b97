// The main window's own close and minimise buttons, which the look makes when the window has no
// system title bar, and the toolbar's icon buttons drawn in the look's icon face.
#include "app/services/SettingsFile.h"
#include "app/shell/MainToolbarButton.h"
#include "app/shell/StndlPluginApp.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "look/Fonts.h"
#include "look/VnLook.h"
#include "tests/app/shell/AppInChildProcess.h"
#include "tests/common/TestSupport.h"
#include "tests/common/XCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using shelltest::check;
using shelltest::finish;
using shelltest::mainWindowOf;

// A click as the pointer gives it: down and up on the window's peer at a point of the button.
void click (juce::ComponentPeer& peer, juce::Component& window, juce::Button& button)
{
    // The peer takes positions relative to the window, so the button's centre is converted from
    // the button's own coordinates first.
    const auto at = window.getLocalPoint (&button, button.getLocalBounds().getCentre()).toFloat();
    const auto send = [&] (juce::ModifierKeys mods)
    {
        peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        // The message loop runs after each event, so that whatever it posted is handled before the
        // next one arrives.
        testutil::runMessageLoopFor (30);
    };
    // The first event has no button down and only brings the pointer over the button. The press
    // follows, and the release at the same point completes the click.
    send ({});
    send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    send ({});
}

void closeAndMinimiseButtonsWork()
{
    testutil::WindowManagerRequests requests;
    auto app = shelltest::startApplication (200);

    auto& window = mainWindowOf (*app);
    check (dynamic_cast<cmn::VnLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr, "the shared look is the default");
    check (&window.getLookAndFeel() == &juce::LookAndFeel::getDefaultLookAndFeel(), "the window draws with it");

    // The cast gives null both for a missing button and for one of another class, so the check
    // below covers both cases.
    auto* close = dynamic_cast<cmn::AppDocumentWindowButton*> (window.getCloseButton());
    auto* minimise = dynamic_cast<cmn::AppDocumentWindowButton*> (window.getMinimiseButton());
    check (close != nullptr && minimise != nullptr, "the look's close and minimise buttons");
    check (window.getMaximiseButton() == nullptr, "no maximise button");
    check (close->isShowing() && minimise->isShowing(), "both showing");
    check (close->isEnabled() && minimise->isEnabled(), "both enabled");

    // The strip the window passes: x 0, y 7, height 23 → buttons 22 × 19 from x 10, 21 apart.
    check (close->getBounds() == juce::Rectangle<int> (10, 10, 22, 19), "close at " + close->getBounds().toString());
    // The step of 21 is one less than the width of 22, so the two bounds share one pixel column:
    // close spans x 10 to 31 and minimise starts at 31.
    check (minimise->getBounds() == juce::Rectangle<int> (31, 10, 22, 19), "minimise at " + minimise->getBounds().toString());

    // The buttons show on screen: the close button's circle in "Toolbar hover".
    const auto circle = close->findColour (4);
    // The capture is indexed in window coordinates. With close at (10, 10) and 19 high, the probe
    // is the pixel at x 16, y 19: six in from the left edge, at half height.
    const auto probeOf = [&] (const juce::Image& shot) { return shot.getPixelAt (close->getX() + 6, close->getY() + close->getHeight() / 2); };
    const auto showsCircle = [&] (const juce::Image& shot) {
        // Red and green may each be off by up to 2 levels, so a small rounding on the way to the
        // screen does not fail the test. Blue is not compared.
        const auto probe = probeOf (shot);
        return std::abs (probe.getRed() - circle.getRed()) <= 2 && std::abs (probe.getGreen() - circle.getGreen()) <= 2;
    };
    // The window's first paint lands on the screen whenever the loaded machine lets it.
    const auto shot = testutil::captureComponentFromScreenUntil (window, showsCircle);
    check (shot.isValid(), "a screen capture");
    // The condition is tested again on the returned image, so a capture that never showed the
    // circle fails here with both colours in the message.
    check (showsCircle (shot), "circle colour on screen: " + probeOf (shot).toString() + " vs " + circle.toString());

    auto* peer = window.getPeer();
    check (peer != nullptr, "window on the desktop");

    bool minimiseClicked = false;
    // The window listens to its buttons through a listener of its own, so setting onClick adds to
    // the minimise action and does not replace it. The flag tells a click that missed the button
    // from a minimise that sent no request.
    minimise->onClick = [&] { minimiseClicked = true; };
    click (*peer, window, *minimise);
    check (minimiseClicked, "the click reached the minimise button");
    // The framework's connection sends its buffered requests with its next drawing; a real
    // desktop has plenty of those, an idle Xvfb none.
    window.repaint();
    testutil::flushScreen (50);
    check (requests.sawMinimiseRequest (*peer), "minimise asked the window manager to iconify the window");

    // Checked just before the click on close, so that the stop message found afterwards can only
    // come from that click.
    check (! juce::MessageManager::getInstance()->hasStopMessageBeenSent(), "nothing quit yet");
    click (*peer, window, *close);
    check (juce::MessageManager::getInstance()->hasStopMessageBeenSent(), "close quits the application");

    // The click only posts a stop message. The scenario drives the application object itself, so
    // it has to call shutdown before it reports its result.
    app->shutdown();
    finish (true, {});
}

// Calls the look's layout twice with the same arguments, first with "native_window" set and then
// without it. The second call shows that the first one left the bounds alone because of the
// setting, and not because it does nothing for these buttons.
void nativeWindowKeepsTheButtonsWhereTheyAre()
{
    auto app = shelltest::startApplication (100);
    auto& window = mainWindowOf (*app);

    auto settings = cmn::SettingsFile::getInstance();
    settings->tree.setProperty ("native_window", true, nullptr);
    testutil::runMessageLoopFor (100);

    // Loose buttons with odd, distinct bounds, which a layout would hardly produce by chance. The
    // first is passed as the minimise button and the second as close, with no maximise button.
    juce::TextButton a, b;
    a.setBounds (1, 2, 3, 4);
    b.setBounds (5, 6, 7, 8);
    window.getLookAndFeel().positionDocumentWindowButtons (window, 0, 0, 300, 26, &a, nullptr, &b, false);
    check (a.getBounds() == juce::Rectangle<int> (1, 2, 3, 4) && b.getBounds() == juce::Rectangle<int> (5, 6, 7, 8),
           "native window: bounds kept");

    // No message loop runs between the removal and the next call, so the look has to see the
    // changed setting at once. A missing property counts as off.
    settings->tree.removeProperty ("native_window", nullptr);
    window.getLookAndFeel().positionDocumentWindowButtons (window, 0, 0, 300, 26, &a, nullptr, &b, false);
    // A strip at y 0 and 26 high gives buttons at y 3 and 22 high; minimise follows at 10 + 24 =
    // 34. Both sit at the left although the last argument, which asks for buttons on the left, is
    // false.
    check (b.getBounds() == juce::Rectangle<int> (10, 3, 26, 22), "close first: " + b.getBounds().toString());
    check (a.getBounds() == juce::Rectangle<int> (34, 3, 26, 22), "minimise 24 further: " + a.getBounds().toString());

    app->shutdown();
    finish (true, {});
}
} // namespace

TEST (MainWindowButtons, CloseAndMinimiseWorkWithTheSharedLook)
{
    // The scenario leaves process-wide state behind, such as the posted stop message, which must
    // not reach other tests.
    shelltest::expectScenarioPasses (closeAndMinimiseButtonsWork);
}

TEST (MainWindowButtons, NativeWindowKeepsButtonBounds)
{
    shelltest::expectScenarioPasses (nativeWindowKeepsTheButtonsWhereTheyAre);
}

// The toolbar's glyph buttons draw their text in the icon face, not the default face.
TEST (MainToolbarButton, GlyphIsDrawnInTheIconFace)
{
    // Declared before the components that use it, so it is destroyed after them.
    cmn::VnLook look;
    juce::Component parent;
    cmn::MainToolbarButton button ("(");
    parent.setLookAndFeel (&look);
    parent.addAndMakeVisible (button);
    parent.setBounds (0, 0, 60, 60);
    button.setBounds (0, 0, 60, 60);
    button.textScale = 2.7f;
    button.setColour (cmn::MainToolbarButton::toolbarTextColourId, juce::Colours::white);

    const auto paint = [&] (const std::function<void (juce::Graphics&)>& draw)
    {
        // Each drawing starts from a cleared, transparent image of the button's size, so the
        // images can be compared pixel by pixel.
        juce::Image image (juce::Image::ARGB, 60, 60, true);
        juce::Graphics g (image);
        draw (g);
        return image;
    };
    const auto drawnText = [&] (const juce::Font& font)
    {
        return paint ([&] (juce::Graphics& g)
                      {
                          g.setFont (font);
                          g.setColour (juce::Colours::white);
                          // The area has to match the one the button gives its text: 3 pixels free
                          // at each side, 4 above and 6 below. The comparison is exact, so a shift
                          // of one pixel would count as a difference.
                          g.drawText ("(", juce::Rectangle<int> (3, 4, 54, 50), juce::Justification::centred, true);
                      });
    };
    const auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return n;
    };

    // Paints the button straight into the image, so this test needs no window on the screen.
    const auto shown = paint ([&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
    const auto iconGlyph = drawnText (look.getFonts().getFont (cmn::Fonts::iconFont, 60.0f));
    const auto parenthesis = drawnText (juce::Font (60.0f));
    EXPECT_EQ (differing (shown, iconGlyph), 0) << "the icon font's glyph";
    // Guards the check above: if the icon face were missing and the default face took its place,
    // both references would look alike and the button could match them with the wrong glyph.
    EXPECT_GT (differing (shown, parenthesis), 100) << "not a parenthesis";
    // The button finds the look through its parent, so the parent lets go of it while all three
    // still exist.
    parent.setLookAndFeel (nullptr);
}
