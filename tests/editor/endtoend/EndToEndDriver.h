#pragma once

// Drives the real application from outside for the editor's end-to-end tests: starts it with a
// fresh HOME under the current X display, finds its window, clicks and types through the X
// server's test extension at places a product editor of this process computes with the same
// layout code, captures the screen, and reads the state and global settings it saved.
//
// Typical case:
//     e2e::AppDriver app;
//     ASSERT_TRUE (app.start());
//     e2e::EditorLayoutProbe layout (app.editorSize());
//     const auto button = layout.boundsOf (&layout.getToolbar().getStateBButton());
//     app.click (button);
//     app.moveAway();
//     EXPECT_TRUE (app.waitForPicture (button, [&] (const juce::Image& now) { ... }));
//     EXPECT_TRUE (testutil::exitedWithZero (app.terminateAndWait()));
//     auto saved = app.savedProcessor();

#include "tests/common/AppProcess.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace cmn
{
class ParamRotaryKnob;
class PluginEditor;
class PluginProcessor;
class PluginToolbar;
class PluginStatusBar;
} // namespace cmn

namespace e2e
{
inline constexpr const char* productName = "Velunor-Brimtor";

/** Where things are in the application's editor: a product editor of this process, made for a
    processor with the given state and sized like the application's editor, measured with the
    editor's own layout code (no pixel positions are written into the tests). The editor is never
    shown. The adapter reports the standalone wrapper while the probe lives, as in the
    application, so the menu has the application's entries (but "Quit", which needs an
    application object). [message thread] */
class EditorLayoutProbe
{
public:
    explicit EditorLayoutProbe (juce::Point<int> editorSize, const juce::String& filterState = {});
    ~EditorLayoutProbe();

    cmn::PluginEditor& getEditor() noexcept;
    cmn::PluginProcessor& getProcessor() noexcept;
    cmn::PluginToolbar& getToolbar();
    cmn::PluginStatusBar& getStatusBar();

    /** A component's area in editor coordinates (empty for null or a component outside the
        editor). */
    juce::Rectangle<int> boundsOf (const juce::Component* component) const;

    /** The row of the main-menu entry with this text while the menu is open (it is opened here,
        without sliding); empty when there is no such entry. */
    juce::Rectangle<int> menuRowBounds (const juce::String& entryText);
    /** The open main menu's header in editor coordinates. */
    juce::Rectangle<int> menuHeaderBounds();

    /** The size a product editor gives itself for a first start (the application's window then
        has this size). */
    static juce::Point<int> firstStartEditorSize();

    /** The main window's floating close button, in window coordinates, for a window this wide. */
    static juce::Rectangle<int> windowCloseButton (int windowWidth);

    /** The new-version window's button with this text ("OK", "Cancel"), in window coordinates. */
    static juce::Rectangle<int> newVersionDialogButton (const juce::String& buttonText);

    /** Where the value bubble of a knob of this editor shows while the knob is pressed, in editor
        coordinates: the whole bubble (its picture) and the value text on it. */
    struct ValueBubble
    {
        juce::Rectangle<int> bubble, text;
    };
    ValueBubble valueBubbleOf (cmn::ParamRotaryKnob& knob);

    /** The uid of the preset the toolbar's next (or previous) button selects from the processor's
        current preset; empty when it selects none. */
    juce::String presetUidAfterStep (int step);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/** One application under test: its home folder (fresh, removed at the end unless
    BRIMTOR_KEEP_TEST_HOME is set), the running process, and input through the X server's test
    extension. Coordinates named editorArea/editorPoint are in editor (= window) coordinates;
    the driver adds the window's place on the screen. [message thread] */
class AppDriver
{
public:
    AppDriver();
    ~AppDriver();

    juce::File getHome() const { return home; }

    //==============================================================================
    // Files the application reads and writes
    /** The global settings file the application reads in this home. */
    juce::File globalSettingsFile() const;
    /** Edits the global settings before a start: the file of an earlier run, or else this
        process's defaults; writes it back. */
    void editGlobalSettings (const std::function<void (juce::ValueTree&)>& edit);
    /** The global settings the application saved (invalid when there are none). */
    juce::ValueTree readGlobalSettings() const;

    /** The user properties file (device setup, state, window place). */
    std::unique_ptr<juce::PropertiesFile> openUserSettings() const;
    /** The "filterState" the application saved (standard Base64; empty when none). */
    juce::String savedFilterState() const;
    /** A product processor given the saved state; null when none was saved. */
    std::unique_ptr<cmn::PluginProcessor> savedProcessor() const;

    //==============================================================================
    // The process
    /** Starts the application and waits until its one window shows (false: it did not). */
    bool start (const juce::String& label = "run");
    /** Waits until the window shows the painted editor, steady (start() does this). */
    bool waitUntilPainted (int timeoutMs = 30000);
    testutil::AppProcess& process();
    const testutil::TopLevelWindow& getWindow() const noexcept { return window; }
    juce::Point<int> editorSize() const noexcept { return { window.bounds.getWidth(), window.bounds.getHeight() }; }
    /** SIGTERM, then the exit status within timeoutMs (none: still running). */
    std::optional<int> terminateAndWait (int timeoutMs = 20000);
    std::optional<int> waitForExit (int timeoutMs = 5000);
    juce::StringArray stderrLines() const;
    /** Standard error holds nothing but the no-audio-device line (at most once) and lines
        listed in alsoAllowed (each any number of times). */
    bool stderrHoldsOnly (const juce::StringArray& alsoAllowed = {}) const;
    /** Top-level windows named title (shown or not). */
    static std::vector<testutil::TopLevelWindow> windowsNamed (const juce::String& title);

    //==============================================================================
    // Input
    void click (juce::Point<int> editorPoint);
    /** Clicks the centre of an area. */
    void click (juce::Rectangle<int> editorArea);
    void clickOnScreen (juce::Point<int> screenPoint);
    /** Presses the left button at one point, moves to the other in steps and releases there. */
    void drag (juce::Point<int> fromEditorPoint, juce::Point<int> toEditorPoint, int steps = 12);
    /** Moves the pointer to a corner of the screen outside the window (no hover effects). */
    void moveAway();
    void moveTo (juce::Point<int> editorPoint);
    /** Presses and releases a key by its X keysym name ("Escape", "Return", "a"), with Control
        held when asked; the pointer moves over the window first (no window manager: the key
        goes to the window under the pointer or to the one holding the focus). */
    void pressKey (const juce::String& keysymName, bool withControl = false);

    //==============================================================================
    // Pictures
    juce::Image capture (juce::Rectangle<int> editorArea) const;
    juce::Image captureWindow() const;
    /** Captures the area until test accepts the picture (true) or timeoutMs passes (false);
        last receives the last picture. */
    bool waitForPicture (juce::Rectangle<int> editorArea, const std::function<bool (const juce::Image&)>& test,
                         int timeoutMs = 15000, juce::Image* last = nullptr) const;
    /** The same, but the picture must also equal the one before it (an animation has ended). */
    bool waitForSteadyPicture (juce::Rectangle<int> editorArea, const std::function<bool (const juce::Image&)>& test,
                               int timeoutMs = 15000) const;
    /** Waits until the application's one window has this size (a page change resizes it), then
        follows its new place: clicks and pictures go there. False when it did not within
        timeoutMs. */
    bool waitForEditorSize (juce::Point<int> size, int timeoutMs = 15000);
    /** Waits until the window named title is shown (or, with shown false, gone or hidden). */
    std::optional<testutil::TopLevelWindow> waitForWindow (const juce::String& title, bool shown = true,
                                                            int timeoutMs = 15000) const;

private:
    juce::Point<int> toScreen (juce::Point<int> editorPoint) const;

    struct Input;
    juce::File home;
    std::unique_ptr<testutil::AppProcess> app;
    testutil::TopLevelWindow window;
    std::unique_ptr<Input> input;
    int runs = 0;
};

/** The first control of type T under root (depth first) bound to the parameter paramId: any
    parameter control with a paramId (ParamRotaryKnob, ParamSwitch, ParamChoice); null when
    there is none. */
template <typename T>
T* findParamControl (juce::Component& root, const juce::String& parameterId)
{
    if (auto* control = dynamic_cast<T*> (&root); control != nullptr && control->paramId == parameterId)
        return control;
    for (auto* child : root.getChildren())
        if (auto* found = findParamControl<T> (*child, parameterId))
            return found;
    return nullptr;
}

/** Pixels of two pictures of the same size whose channels differ by more than tolerance
    (every pixel counts when the sizes differ). */
int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance = 24);
/** At most a few stray pixels differ (the same picture). */
bool looksSame (const juce::Image& a, const juce::Image& b);
/** At least minPixels differ. */
bool looksDifferent (const juce::Image& a, const juce::Image& b, int minPixels = 12);
/** The mean brightness (0..1) of a picture's pixels; 0 for an empty one. */
double meanBrightness (const juce::Image& picture);
} // namespace e2e
