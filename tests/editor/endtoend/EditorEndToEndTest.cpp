// The application as a user meets it: the real executable under its own X server, driven with
// the pointer and the keyboard at places the editor's own layout code computes, looked at on the
// screen, and judged by what it leaves on disk and on standard error (EndToEndDriver.h).
#include "app/services/AppAdapter.h"
#include "editor/PluginEditor.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "editor/RackEditor.h"
#include "controls/ParamRotaryKnob.h"
#include "controls/ParamSwitch.h"
#include "editor/PluginLatestVersionUserDialog.h"
#include "presets/PluginPresetCombo.h"
#include "processor/PluginProcessor.h"
#include "tests/common/LoopbackHttpServer.h"
#include "tests/common/Screenshots.h"
#include "tests/common/TestSupport.h"
#include "tests/common/XCapture.h"
#include "tests/editor/endtoend/EndToEndDriver.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
bool bypassOf (cmn::PluginProcessor& processor)
{
    return processor.getParameterTree().getRawParameterValue ("bypass")->load() >= 0.5f;
}

/** The three places that show the A/B slot and the bypass switch. */
struct SlotView
{
    juce::Rectangle<int> stateA, stateB, bypass;

    explicit SlotView (e2e::EditorLayoutProbe& layout)
        : stateA (layout.boundsOf (&layout.getToolbar().getStateAButton())),
          stateB (layout.boundsOf (&layout.getToolbar().getStateBButton())),
          bypass (layout.boundsOf (&layout.getStatusBar().getBypassSwitch()))
    {
    }
};

/** Pictures of the three places for one (slot, bypass) combination. */
struct SlotPictures
{
    juce::Image stateA, stateB, bypass;
};
} // namespace

TEST (EditorEndToEnd, StartsWithOneWindowAndEndsOnSigtermWithItsStateSaved)
{
    e2e::AppDriver app;
    ASSERT_TRUE (app.start()) << "no single shown window named " << e2e::productName;

    EXPECT_EQ (e2e::AppDriver::windowsNamed (e2e::productName).size(), 1u);
    // A first start opens at the size the product editor gives itself.
    EXPECT_EQ (app.editorSize(), e2e::EditorLayoutProbe::firstStartEditorSize());

    // (How soon it ends is the application's business on a quiet machine; the test only tells
    // an exit from a hang.)
    const auto status = app.terminateAndWait();
    ASSERT_TRUE (status.has_value()) << "still running 20 s after SIGTERM";
    EXPECT_TRUE (testutil::exitedWithZero (status));

    EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
    EXPECT_TRUE (app.savedProcessor() != nullptr) << "no state saved";
    EXPECT_TRUE (app.readGlobalSettings().isValid()) << "no global settings saved";
}

// Each run clicks through the steps, checks the screen after each one, and ends either by
// SIGTERM or by the window's own close button; the saved state must then show the last step.
TEST (EditorEndToEnd, StateButtonsBypassUndoAndRedoShowOnScreenAndInTheSavedState)
{
    enum class Step { selectB, bypassOn, selectA, undo, redo };
    struct Expected
    {
        Step step;
        bool slotB, bypass;
        const char* line;   // standard error line the step prints, or null
    };
    const std::vector<Expected> steps {
        { Step::selectB, true, false, nullptr },
        { Step::bypassOn, true, true, nullptr },
        { Step::selectA, false, false, nullptr },
        { Step::undo, true, true, "Undo started" },
        { Step::redo, false, false, "Redo started" },
    };

    struct Run
    {
        size_t numSteps;
        bool closeButton;   // else SIGTERM
    };

    for (const auto& run : { Run { 4, false }, Run { 5, true } })
    {
        SCOPED_TRACE ("steps " + std::to_string (run.numSteps) + (run.closeButton ? ", close button" : ", SIGTERM"));
        e2e::AppDriver app;
        ASSERT_TRUE (app.start());

        e2e::EditorLayoutProbe layout (app.editorSize());
        const SlotView view (layout);
        ASSERT_FALSE (view.stateA.isEmpty() || view.stateB.isEmpty() || view.bypass.isEmpty());

        // Slot A, bypass off: the pictures of a first start (start() waited for a steady picture).
        const SlotPictures aOff { app.capture (view.stateA), app.capture (view.stateB), app.capture (view.bypass) };

        // Slot B's button pictures and the bypass-on picture are learnt when first seen.
        juce::Image stateAWhenB, stateBWhenB, bypassOn;
        int undoLines = 0, redoLines = 0;

        for (size_t i = 0; i < run.numSteps; ++i)
        {
            const auto& s = steps[i];
            SCOPED_TRACE ("step " + std::to_string (i));
            switch (s.step)
            {
                case Step::selectB: app.click (view.stateB); break;
                case Step::selectA: app.click (view.stateA); break;
                case Step::bypassOn: app.click (view.bypass); break;
                case Step::undo: app.click (layout.boundsOf (&layout.getToolbar().getUndoButton())); ++undoLines; break;
                case Step::redo: app.click (layout.boundsOf (&layout.getToolbar().getRedoButton())); ++redoLines; break;
            }
            app.moveAway();

            const bool shown = app.waitForPicture (view.stateA.getUnion (view.stateB).getUnion (view.bypass), [&] (const juce::Image&) {
                const auto a = app.capture (view.stateA), b = app.capture (view.stateB), bypass = app.capture (view.bypass);
                bool slotOk = false;
                if (! s.slotB)
                    slotOk = e2e::looksSame (a, aOff.stateA) && e2e::looksSame (b, aOff.stateB);
                else if (stateAWhenB.isValid())
                    slotOk = e2e::looksSame (a, stateAWhenB) && e2e::looksSame (b, stateBWhenB);
                else if (e2e::looksDifferent (a, aOff.stateA) && e2e::looksDifferent (b, aOff.stateB))
                {
                    stateAWhenB = a;
                    stateBWhenB = b;
                    slotOk = true;
                }

                bool bypassOk = false;
                if (! s.bypass)
                    bypassOk = e2e::looksSame (bypass, aOff.bypass);
                else if (bypassOn.isValid())
                    bypassOk = e2e::looksSame (bypass, bypassOn);
                else if (e2e::looksDifferent (bypass, aOff.bypass))
                {
                    bypassOn = bypass;
                    bypassOk = true;
                }
                return slotOk && bypassOk;
            });
            EXPECT_TRUE (shown) << "the screen does not show slot " << (s.slotB ? "B" : "A") << " with bypass "
                                << (s.bypass ? "on" : "off");

            if (s.line != nullptr)
            {
                const bool printed = testutil::runMessageLoopUntil ([&] {
                    const auto lines = app.stderrLines();
                    return (lines.indexOf ("Undo started") >= 0) == (undoLines > 0)
                           && (lines.indexOf ("Redo started") >= 0) == (redoLines > 0);
                }, 10000);
                EXPECT_TRUE (printed) << s.line << " missing: " << app.stderrLines().joinIntoString ("\n");
            }
        }

        if (run.closeButton)
        {
            app.click (e2e::EditorLayoutProbe::windowCloseButton (app.getWindow().bounds.getWidth()));
            const auto status = app.waitForExit (10000);
            ASSERT_TRUE (status.has_value()) << "the close button did not end the application";
            EXPECT_TRUE (testutil::exitedWithZero (status));
        }
        else
        {
            EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
        }

        int undoCount = 0, redoCount = 0;
        for (const auto& line : app.stderrLines())
        {
            undoCount += line == "Undo started" ? 1 : 0;
            redoCount += line == "Redo started" ? 1 : 0;
        }
        EXPECT_EQ (undoCount, undoLines);
        EXPECT_EQ (redoCount, redoLines);
        EXPECT_TRUE (app.stderrHoldsOnly ({ "Undo started", "Redo started" })) << app.stderrLines().joinIntoString ("\n");

        const auto& last = steps[run.numSteps - 1];
        auto saved = app.savedProcessor();
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->bState, last.slotB);
        EXPECT_EQ (bypassOf (*saved), last.bypass);
        // Slot B keeps the bypass it was given, whichever slot is active.
        EXPECT_GE (saved->abStates[1].getDoubleAttribute ("bypass", -1.0), 0.5);
        if (last.slotB)
        {
            EXPECT_LT (saved->abStates[0].getDoubleAttribute ("bypass", -1.0), 0.5);
        }
    }
}

TEST (EditorEndToEnd, NextPresetSelectsTheFollowingItemAndSavesItsUid)
{
    e2e::AppDriver app;
    ASSERT_TRUE (app.start());

    e2e::EditorLayoutProbe layout (app.editorSize());
    const auto expectedUid = layout.presetUidAfterStep (+1);
    ASSERT_TRUE (expectedUid.isNotEmpty()) << "the default preset has no next item";
    ASSERT_NE (expectedUid, juce::String (cmn::PluginProcessor::defaultPresetUid));

    const auto combo = layout.boundsOf (&layout.getToolbar().getPresetCombo());
    app.moveAway();
    const auto before = app.capture (combo);
    app.click (layout.boundsOf (&layout.getToolbar().getNextPresetButton()));
    app.moveAway();
    EXPECT_TRUE (app.waitForPicture (combo, [&] (const juce::Image& now) { return e2e::looksDifferent (now, before); }))
        << "the preset box still shows the default preset";

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
    auto saved = app.savedProcessor();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->currentPresetUid, expectedUid);
    EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
}

// The update check against a loopback server: the menu (Escape closes it), its entry, the
// new-version window, and Cancel.
TEST (EditorEndToEnd, TheUpdateEntryOpensTheNewVersionWindowAndCancelClosesIt)
{
    testutil::LoopbackHttpServer server ([] (const juce::String& path) {
        testutil::LoopbackHttpServer::Response r;
        if (path == "/v/Velunor-Brimtor.json")
            r.body = R"({ "Linux": { "version": "99.0.0", "url": "https://h/linux.tar.gz", "notes": "Better tone.", "size": "4242" } })";
        return r; // any other path: the connectivity probe's site
    });
    ASSERT_TRUE (server.isRunning());

    e2e::AppDriver app;
    app.editGlobalSettings ([&] (juce::ValueTree& settings) {
        settings.setProperty (cmn::addressSettings::versionDocumentBaseUrl, server.url ("/v"), nullptr);
        for (int i = 0; i < cmn::AppAddresses::numProbeUrls; ++i)
            settings.setProperty (cmn::addressSettings::probeUrl (i), server.url ("/probe"), nullptr);
    });
    ASSERT_TRUE (app.start());

    e2e::EditorLayoutProbe layout (app.editorSize());
    const auto menuButton = layout.boundsOf (&layout.getToolbar().getMainMenuButton());
    const auto header = layout.menuHeaderBounds();
    const auto entry = layout.menuRowBounds ("Check for latest update...");
    ASSERT_FALSE (header.isEmpty() || entry.isEmpty());

    app.moveAway();
    const auto closedMenu = app.capture (header);

    // The menu slides in as a picture; its rows take clicks once the slide has ended.
    const auto openMenu = [&]
    {
        app.click (menuButton);
        app.moveAway();
        return app.waitForSteadyPicture (header, [&] (const juce::Image& now) { return e2e::looksDifferent (now, closedMenu, 200); });
    };

    ASSERT_TRUE (openMenu()) << "the main menu did not open";
    app.moveTo (entry.getCentre());
    app.pressKey ("Escape");
    app.moveAway();
    ASSERT_TRUE (app.waitForSteadyPicture (header, [&] (const juce::Image& now) { return e2e::looksSame (now, closedMenu); }))
        << "Escape did not close the main menu";

    ASSERT_TRUE (openMenu()) << "the main menu did not open again";
    app.click (entry);
    app.moveAway();

    const auto title = cmn::PluginLatestVersionUserDialog::windowTitleFor (e2e::productName);
    EXPECT_EQ (title, "A new version of 'Velunor-Brimtor' is available");
    const auto dialog = app.waitForWindow (title, true, 30000);
    ASSERT_TRUE (dialog.has_value()) << "no window \"" << title << "\"; requests: " << server.getPaths().joinIntoString (", ");
    // Without a window manager the framework draws the frame itself: equal borders on the left,
    // right and bottom, the title bar above the content.
    const int border = (dialog->bounds.getWidth() - cmn::PluginLatestVersionUserDialog::defaultWidth) / 2;
    const int top = dialog->bounds.getHeight() - cmn::PluginLatestVersionUserDialog::defaultHeight - border;
    EXPECT_GE (border, 0);
    EXPECT_GE (top, 0);
    EXPECT_TRUE (server.getPaths().contains ("/v/Velunor-Brimtor.json"));

    const auto cancel = e2e::EditorLayoutProbe::newVersionDialogButton ("Cancel");
    ASSERT_FALSE (cancel.isEmpty());

    // On a loaded machine the window can be mapped before it has settled and drawn its buttons,
    // and a click that arrives then is lost. So wait until it stays put and the button is drawn
    // and steady, and click again while the window is still there (a click on Cancel can only
    // close it).
    const auto settled = testutil::waitForOneShownWindow (title);
    ASSERT_TRUE (settled.has_value());
    const auto cancelOnScreen = cancel + settled->bounds.getPosition() + juce::Point<int> (border, top);
    juce::Image previous;
    testutil::captureScreenAreaUntil (cancelOnScreen, [&] (const juce::Image& now)
    {
        if (! now.isValid())
            return false;
        // The button shows its text: not one flat colour.
        juce::Image flat (juce::Image::ARGB, now.getWidth(), now.getHeight(), false);
        flat.clear (flat.getBounds(), now.getPixelAt (0, 0));
        const bool drawn = e2e::looksDifferent (now, flat, 20);
        const bool steady = previous.isValid() && e2e::looksSame (previous, now);
        previous = now;
        return drawn && steady;
    });

    bool closed = false;
    for (int attempt = 0; attempt < 3 && ! closed; ++attempt)
    {
        if (attempt > 0 && ! app.waitForWindow (title, true, 100).has_value())
            break;
        app.clickOnScreen (cancelOnScreen.getCentre());
        closed = app.waitForWindow (title, false, 5000).has_value();
    }
    if (! closed)
        closed = app.waitForWindow (title, false).has_value();
    EXPECT_TRUE (closed) << "Cancel did not close the window";
    EXPECT_EQ (e2e::AppDriver::windowsNamed (e2e::productName).size(), 1u);

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
    EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
}

// The settings dialog from the main menu: it covers the middle of the editor and darkens the
// rest; Escape closes it and the global settings file is written again; then "Quit" ends the
// application normally.
TEST (EditorEndToEnd, SettingsOpensOverTheDimmedEditorEscapeClosesItAndQuitExits)
{
    e2e::AppDriver app;
    ASSERT_TRUE (app.start());

    e2e::EditorLayoutProbe layout (app.editorSize());
    const auto menuButton = layout.boundsOf (&layout.getToolbar().getMainMenuButton());
    const auto header = layout.menuHeaderBounds();
    const auto settingsRow = layout.menuRowBounds ("Settings...");
    const auto aboutRow = layout.menuRowBounds ("About...");
    ASSERT_FALSE (header.isEmpty() || settingsRow.isEmpty() || aboutRow.isEmpty());
    // The probe has no application object, so its menu ends at "About..."; the application's
    // "Quit" is the row below it (rows are equally high).
    const auto quitRow = aboutRow.translated (0, aboutRow.getHeight());

    const auto whole = juce::Rectangle<int> (0, 0, app.editorSize().x, app.editorSize().y);
    const auto dialogArea = juce::Rectangle<int> (690, 500).withCentre (whole.getCentre());
    // A strip of the status bar, outside any dialog: it only darkens.
    const auto statusStrip = layout.boundsOf (&layout.getStatusBar()).withTrimmedLeft (whole.getWidth() / 3).withWidth (40);
    ASSERT_FALSE (statusStrip.isEmpty());

    app.moveAway();
    const auto closedMenu = app.capture (header);
    const auto plainStatus = app.capture (statusStrip);
    const auto plainMiddle = app.capture (dialogArea);

    const auto openMenu = [&]
    {
        app.click (menuButton);
        app.moveAway();
        return app.waitForSteadyPicture (header, [&] (const juce::Image& now) { return e2e::looksDifferent (now, closedMenu, 200); });
    };

    const auto settingsFile = app.globalSettingsFile();
    ASSERT_TRUE (openMenu()) << "the main menu did not open";
    app.click (settingsRow);
    app.moveAway();

    const bool dimmed = app.waitForSteadyPicture (statusStrip, [&] (const juce::Image& now) {
        return e2e::meanBrightness (now) < e2e::meanBrightness (plainStatus) * 0.8;
    });
    EXPECT_TRUE (dimmed) << "the editor is not darkened behind the settings dialog";
    EXPECT_TRUE (app.waitForPicture (dialogArea, [&] (const juce::Image& now) { return e2e::looksDifferent (now, plainMiddle, 2000); }))
        << "no dialog in the middle of the editor";
    // The menu slides away while the dialog opens: the page waits for the whole window to settle.
    app.waitForSteadyPicture (whole, [] (const juce::Image&) { return true; });
    testutil::saveScreenshot (app.captureWindow(), "editor-settings-open.png");

    // The file is taken away while the dialog is open (file times on Linux only count whole
    // seconds): closing the dialog must write it again.
    juce::Thread::sleep (2000);
    ASSERT_TRUE (settingsFile.deleteFile());
    app.pressKey ("Escape");
    app.moveAway();
    EXPECT_TRUE (app.waitForSteadyPicture (statusStrip, [&] (const juce::Image& now) { return e2e::looksSame (now, plainStatus); }))
        << "Escape did not close the settings dialog";
    EXPECT_TRUE (testutil::runMessageLoopUntil ([&] { return settingsFile.existsAsFile(); }, 5000))
        << "the global settings file was not written when the dialog closed";

    ASSERT_TRUE (openMenu()) << "the main menu did not open again";
    app.click (quitRow);
    const auto status = app.waitForExit (10000);
    ASSERT_TRUE (status.has_value()) << "\"Quit\" did not end the application";
    EXPECT_TRUE (testutil::exitedWithZero (status));
    EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
}

// The product editor in the application: it opens on the Full rack page at its full size, a drag
// on the amp's gain knob reaches the saved state, and the "Cab" page shrinks the window and is
// remembered as the view mode.
TEST (EditorEndToEnd, FullRackGainDragIsSavedAndTheCabPageShrinksTheWindow)
{
    e2e::AppDriver app;
    ASSERT_TRUE (app.start());
    EXPECT_EQ (app.editorSize(), juce::Point<int> (960, 1027));

    e2e::EditorLayoutProbe layout (app.editorSize());
    auto* rack = dynamic_cast<cmn::RackEditor*> (&layout.getEditor());
    ASSERT_NE (rack, nullptr);
    EXPECT_TRUE (rack->getViewButton (0).getToggleState()) << "a first start does not show the Full rack page";
    auto* gain = e2e::findParamControl<cmn::ParamRotaryKnob> (layout.getEditor(), "amp_gain");
    ASSERT_NE (gain, nullptr) << "no amp gain knob on the first page";
    const auto gainArea = layout.boundsOf (gain);
    ASSERT_FALSE (gainArea.isEmpty());
    const float defaultGain = layout.getProcessor().getParameterTree().getRawParameterValue ("amp_gain")->load();

    app.drag (gainArea.getCentre(), gainArea.getCentre().translated (0, -60));
    app.moveAway();

    app.click (layout.boundsOf (&rack->getViewButton (2))); // "Cab"
    app.moveAway();
    EXPECT_TRUE (app.waitForEditorSize ({ 960, 408 }, 10000)) << "the Cab page did not make the window 960 x 408";

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
    EXPECT_EQ ((int) app.readGlobalSettings().getProperty ("view_mode", -1), 1);
    auto saved = app.savedProcessor();
    ASSERT_NE (saved, nullptr);
    EXPECT_GT (saved->getParameterTree().getRawParameterValue ("amp_gain")->load(), defaultGain)
        << "dragging the gain knob up did not raise \"amp_gain\"";
    EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
}

// Quit on the small Stomps page: the next start centres the window for that size, and the Full
// rack page grows it from there. It used to grow downwards past the screen's bottom edge, the
// status bar out of reach; it moves up as far as needed and no further, its left edge kept.
TEST (EditorEndToEnd, AfterAQuitOnTheStompsPageTheFullRackPageStaysOnTheScreen)
{
    e2e::AppDriver app;
    ASSERT_TRUE (app.start());
    const auto fullSize = app.editorSize();
    {
        e2e::EditorLayoutProbe layout (fullSize);
        auto* rack = dynamic_cast<cmn::RackEditor*> (&layout.getEditor());
        ASSERT_NE (rack, nullptr);
        app.click (layout.boundsOf (&rack->getViewButton (3))); // "Stomps"
        app.moveAway();
    }
    ASSERT_TRUE (app.waitForEditorSize ({ 960, 408 }, 10000)) << "the Stomps page did not make the window 960 x 408";
    // Without a window manager the key goes to the window under the pointer: the pointer rests
    // on the title strip of the window as it is now.
    app.moveTo ({ 480, 6 });
    app.pressKey ("w", true);
    ASSERT_TRUE (testutil::exitedWithZero (app.waitForExit (10000))) << "Ctrl+W did not end the application";

    ASSERT_TRUE (app.start ("again"));
    ASSERT_EQ (app.editorSize(), juce::Point<int> (960, 408)) << "the next start is not on the Stomps page";
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto user = display->userArea;
    const auto small = app.getWindow().bounds;
    ASSERT_GT (small.getY() + fullSize.y, user.getBottom()) << "this screen is too tall to show the fault";

    e2e::EditorLayoutProbe layout (app.editorSize(), app.savedFilterState());
    auto* rack = dynamic_cast<cmn::RackEditor*> (&layout.getEditor());
    ASSERT_NE (rack, nullptr);
    app.click (layout.boundsOf (&rack->getViewButton (0))); // "Full rack"
    app.moveAway();
    ASSERT_TRUE (app.waitForEditorSize (fullSize, 10000)) << "the Full rack page did not give the window its full size";

    // The size and the place may reach the server as two requests: the place is waited for.
    juce::Rectangle<int> grown;
    testutil::runMessageLoopUntil ([&] {
        const auto windows = e2e::AppDriver::windowsNamed (e2e::productName);
        grown = windows.size() == 1 ? windows.front().bounds : juce::Rectangle<int>();
        return user.contains (grown);
    }, 5000);
    EXPECT_TRUE (user.contains (grown)) << grown.toString() << " on " << user.toString();
    EXPECT_EQ (grown.getBottom(), user.getBottom()) << "moved further up than needed";
    EXPECT_EQ (grown.getX(), small.getX());

    EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
    EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
}

// Keys after mouse work: a clicked switch, and a knob whose bubble has timed out, leave Return and
// space nothing to act on (no control shows a keyboard focus); a click anywhere on a bubble, its
// rim or its arrow, opens its text for typing; Ctrl+W still closes the window.
TEST (EditorEndToEnd, ReturnAndSpaceActOnNoControlAClickAnywhereOnTheBubbleTakesTypingAndCtrlWCloses)
{
    e2e::AppDriver app;
    ASSERT_TRUE (app.start());

    e2e::EditorLayoutProbe layout (app.editorSize());
    auto& editor = layout.getEditor();
    auto* gain = e2e::findParamControl<cmn::ParamRotaryKnob> (editor, "amp_gain");
    auto* bass = e2e::findParamControl<cmn::ParamRotaryKnob> (editor, "amp_bass");
    auto* red = e2e::findParamControl<cmn::ParamSwitch> (editor, "amp_red");
    ASSERT_TRUE (gain != nullptr && bass != nullptr && red != nullptr) << "the first page lacks the amp's controls";
    const auto panel = layout.boundsOf (editor.getCtrlPanel());
    ASSERT_FALSE (panel.isEmpty());

    // The pointer rests on the panel's bare corner while keys go in, so the pictures before and
    // after differ only by what the keys did.
    const auto pressKeyAndExpectNoChange = [&] (const char* key)
    {
        SCOPED_TRACE (key);
        app.moveTo (panel.getBottomLeft().translated (4, -4));
        juce::Thread::sleep (300);
        const auto before = app.capture (panel);
        app.pressKey (key);
        juce::Image after;
        EXPECT_FALSE (app.waitForPicture (panel, [&] (const juce::Image& now) { return e2e::looksDifferent (now, before); }, 1500, &after))
            << key << " changed the panel (" << e2e::countDifferentPixels (before, after) << " pixels)";
    };
    const auto pressReturnAndSpace = [&]
    {
        pressKeyAndExpectNoChange ("Return");
        pressKeyAndExpectNoChange ("space");
    };

    // A clicked switch.
    app.moveAway();
    const auto redArea = layout.boundsOf (red);
    const auto redOff = app.capture (redArea);
    app.click (redArea);
    app.moveAway();
    ASSERT_TRUE (app.waitForPicture (redArea, [&] (const juce::Image& now) { return e2e::looksDifferent (now, redOff); }))
        << "the RED switch did not flip";
    pressReturnAndSpace();

    // A knob pressed and let go: keys once its bubble has gone.
    const auto gainBubble = layout.valueBubbleOf (*gain);
    ASSERT_FALSE (gainBubble.bubble.isEmpty() || gainBubble.text.isEmpty());
    const auto withoutBubble = app.capture (gainBubble.bubble);
    app.click (layout.boundsOf (gain));
    app.moveAway();
    ASSERT_TRUE (app.waitForPicture (gainBubble.bubble, [&] (const juce::Image& now) { return e2e::looksDifferent (now, withoutBubble, 200); }))
        << "no bubble over the gain knob";
    ASSERT_TRUE (app.waitForPicture (gainBubble.bubble, [&] (const juce::Image& now) { return e2e::looksSame (now, withoutBubble); }, 10000))
        << "the gain knob's bubble did not go";
    pressReturnAndSpace();

    // A click on the bubble's rim (outside its text) or on its arrow, then a typed value.
    struct Typing
    {
        cmn::ParamRotaryKnob* knob;
        bool onArrow;
        const char* key;
    };
    for (const auto& t : { Typing { gain, false, "9" }, Typing { bass, true, "3" } })
    {
        SCOPED_TRACE (t.knob->paramId);
        const auto places = layout.valueBubbleOf (*t.knob);
        // The rim is 4 pixels wide around the text; the arrow hangs 10 pixels under the middle.
        const auto target = t.onArrow ? juce::Point<int> (places.bubble.getCentreX(), places.text.getBottom() + 7)
                                      : juce::Point<int> (places.text.getX() - 2, places.text.getCentreY());
        app.moveAway();
        const auto plain = app.capture (places.bubble);
        app.click (layout.boundsOf (t.knob));
        app.moveAway();
        ASSERT_TRUE (app.waitForPicture (places.bubble, [&] (const juce::Image& now) { return e2e::looksDifferent (now, plain, 200); }))
            << "no bubble";
        app.click (target);
        juce::Thread::sleep (200);
        app.pressKey (t.key);
        app.pressKey ("Return");
        app.moveAway();
        EXPECT_TRUE (app.waitForPicture (places.bubble, [&] (const juce::Image& now) { return e2e::looksSame (now, plain); }, 10000))
            << "the bubble did not go";
    }

    // The window's own keys still arrive with the editor holding the focus: Ctrl+W closes it.
    app.moveTo (panel.getBottomLeft().translated (4, -4));
    app.pressKey ("w", true);
    const auto status = app.waitForExit (10000);
    ASSERT_TRUE (status.has_value()) << "Ctrl+W did not close the window";
    EXPECT_TRUE (testutil::exitedWithZero (status));
    auto saved = app.savedProcessor();
    ASSERT_NE (saved, nullptr);

    // Only what the mouse and the typing set differs from a first start.
    const std::map<juce::String, float> changed { { "amp_red", 1.0f }, { "amp_gain", 9.0f }, { "amp_bass", 3.0f } };
    auto& fresh = layout.getProcessor().getParameterTree();
    for (auto* parameter : saved->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            continue;
        const auto id = ranged->paramID;
        const float now = ranged->convertFrom0to1 (ranged->getValue());
        const auto it = changed.find (id);
        const float expected = it != changed.end() ? it->second : fresh.getRawParameterValue (id)->load();
        EXPECT_NEAR (now, expected, 1.0e-4f) << id;
    }
    EXPECT_TRUE (app.stderrHoldsOnly()) << app.stderrLines().joinIntoString ("\n");
}
