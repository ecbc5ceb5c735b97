/*
 * Lets end-to-end tests work out where controls sit and then operate the real application there.
 * The probe builds a processor and editor inside the test process and returns areas in editor
 * coordinates. The driver runs the application as a separate process with a temporary home folder,
 * turns those coordinates into screen positions by adding the window's position, and sends pointer
 * and key events through the X server. Results are judged from screen captures and from the
 * settings files under that home. A successful start() comes first, because it records the window
 * that clicks and captures rely on.
 */
#include "tests/editor/endtoend/EndToEndDriver.h"

#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "app/shell/ProcessorFactory.h"
#include "app/shell/StateBase64.h"
#include "app/shell/StndlPluginApp.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "controls/ParamRotaryKnob.h"
#include "editor/MainMenu.h"
#include "editor/PluginEditor.h"
#include "editor/PluginLatestVersionUserDialog.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "presets/PluginPresetManager.h"
#include "processor/PluginProcessor.h"
#include "tests/common/TestSupport.h"
#include "tests/common/XCapture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <set>

namespace e2e
{
namespace
{
/** A processor made by the product's factory, as the product processor type. */
std::unique_ptr<cmn::PluginProcessor> makeProductProcessor()
{
    auto made = cmn::createProductProcessor();
    // The cast is checked while the factory's pointer still owns the object, so a processor of
    // another type is destroyed here and the caller gets null. Ownership moves on only after the
    // check.
    if (dynamic_cast<cmn::PluginProcessor*> (made.get()) == nullptr)
        return {};
    return std::unique_ptr<cmn::PluginProcessor> (static_cast<cmn::PluginProcessor*> (made.release()));
}

void restoreState (cmn::PluginProcessor& processor, const juce::String& filterState)
{
    // Text that decodes to no bytes leaves the processor in the state it was constructed with.
    const auto block = cmn::stateBase64::decode (filterState);
    if (block.getSize() > 0)
        processor.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

//==============================================================================
struct EditorLayoutProbe::Impl
{
    // The adapter is shared by the whole process, so the value found at construction is kept here
    // for the destructor to put back.
    int previousWrapperType = 0;
    std::unique_ptr<cmn::PluginProcessor> processor;
    std::unique_ptr<cmn::PluginEditor> editor;
    // The size the editor chose for itself, before any size asked for by the caller is applied.
    juce::Point<int> sizeAsMade;
};

EditorLayoutProbe::EditorLayoutProbe (juce::Point<int> editorSize, const juce::String& filterState)
    : impl (std::make_unique<Impl>())
{
    auto adapter = cmn::IAppAdapter::getInstance();
    // Read before the processor is made, because making it changes this value.
    impl->previousWrapperType = adapter->wrapperType.load();

    impl->processor = makeProductProcessor();
    jassert (impl->processor != nullptr);
    // The state goes in before the editor exists, so the editor is built from the restored
    // processor.
    restoreState (*impl->processor, filterState);
    // After the processor, which reports this process's own wrapper type to the adapter.
    adapter->wrapperType = cmn::IAppAdapter::wrapperTypeStandalone;

    // The processor keeps a plain pointer to its active editor, while this object owns the editor
    // and must delete it.
    impl->editor.reset (dynamic_cast<cmn::PluginEditor*> (impl->processor->createEditorIfNeeded()));
    jassert (impl->editor != nullptr);
    // Has to come before setSize below, as firstStartEditorSize() reports this value. A requested
    // size with a zero or negative side leaves the editor at it.
    impl->sizeAsMade = { impl->editor->getWidth(), impl->editor->getHeight() };
    // The application's window gives its editor exactly this size.
    if (editorSize.x > 0 && editorSize.y > 0)
        impl->editor->setSize (editorSize.x, editorSize.y);
}

EditorLayoutProbe::~EditorLayoutProbe()
{
    if (impl->editor != nullptr)
    {
        // JUCE expects the processor to forget its active editor before that editor is deleted.
        // The editor refers to the processor, so it goes first and the processor after it.
        impl->processor->editorBeingDeleted (impl->editor.get());
        impl->editor.reset();
    }
    impl->processor.reset();
    // Put back last, so that later code in the test process finds the wrapper type it had before
    // the probe.
    cmn::IAppAdapter::getInstance()->wrapperType = impl->previousWrapperType;
}

cmn::PluginEditor& EditorLayoutProbe::getEditor() noexcept { return *impl->editor; }
cmn::PluginProcessor& EditorLayoutProbe::getProcessor() noexcept { return *impl->processor; }
cmn::PluginToolbar& EditorLayoutProbe::getToolbar() { return *impl->editor->getToolbar(); }
cmn::PluginStatusBar& EditorLayoutProbe::getStatusBar() { return *impl->editor->getStatusBar(); }

juce::Rectangle<int> EditorLayoutProbe::boundsOf (const juce::Component* component) const
{
    auto& editor = *impl->editor;
    // Null, or a component outside this editor's tree, gives an empty rectangle. isParentOf
    // accepts descendants at any depth, so nested controls work, and the editor itself is allowed
    // separately because it is not its own parent.
    if (component == nullptr || (component != &editor && ! editor.isParentOf (component)))
        return {};
    return editor.getLocalArea (component, component->getLocalBounds());
}

/** The editor's main menu opened without the slide: everything sits where the finished slide
    leaves it. */
static cmn::PluginSidePanel* openMainMenu (cmn::PluginEditor& editor)
{
    auto* panel = editor.getSidePanel();
    if (panel != nullptr)
    {
        // Must be set before showOrHide, otherwise the bounds could be read in the middle of the
        // slide. The panel stays open and unanimated for later calls on the same probe.
        panel->animated = false;
        if (! panel->isPanelShown())
            panel->showOrHide (true);
    }
    return panel;
}

juce::Rectangle<int> EditorLayoutProbe::menuRowBounds (const juce::String& entryText)
{
    auto& editor = *impl->editor;
    auto* panel = openMainMenu (editor);
    auto* content = panel != nullptr ? dynamic_cast<cmn::PluginEditor::MainMenuContent*> (panel->getContent()) : nullptr;
    if (content == nullptr)
        return {};

    auto& list = content->getList();
    const auto& entries = editor.getMainMenuEntries();
    // The list's row number is used as the index into the menu entries, so both must keep the same
    // order. If two entries share a text, the first one wins; an unknown text gives an empty
    // rectangle.
    for (int row = 0; row < (int) entries.size(); ++row)
        if (entries[(size_t) row].text == entryText)
            return editor.getLocalArea (&list, list.getRowPosition (row, true));
    return {};
}

juce::Rectangle<int> EditorLayoutProbe::menuHeaderBounds()
{
    auto* panel = openMainMenu (*impl->editor);
    return panel != nullptr ? boundsOf (panel->getHeader()) : juce::Rectangle<int>();
}

juce::Point<int> EditorLayoutProbe::firstStartEditorSize()
{
    // The empty point is 0 by 0, so the constructor skips its resize and the editor keeps the size
    // it was made with.
    EditorLayoutProbe probe ({});
    return { probe.impl->sizeAsMade.x, probe.impl->sizeAsMade.y };
}

juce::Rectangle<int> EditorLayoutProbe::windowCloseButton (int windowWidth)
{
    // A frame without an audio host has no editor and is never shown; its buttons sit where the
    // application's window puts them for this width.
    cmn::StndlPluginFrameWnd frame (nullptr);
    // The buttons are laid out in response to this resize, so it has to precede the lookup of the
    // close button.
    frame.setSize (windowWidth, 600);
    auto* close = frame.getCloseButton();
    const auto bounds = close != nullptr ? frame.getLocalArea (close, close->getLocalBounds()) : juce::Rectangle<int>();
    frame.removeFromDesktop();
    return bounds;
}

juce::Rectangle<int> EditorLayoutProbe::newVersionDialogButton (const juce::String& buttonText)
{
    cmn::PluginLatestVersionUserDialog dialog ({ productName, "https://h/x", "notes" }, [] (juce::MemoryBlock&) { return false; });
    // Looks at direct children only. The bounds returned are relative to the dialog, not to the
    // editor.
    for (auto* child : dialog.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == buttonText)
            return button->getBounds();
    return {};
}

EditorLayoutProbe::ValueBubble EditorLayoutProbe::valueBubbleOf (cmn::ParamRotaryKnob& knob)
{
    // The bubble the knob opens, placed by its own code in this editor (never shown).
    auto& editor = *impl->editor;
    cmn::ParamRotaryKnob::PopupDisplayComponent bubble (knob, cmn::ParamRotaryKnob::PopupDisplayComponent::Host::component,
                                                        knob.popupAbove);
    // Added without being made visible. The bubble needs the editor as its parent before
    // updateFromKnob() can place it there.
    editor.addChildComponent (bubble);
    bubble.updateFromKnob();
    // The bubble is a direct child of the editor, so its bounds are already in editor coordinates;
    // the label lies inside the bubble and has to be converted.
    const ValueBubble places { bubble.getBounds(), editor.getLocalArea (&bubble, bubble.valueLabel.getBounds()) };
    // The bubble is a local object, so it leaves the editor before it goes out of scope.
    editor.removeChildComponent (&bubble);
    return places;
}

// Looks the preset up without loading it. The step is added to the current preset's item id: from
// id 5, a step of -1 looks for id 4. An empty string means that there is no manager, the current
// preset is unknown, or no preset has the resulting id.
juce::String EditorLayoutProbe::presetUidAfterStep (int step)
{
    auto* manager = impl->editor->getPresetManager();
    cmn::PluginPresetManager::PresetInfo current, target;
    if (manager == nullptr || ! manager->findPresetByUid (impl->processor->currentPresetUid, current))
        return {};
    if (! manager->findPresetByItemId (current.itemId + step, target))
        return {};
    return target.uid;
}

//==============================================================================
/** The X server's test extension on a connection of its own. */
struct AppDriver::Input
{
    // A null name selects the server given by the DISPLAY variable. If the connection fails,
    // display stays null, the input methods do nothing and screenSize() gives 0 by 0.
    Input() : display (XOpenDisplay (nullptr)) {}
    ~Input()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void moveTo (juce::Point<int> p)
    {
        if (display == nullptr)
            return;
        // Screen number -1 means the screen the pointer is on. XSync then sends the request and
        // waits until the server has handled it, so the pauses between events start from a known
        // point.
        XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
        XSync (display, False);
    }

    /** A click is a drag that does not move. */
    void click (juce::Point<int> p) { drag (p, p, 0); }

    void drag (juce::Point<int> from, juce::Point<int> to, int steps)
    {
        if (display == nullptr)
            return;
        moveTo (from);
        // The application sees the pointer arrive before the press, as with a real mouse.
        juce::Thread::sleep (60);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XSync (display, False);
        juce::Thread::sleep (40);
        // In steps, as a hand moves: the framework sees every position on the way.
        for (int i = 1; i <= steps; ++i)
        {
            // Multiplying before dividing makes the last step land exactly on the target despite
            // integer rounding. Going from x 10 to 20 in 4 steps visits 12, 15, 17 and 20. With 0
            // steps the loop is skipped, which is how a click is made.
            moveTo (from + (to - from) * i / steps);
            juce::Thread::sleep (15);
        }
        juce::Thread::sleep (40);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XSync (display, False);
    }

    void key (const juce::String& keysymName, bool withControl)
    {
        if (display == nullptr)
            return;
        const auto code = XKeysymToKeycode (display, XStringToKeysym (keysymName.toRawUTF8()));
        const auto control = XKeysymToKeycode (display, XStringToKeysym ("Control_L"));
        // An unknown key name, or a key missing from the keyboard map, ends here before anything
        // is pressed, so Control is not left held down.
        if (code == 0)
            return;
        // Control goes down before the key and comes up after it, so it is held for the whole key
        // press.
        if (withControl)
            XTestFakeKeyEvent (display, control, True, CurrentTime);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XSync (display, False);
        juce::Thread::sleep (40);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        if (withControl)
            XTestFakeKeyEvent (display, control, False, CurrentTime);
        XSync (display, False);
    }

    juce::Point<int> screenSize() const
    {
        if (display == nullptr)
            return {};
        return { DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)) };
    }

    Display* display = nullptr;
};

AppDriver::AppDriver()
    : home (testutil::makeTempFolder ("brimtor-e2e-home")),
      input (std::make_unique<Input>())
{
}

AppDriver::~AppDriver()
{
    // The process has to be gone before the folder is deleted, as it could otherwise still write
    // there. Setting the variable to any value, even an empty one, keeps the folder.
    app.reset(); // kills a process still running
    if (std::getenv ("BRIMTOR_KEEP_TEST_HOME") == nullptr)
        home.deleteRecursively();
}

//==============================================================================
juce::File AppDriver::globalSettingsFile() const
{
    // The same file under this home as under the test process's own.
    const auto ownHome = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    // If the test's HOME is /home/u and its settings file is /home/u/a/b, the result is a/b under
    // the temporary home.
    return home.getChildFile (cmn::SettingsFile::getDefaultLocation().getRelativePathFrom (ownHome));
}

void AppDriver::editGlobalSettings (const std::function<void (juce::ValueTree&)>& edit)
{
    auto tree = readGlobalSettings();
    // With no readable file yet, editing starts from the test process's own settings. The copy
    // keeps the edit from changing that shared tree.
    if (! tree.isValid())
        tree = cmn::SettingsFile::getInstance()->tree.createCopy();
    edit (tree);

    const auto file = globalSettingsFile();
    // A fresh home does not have this folder yet, and the write would fail without it.
    file.getParentDirectory().createDirectory();
    // Written without a byte-order mark and with CRLF line ends.
    if (auto xml = tree.createXml())
        file.replaceWithText (xml->toString(), false, false, "\r\n");
}

juce::ValueTree AppDriver::readGlobalSettings() const
{
    // A missing file or malformed XML both come back as an invalid tree, which callers check with
    // isValid().
    if (auto xml = juce::parseXML (globalSettingsFile()))
        return juce::ValueTree::fromXml (*xml);
    return {};
}

std::unique_ptr<juce::PropertiesFile> AppDriver::openUserSettings() const
{
    const auto file = home.getChildFile ("Velunor").getChildFile (juce::String (productName) + ".settings");
    // A PropertiesFile reads its file when constructed, so each call shows what is on disk at that
    // moment. Call again to see values the application saves later.
    return std::make_unique<juce::PropertiesFile> (file, cmn::StndlPluginApp::makeStorageOptions (productName));
}

juce::String AppDriver::savedFilterState() const
{
    return openUserSettings()->getValue ("filterState");
}

std::unique_ptr<cmn::PluginProcessor> AppDriver::savedProcessor() const
{
    const auto state = savedFilterState();
    // Null here means nothing has been saved, which keeps that case apart from a processor holding
    // default values.
    if (state.isEmpty())
        return {};
    auto processor = makeProductProcessor();
    if (processor != nullptr)
        restoreState (*processor, state);
    return processor;
}

//==============================================================================
bool AppDriver::start (const juce::String& label)
{
    // The instance lock lives in HOME, so another test run's application never stands in the way.
    app = std::make_unique<testutil::AppProcess> (BRIMTOR_APP_EXECUTABLE, home, label + juce::String (++runs));

    if (auto shown = testutil::waitForOneShownWindow (productName, 60000)) // over 10 s on a loaded machine
    {
        // Every conversion from editor to screen coordinates uses this record, so it is set before
        // waiting for the picture.
        window = *shown;
        return waitUntilPainted();
    }
    return false;
}

bool AppDriver::waitUntilPainted (int timeoutMs)
{
    // The window reads black (or stale) until the editor's first frames are on the screen: it
    // is ready once it shows a picture with some variety that stays put for a moment.
    auto hasVariety = [] (const juce::Image& image)
    {
        // Samples every seventh pixel in both directions, which is enough to tell a drawn editor
        // from a blank window and far cheaper than reading them all.
        std::set<juce::uint32> colours;
        for (int y = 0; y < image.getHeight(); y += 7)
            for (int x = 0; x < image.getWidth(); x += 7)
                colours.insert (image.getPixelAt (x, y).getARGB());
        return colours.size() >= 16;
    };

    // A pointer resting on the window could highlight a control and alter the picture. The area
    // below starts at zero because capture() adds the window's position again.
    moveAway();
    return waitForSteadyPicture (window.bounds.withZeroOrigin(), hasVariety, timeoutMs);
}

testutil::AppProcess& AppDriver::process()
{
    jassert (app != nullptr);
    return *app;
}

std::optional<int> AppDriver::terminateAndWait (int timeoutMs)
{
    // No value is returned when nothing was started. The process object is kept after the exit, so
    // its error output can still be read.
    if (app == nullptr)
        return std::nullopt;
    app->terminate();
    return app->waitForExit (timeoutMs);
}

std::optional<int> AppDriver::waitForExit (int timeoutMs)
{
    return app != nullptr ? app->waitForExit (timeoutMs) : std::nullopt;
}

juce::StringArray AppDriver::stderrLines() const
{
    return app != nullptr ? app->stderrLines() : juce::StringArray();
}

bool AppDriver::stderrHoldsOnly (const juce::StringArray& alsoAllowed) const
{
    // Lines about a missing audio device are counted apart and may occur once, even if alsoAllowed
    // lists them. Other lines must equal an allowed entry in full; no output at all passes.
    int noDeviceLines = 0;
    for (const auto& line : stderrLines())
    {
        if (line.startsWith ("No audio device could be opened"))
            ++noDeviceLines;
        else if (! alsoAllowed.contains (line))
            return false;
    }
    return noDeviceLines <= 1;
}

std::vector<testutil::TopLevelWindow> AppDriver::windowsNamed (const juce::String& title)
{
    return testutil::topLevelWindowsNamed (title);
}

//==============================================================================
juce::Point<int> AppDriver::toScreen (juce::Point<int> editorPoint) const
{
    // No system title bar and no border: the editor fills the window from its top-left corner.
    return window.bounds.getPosition() + editorPoint;
}

void AppDriver::click (juce::Point<int> editorPoint) { input->click (toScreen (editorPoint)); }
void AppDriver::click (juce::Rectangle<int> editorArea) { click (editorArea.getCentre()); }
void AppDriver::drag (juce::Point<int> fromEditorPoint, juce::Point<int> toEditorPoint, int steps)
{
    // At least one step is forced, as with none the button would be released at the starting
    // point.
    input->drag (toScreen (fromEditorPoint), toScreen (toEditorPoint), juce::jmax (1, steps));
}
void AppDriver::clickOnScreen (juce::Point<int> screenPoint) { input->click (screenPoint); }
void AppDriver::moveTo (juce::Point<int> editorPoint) { input->moveTo (toScreen (editorPoint)); }

void AppDriver::moveAway()
{
    const auto size = input->screenSize();
    // Two pixels in from the bottom right corner, so 1918, 1078 on a 1920 by 1080 screen. The
    // lower limit of 0 covers an unknown screen size.
    input->moveTo ({ juce::jmax (0, size.x - 2), juce::jmax (0, size.y - 2) });
}

void AppDriver::pressKey (const juce::String& keysymName, bool withControl)
{
    input->key (keysymName, withControl);
}

//==============================================================================
juce::Image AppDriver::capture (juce::Rectangle<int> editorArea) const
{
    return testutil::captureScreenArea (editorArea + window.bounds.getPosition());
}

juce::Image AppDriver::captureWindow() const
{
    return testutil::captureScreenArea (window.bounds);
}

bool AppDriver::waitForPicture (juce::Rectangle<int> editorArea, const std::function<bool (const juce::Image&)>& test,
                                int timeoutMs, juce::Image* last) const
{
    // The deadline is checked after each attempt, so even a timeout of 0 gets one capture and one
    // test.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        auto picture = capture (editorArea);
        const bool accepted = picture.isValid() && test (picture);
        // Handed over on every round, so after a failure the caller holds the last picture that
        // was refused. It can be invalid if the capture failed.
        if (last != nullptr)
            *last = picture;
        if (accepted)
            return true;
        if (juce::Time::getMillisecondCounter() >= end)
        {
            // Kept for a look when the home folder is kept.
            if (std::getenv ("BRIMTOR_KEEP_TEST_HOME") != nullptr && picture.isValid())
            {
                // An unused name is chosen each time, so pictures from earlier failures in the
                // same home are not overwritten.
                const auto file = home.getNonexistentChildFile ("refused", ".png");
                if (auto stream = file.createOutputStream())
                {
                    juce::PNGImageFormat png;
                    png.writeImageToStream (picture, *stream);
                }
                const auto whole = captureWindow();
                if (auto stream = home.getNonexistentChildFile ("refused-window", ".png").createOutputStream())
                {
                    juce::PNGImageFormat png;
                    png.writeImageToStream (whole, *stream);
                }
            }
            return false;
        }
        juce::Thread::sleep (100);
    }
}

bool AppDriver::waitForSteadyPicture (juce::Rectangle<int> editorArea, const std::function<bool (const juce::Image&)>& test,
                                      int timeoutMs) const
{
    juce::Image previous;
    return waitForPicture (editorArea, [&] (const juce::Image& now)
    {
        // Steady means that two captures in a row, about 100 ms apart, look the same. The first
        // capture has nothing to compare with and is never accepted, so the timeout must leave
        // room for a second one.
        const bool steady = previous.isValid() && looksSame (previous, now);
        // Updated on every round, so each picture is compared with the one just before it and not
        // with the first. The caller's test runs only on steady pictures.
        previous = now;
        return steady && test (now);
    }, timeoutMs);
}

bool AppDriver::waitForEditorSize (juce::Point<int> size, int timeoutMs)
{
    return testutil::runMessageLoopUntil ([&] {
        const auto windows = windowsNamed (productName);
        // Exactly one window must carry the name, and both sides must match to the pixel. Until
        // then the recorded window is left alone; on success its new bounds apply to later clicks
        // and captures.
        if (windows.size() != 1 || windows.front().bounds.getWidth() != size.x || windows.front().bounds.getHeight() != size.y)
            return false;
        window = windows.front();
        return true;
    }, timeoutMs);
}

std::optional<testutil::TopLevelWindow> AppDriver::waitForWindow (const juce::String& title, bool shown, int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto windows = testutil::topLevelWindowsNamed (title);
        std::optional<testutil::TopLevelWindow> viewable;
        // A window that exists but is not viewable counts as hidden. If several are viewable, the
        // last in the list is returned.
        for (const auto& w : windows)
            if (testutil::isViewable (w.id))
                viewable = w;

        if (shown && viewable.has_value())
            return viewable;
        // When waiting for a window to go away, success is a default-constructed entry, so callers
        // should test only whether there is a value. No value means that the time ran out.
        if (! shown && ! viewable.has_value())
            return testutil::TopLevelWindow {};
        if (juce::Time::getMillisecondCounter() >= end)
            return std::nullopt;
        juce::Thread::sleep (100);
    }
}

//==============================================================================
int countDifferentPixels (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Pictures that cannot be compared give the pixel count of the larger one, and at least 1: 10
    // by 10 against 20 by 10 gives 200.
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return juce::jmax (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight(), 1);

    // Both pictures have the same bounds from here on, so one x and y pair is valid in each.
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = da.getPixelColour (x, y), q = db.getPixelColour (x, y);
            // One colour channel beyond the tolerance is enough to count the pixel, and alpha is
            // ignored. With a tolerance of 8, red 100 against 108 still matches, while 109 does
            // not.
            if (std::abs (p.getRed() - q.getRed()) > tolerance || std::abs (p.getGreen() - q.getGreen()) > tolerance
                || std::abs (p.getBlue() - q.getBlue()) > tolerance)
                ++count;
        }
    return count;
}

bool looksSame (const juce::Image& a, const juce::Image& b)
{
    // Two stray pixels are forgiven, so a tiny flicker does not keep a picture from counting as
    // steady.
    return countDifferentPixels (a, b) <= 2;
}

bool looksDifferent (const juce::Image& a, const juce::Image& b, int minPixels)
{
    // Not the plain opposite of looksSame(): with minPixels at 50, a difference of 10 pixels is
    // neither the same nor different.
    return countDifferentPixels (a, b) >= minPixels;
}

double meanBrightness (const juce::Image& picture)
{
    double sum = 0.0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            sum += picture.getPixelAt (x, y).getBrightness();
    // Each pixel adds between 0 and 1, so a picture half black and half white gives 0.5. The lower
    // limit of 1 avoids dividing by zero, and an empty picture gives 0.
    return sum / juce::jmax (1, picture.getWidth() * picture.getHeight());
}
} // namespace e2e
