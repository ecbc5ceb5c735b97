/*
 * Builds the top row of buttons and the preset box, and turns clicks into calls on the processor,
 * the preset manager and the side panel. Button states flow the other way: the undo manager and
 * the preset box send change messages, and the callback then reads everything afresh from the
 * processor and the preset manager. Undo and redo are posted to the message loop rather than run
 * inside the click. Mouse presses on the bar itself can start a window drag, tracked by one flag
 * and a start point from press to release.
 */
#include "editor/PluginToolbar.h"

#include "app/services/AppAdapter.h"
#include "app/shell/NativeWindowSetting.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "editor/PluginEditor.h"
#include "editor/PluginPanels.h"
#include "editor/PluginSidePanel.h"
#include "presets/PluginPresetCombo.h"
#include "presets/PluginPresetManager.h"
#include "processor/PluginProcessor.h"

#include <cstdio>

namespace cmn
{
namespace
{
constexpr const char* stateTooltip = "Switch between two plug-in states";
constexpr const char* syncTooltip = "Sync settings between two plug-in states";

bool runsStandalone()
{
    return IAppAdapter::getInstance()->wrapperType.load() == IAppAdapter::wrapperTypeStandalone;
}

/** Writes a line to standard error at once, then runs the undo step on the editor's processor,
    one message-loop turn later and only while the editor lives. */
void postUndoStep (PluginEditor& editor, bool redo)
{
    juce::WeakReference<PluginEditor> weak (&editor);
    juce::MessageManager::callAsync ([weak, redo]
    {
        // Both the log line and the step happen in this posted call, so if the editor closes after
        // the click, neither takes place.
        if (weak == nullptr)
            return;
        std::fputs (redo ? "Redo started\n" : "Undo started\n", stderr);
        std::fflush (stderr);
        auto& undoManager = weak->getProcessor().getUndoManager();
        if (redo)
            undoManager.redo();
        else
            undoManager.undo();
    });
}
} // namespace

PluginToolbar::PluginToolbar (PluginEditor& owner) : editor (owner)
{
    setOpaque (true);

    // The caller must keep the returned pointer, because adding a child component does not pass on
    // its ownership. The command captures the toolbar and is destroyed with the button.
    auto makeButton = [this] (const char* glyph, float scale, const juce::String& tooltip, std::function<void()> command)
    {
        auto button = std::make_unique<MainToolbarButton> (glyph);
        button->textScale = scale;
        button->setTooltip (tooltip);
        button->onClick = std::move (command);
        addAndMakeVisible (*button);
        return button;
    };

    mainMenuButton = makeButton ("!", 1.5f, "Main menu", [this] { openMainMenu(); });
    undoButton = makeButton ("6", 1.5f, {}, [this] { undo(); });
    undoButton->undoTooltip = true;
    redoButton = makeButton ("7", 1.5f, {}, [this] { redo(); });
    redoButton->redoTooltip = true;
    stateAButton = makeButton ("R", 1.5f, stateTooltip, [this] { selectState (false); });
    stateBButton = makeButton ("T", 1.5f, stateTooltip, [this] { selectState (true); });
    // Both sync buttons run the same command. They share one place in the row, and the active slot
    // decides which is visible.
    syncAButton = makeButton ("S", 2.0f, syncTooltip, [this] { sync(); });
    syncBButton = makeButton ("U", 2.0f, syncTooltip, [this] { sync(); });

    presetCombo = std::make_unique<PluginPresetCombo> (&editor);
    addAndMakeVisible (*presetCombo);
    presetCombo->addChangeListener (this);

    previousPresetButton = makeButton (";", 1.5f, "Previous preset", [this] { selectPreviousPreset(); });
    nextPresetButton = makeButton ("<", 1.5f, "Next preset", [this] { selectNextPreset(); });

    const auto white = juce::Colours::white;
    inputMutedButton = makeDrawableButton (64019, white, white, white, white, white);
    inputMutedButton->setTooltip ("Audio input is muted to avoid feedback loop...");
    inputMutedButton->onClick = [] { juce::MessageManager::callAsync ([] {}); };
    addChildComponent (*inputMutedButton);
    inputMutedLook = std::make_unique<InputMutedButtonLF>();
    // A component only refers to its look and does not own it, so the look has to outlive this
    // setting; the destructor clears it first.
    inputMutedButton->setLookAndFeel (inputMutedLook.get());

    editor.getProcessor().getUndoManager().addChangeListener (this);
    // Change messages are delivered asynchronously, so the first refresh of the buttons comes
    // through changeListenerCallback() after the constructor has returned.
    presetCombo->sendChangeMessage();
}

PluginToolbar::~PluginToolbar()
{
    // The undo manager is not owned here and would keep a dangling listener if the toolbar did not
    // unregister.
    editor.getProcessor().getUndoManager().removeChangeListener (this);
    presetCombo->removeChangeListener (this);
    // The button lets go of its look before either is destroyed.
    inputMutedButton->setLookAndFeel (nullptr);

    inputMutedButton.reset();
    inputMutedLook.reset();
    nextPresetButton.reset();
    previousPresetButton.reset();
    presetCombo.reset();
}

//==============================================================================
void PluginToolbar::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (PluginEditor::toolbarBackgroundColourId));
    g.setColour (findColour (PluginEditor::outlineColourId));
    g.fillRect (0, h - 1, w, juce::jmin (h, 1));
}

void PluginToolbar::resized()
{
    const int W = getWidth(), H = getHeight();
    // Button width b and gap q always add up to 46, whatever the height: H = 36 gives 41 and 5.
    // The group width below relies on this.
    const int b = H + 5, q = 41 - H;

    int x = 0;
    if (mainMenuButton != nullptr)
    {
        const int mw = juce::jmin (W, b);
        mainMenuButton->setBounds (0, 0, mw, H);
        x = mw + juce::jmin (W - mw, q);
    }

    // The two sync buttons count as one, since they lie on top of each other. With all buttons
    // present count is 5 and G is 230.
    int count = 0;
    for (auto* button : { undoButton.get(), redoButton.get(), stateAButton.get(), stateBButton.get() })
        if (button != nullptr)
            ++count;
    if (syncAButton != nullptr || syncBButton != nullptr)
        ++count;
    const int G = 46 * count;

    // o is the left edge of the preset area: centred, or further right if the button group needs
    // the room. With W = 1000, H = 36 and G = 230 the choice is between 270 and 350, so o = 350.
    // The group is then centred between the menu's end x = 46 and o, which gives t = 46 + 74 / 2 =
    // 83.
    int o = juce::jmax ((W - presetAreaWidth) / 2, W / 2 - G + 80);
    int t = x + (o - G - x) / 2;
    // r is what remains of the group's width. Each button takes its share, so in the example they
    // start at 83, 129, 175 and 221, and the sync pair at 267.
    int r = G;

    for (auto* button : { undoButton.get(), redoButton.get(), stateAButton.get(), stateBButton.get() })
    {
        if (button == nullptr)
            continue;
        const int bw = juce::jmin (r, b);
        button->setBounds (t, 0, bw, H);
        const int advance = bw + juce::jmin (r - bw, q);
        t += advance;
        r -= advance;
    }

    if (syncAButton != nullptr && syncBButton != nullptr)
    {
        const int bw = juce::jmin (r, b);
        syncAButton->setBounds (t, 0, bw, H);
        syncBButton->setBounds (t, 0, bw, H);
        const bool b_ = isActiveSlotB();
        syncAButton->setVisible (! b_);
        syncBButton->setVisible (b_);
    }

    if (presetCombo != nullptr)
    {
        // The arrows take a square from each end and the box gets the rest. With o = 350 and H =
        // 36, "previous" is at 350, "next" at 774, and the box runs from 386 for 388 pixels.
        int a = presetAreaWidth;
        const int pw = juce::jmin (H, presetAreaWidth);
        previousPresetButton->setBounds (o, 0, pw, H);
        o += pw;
        a -= pw;
        const int nw = juce::jmin (a, H);
        nextPresetButton->setBounds (o + a - nw, 0, nw, H);
        a -= nw;
        presetCombo->setBounds (o, 2, juce::jmax (a, 0), juce::jmax (H - 4, 0));
    }
}

//==============================================================================
bool PluginToolbar::isActiveSlotB() const
{
    return editor.getProcessor().bState;
}

void PluginToolbar::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &editor.getProcessor().getUndoManager() || source == presetCombo.get())
        refreshButtonStates();
}

// selectState() and sync() do not call this themselves; the buttons follow once the undo manager
// or the preset box reports a change.
void PluginToolbar::refreshButtonStates()
{
    auto& processor = editor.getProcessor();
    auto& undoManager = processor.getUndoManager();
    undoButton->setEnabled (undoManager.canUndo());
    redoButton->setEnabled (undoManager.canRedo());

    bool previousEnabled = false, nextEnabled = false;
    if (auto* manager = editor.getPresetManager())
    {
        PluginPresetManager::PresetInfo info;
        // Item ids are treated as running from 1 to numPresets. With five presets, id 1 enables
        // only "next" and id 5 only "previous". If the current preset is not found, or there is no
        // manager, both stay disabled.
        if (manager->findPresetByUid (processor.currentPresetUid, info))
        {
            previousEnabled = info.itemId >= 2;
            nextEnabled = info.itemId < manager->numPresets;
        }
    }
    previousPresetButton->setEnabled (previousEnabled);
    nextPresetButton->setEnabled (nextEnabled);

    const bool b = isActiveSlotB();
    // Without notification, because a notifying change would count as a click and run
    // selectState() again.
    stateAButton->setToggleState (! b, juce::dontSendNotification);
    stateBButton->setToggleState (b, juce::dontSendNotification);
    syncAButton->setVisible (! b);
    syncBButton->setVisible (b);
}

//==============================================================================
void PluginToolbar::openMainMenu()
{
    if (auto* panel = editor.getSidePanel())
        panel->showOrHide (true);
}

void PluginToolbar::undo() { postUndoStep (editor, false); }
void PluginToolbar::redo() { postUndoStep (editor, true); }

void PluginToolbar::selectState (bool stateB)
{
    auto& button = stateB ? *stateBButton : *stateAButton;
    // The toggle state mirrors the active slot as of the last refresh, so a click on the slot
    // already in use does nothing.
    if (button.getToggleState())
        return;

    editor.getProcessor().selectABState (stateB ? 1 : 0);
}

// No slot is passed on, so it makes no difference which of the two buttons was clicked.
void PluginToolbar::sync()
{
    editor.getProcessor().syncABStates();
}

void PluginToolbar::selectPreviousPreset()
{
    auto* manager = editor.getPresetManager();
    PluginPresetManager::PresetInfo info;
    // The limits are checked again here, since this can be called without the button. At the first
    // preset it stops and does not wrap round to the last.
    if (manager != nullptr && manager->findPresetByUid (editor.getProcessor().currentPresetUid, info) && info.itemId >= 2)
        manager->selectPreset (info.itemId - 1);
}

void PluginToolbar::selectNextPreset()
{
    auto* manager = editor.getPresetManager();
    PluginPresetManager::PresetInfo info;
    // The last preset is the end; there is no wrap to the first.
    if (manager != nullptr && manager->findPresetByUid (editor.getProcessor().currentPresetUid, info)
        && info.itemId < manager->numPresets)
        manager->selectPreset (info.itemId + 1);
}

//==============================================================================
void PluginToolbar::mouseDown (const juce::MouseEvent& e)
{
    if (! runsStandalone() || ! e.mods.isLeftButtonDown())
        return;

    auto* window = findParentComponentOfClass<StndlPluginFrameWnd>();
    if (window == nullptr)
        return;

    // Cleared before the title bar check, so that a press which must not drag leaves no old flag
    // behind.
    dragging = false;
    if (isNativeWindowEnabled())
        return;

    // The start point is kept in the window's coordinates, the same ones mouseDrag() uses for the
    // current event.
    windowDragStart = e.getEventRelativeTo (window).getMouseDownPosition();
    dragging = true;
}

void PluginToolbar::mouseDrag (const juce::MouseEvent& e)
{
    if (! runsStandalone() || ! dragging)
        return;

    auto* window = findParentComponentOfClass<StndlPluginFrameWnd>();
    // The setting is read again on each move, so turning on the native window during a drag stops
    // the movement.
    if (window == nullptr || isNativeWindowEnabled())
        return;

    dragNativeWindow (windowDragStart, window, e.getEventRelativeTo (window));
}

void PluginToolbar::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

//==============================================================================
void PluginToolbar::InputMutedButtonLF::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button,
                                                            bool highlighted, bool down)
{
    // Pressed is tested before highlighted, because a pressed button usually has the pointer over
    // it as well.
    auto colour = juce::Colours::red;
    if (down)
        colour = colour.darker (0.4f);
    else if (highlighted)
        colour = colour.brighter (0.4f);

    const auto bounds = button.getLocalBounds().toFloat();
    g.setColour (colour);
    // The corner radius is an eighth of the shorter side: 3 for a button of 40 x 24.
    g.fillRoundedRectangle (bounds, juce::jmin (bounds.getWidth() / 8.0f, bounds.getHeight() / 8.0f));
}
} // namespace cmn
