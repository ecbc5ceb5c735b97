#pragma once

#include "app/services/SettingsFile.h"
#include "controls/DialogHost.h"
#include "render/RenderManagerOwner.h"
#include "app/version/PluginLatestVersionChecker.h"
#include "look/EditorLook.h"
#include "processor/PresetManagerOwner.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace cmn
{
class PluginProcessor;
class PluginPresetManager;
class PluginSidePanel;
class PluginRightPanel;
class PluginToolbar;
class PluginStatusBar;
class PluginControlPanel;
class UpdateCheckCommand;
class TooltipsOnDemand;

/** Marks a floating window of the editor: initialiseEditor hides every one among the editor's
    children and its top-level component's children before it rebuilds the panels. */
class IFloatingWindow
{
public:
    virtual ~IFloatingWindow() = default;
};

/** The content of the main window: the editor of a PluginProcessor and the base of the rack
    editor. It owns every piece of the window that is not a sound unit: tooltip window, main-menu
    side panel, toolbar, status bar, right panel, preset manager, resizer and constrainer, and
    the two panels of the current view (a main panel and, above it, a control panel shown through
    a uniform scale, the view scale). Subclasses supply the panels through the factory hooks.

    The control panel keeps its design size; the bars keep their pixel size, so every size rule
    is "bars + scaled control panel" (EditorLayout.cpp). [message thread] */
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::ListBoxModel,
                     public juce::FileDragAndDropTarget,
                     public PluginLatestVersionChecker::Listener,
                     public SettingsFile::Listener,
                     public PresetManagerOwner,
                     public FullClientDialogHost,
                     public RenderManagerOwner
{
public:
    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    class EditorBoundsConstrainer;
    class MainMenuHeader;
    class MainMenuContent;

    /** One row of the main menu. */
    struct MainMenuEntry
    {
        juce::String text;
        std::function<void()> action;
        /** While this answers true the row reads busyText, dimmed, and a click on it does
            nothing (a command whose work is still running). Empty = never busy. */
        std::function<bool()> isBusy = {};
        juce::String busyText = {};

        bool busy() const { return isBusy && isBusy(); }
        juce::String shownText() const { return busy() ? busyText : text; }
    };

    /** Builds the view's panels through the compact-view factories and lays the editor out;
        called by the editor factory once sized, and again on every view change. */
    void initialiseEditor();

    //==============================================================================
    // Hooks for subclasses
    virtual int getLogoImageId();
    /** Size of a new editor when the processor stores none. */
    virtual juce::Point<int> getDefaultEditorSize();
    virtual std::unique_ptr<juce::Component> createMainPanel();
    virtual std::unique_ptr<juce::Component> createCompactViewMainPanel();
    virtual std::unique_ptr<PluginControlPanel> createCompactViewCtrlPanel();
    virtual std::vector<MainMenuEntry>& getMainMenuEntries() { return mainMenuEntries; }
    virtual void layoutMainPanel (const juce::Rectangle<int>& area);
    /** Where a dragged control panel would go (its centre on screen); the panels stay where the
        layout puts them, so this does nothing. */
    virtual void moveCtrlPanel (juce::Point<int>) {}

    //==============================================================================
    // Layout and view scale (EditorLayout.cpp)
    void resized() override;
    void parentSizeChanged() override;
    /** Fixes the size limits, aspect ratio and size around the control panel and makes the
        resizer; nothing without a control panel. */
    void updateCompactSize() override;
    void setCompactViewScale (float scale);
    void setCompactViewScaleAsync (float scale);
    /** Total height of the visible bars plus the control panel's header strip. */
    int getBarsHeight() const;

    //==============================================================================
    // Main-menu actions (MainMenuCommands.cpp)
    void showSettingsDialog();
    /** "Check for latest update...": the connectivity probe, then the check (UpdateCheckCommand). */
    void checkForLatestUpdate();
    void showAboutPanel();
    void quitApplication();

    //==============================================================================
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void broughtToFront() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    /** The row painter with the hover flag the menu's own rows keep. */
    void paintMainMenuRow (int row, juce::Graphics& g, int width, int height, bool selected, bool hovered);
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;
    juce::MouseCursor getMouseCursorForRow (int row) override;
    /** Repaints the main menu's rows (a row's busy state changed). */
    void refreshMainMenu();

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void settingChanged (const juce::Identifier& name, const juce::var& value) override;

    PluginPresetManager* getPresetManager() noexcept override { return presetManager.get(); }
    void rescanOwnedPresets() override;

    // FullClientDialogHost: what a full-window dialog needs of the editor it covers.
    bool isDialogShowing() const noexcept override { return dialogShowing; }
    void setDialogShowing (bool shouldBeShowing) noexcept override { dialogShowing = shouldBeShowing; }
    double getDialogAspectRatio() const noexcept override;

    /** The GPU renderer of the level faders' meter bars; attached while the editor shows. */
    RenderManager* getRenderManager() override { return renderManager.get(); }

    /** applyTheme with this editor's look (name in/out). */
    bool applyTheme (juce::String& themeName, bool force);

    //==============================================================================
    PluginProcessor& getProcessor() const noexcept { return pluginProcessor; }
    PluginToolbar* getToolbar() const noexcept { return toolbar.get(); }
    PluginStatusBar* getStatusBar() const noexcept { return statusBar.get(); }
    TooltipsOnDemand* getTooltips() const noexcept { return tooltips.get(); }
    PluginSidePanel* getSidePanel() const noexcept { return sidePanel.get(); }
    PluginRightPanel* getRightPanel() const noexcept { return rightPanel.get(); }
    juce::Component* getMainPanel() const noexcept { return mainPanel.get(); }
    PluginControlPanel* getCtrlPanel() const noexcept { return ctrlPanel.get(); }
    juce::ComponentBoundsConstrainer& getEditorConstrainer() noexcept;
    juce::Component* getResizer() const noexcept;
    VnLook& getLook() const noexcept { return editorLook.getLook(); }
    const juce::Font& getMenuFont() const noexcept { return menuFont; }
    bool isInitialised() const noexcept { return initialised; }

    /** Theme colour ids the editor side paints with. */
    enum ThemeColourIds
    {
        toolbarBackgroundColourId = 0,
        toolbarTextColourId = 1,
        toolbarActiveTextColourId = 2,
        toolbarHoverColourId = 4,
        outlineColourId = 5,
        dialogBackgroundColourId = 23,
        panelBackgroundColourId = 30
    };

    static constexpr int toolbarHeight = 32;
    static constexpr int statusBarHeight = 32;
    static constexpr int sideMenuWidth = 250;

    //==============================================================================
    /** Set while the layout changes the editor's own bounds; resized() then does nothing. */
    bool layoutInProgress = false;
    bool compactSizeUpdateInProgress = false;
    /** Set by a full-window dialog that enlarged the editor; the layout keeps the size. */
    bool dialogShowing = false;

    /** Optional painter of the control panel's background (true = painted). */
    std::function<bool (juce::Graphics&, const juce::Rectangle<int>&)> paintCtrlPanelBackground;

    /** The latest-version check's result: the new-version window, or a message over the editor. */
    void showVersionCheckResult (PluginLatestVersionChecker& checker) override;
    /** Made once by initialiseEditor for the adapter's version document address. */
    PluginLatestVersionChecker* getVersionChecker() const noexcept { return versionChecker.get(); }
    UpdateCheckCommand* getUpdateCheckCommand() const noexcept { return updateCheck.get(); }

    /** The compact-view size rule installed by updateCompactSize. */
    std::function<bool (juce::Rectangle<int>&, const juce::Rectangle<int>&, const juce::Rectangle<int>&, bool, bool, bool,
                        bool)>
        checkBoundsHook;

protected:
    PluginProcessor& pluginProcessor;

private:
    bool compactViewRule (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right);
    bool isStandalone() const;
    /** Makes the border resizer of the standalone editor, again when the editor's outermost
        parent (the window it resizes) has changed since it was made. */
    void updateBorderResizer();
    void adjustStandaloneWindowButtons();
    /** Tells the standalone window whether the main menu lies over its floating buttons. */
    void updateWindowButtonsCover();

    // First: the shared look is the framework default before any child exists, and the default
    // is reset before the share is dropped, after every child has gone.
    EditorLook editorLook;
    std::shared_ptr<SettingsFile> settings;
    // Before every component that registers with it; it goes after them.
    std::unique_ptr<RenderManager> renderManager;
    std::unique_ptr<EditorBoundsConstrainer> constrainer;
    std::unique_ptr<TooltipsOnDemand> tooltips;
    std::unique_ptr<PluginSidePanel> sidePanel;
    std::unique_ptr<PluginRightPanel> rightPanel;
    std::unique_ptr<PluginToolbar> toolbar;
    // After the toolbar: the manager lets go of the toolbar's combo box when it is deleted.
    std::unique_ptr<PluginPresetManager> presetManager;
    juce::Font menuFont;
    std::vector<MainMenuEntry> mainMenuEntries;
    bool initialised = false;
    bool listeningToSettings = false;
    std::unique_ptr<juce::Component> mainPanel;
    std::unique_ptr<PluginControlPanel> ctrlPanel;
    std::unique_ptr<PluginStatusBar> statusBar;
    std::unique_ptr<PluginLatestVersionChecker> versionChecker;
    std::unique_ptr<UpdateCheckCommand> updateCheck; // after the checker: it refers to it
    std::unique_ptr<juce::Component> cornerResizer, borderResizer;
    juce::Component::SafePointer<juce::Component> borderResizerTarget;

    /** Runs its action once, a while after it is started (a later start restarts the wait).
        A member of what it serves, so that it is cancelled with it and nothing is left waiting
        when the application ends. */
    class DelayedCall : public juce::Timer
    {
    public:
        explicit DelayedCall (std::function<void()> actionToRun) : action (std::move (actionToRun)) {}
        ~DelayedCall() override { stopTimer(); }
        void timerCallback() override
        {
            stopTimer();
            action();
        }

    private:
        std::function<void()> action;
    };

    // The embedded resources' pages released once more a while after the editor was built: what
    // the first paint and the amp pack's loader read goes too.
    static void releaseResourcePagesLate();
    DelayedCall lateResourceRelease { [] { releaseResourcePagesLate(); } };
    // The layout once the side panel has slid away.
    DelayedCall layoutAfterSidePanel { [this] { resized(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

/** The bounds constrainer of the editor: the compact-view rule when the editor has one
    installed, the framework's rule otherwise. */
class PluginEditor::EditorBoundsConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    explicit EditorBoundsConstrainer (PluginEditor& owner) : editor (owner) {}

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;

private:
    PluginEditor& editor;
};

/** Gives a new editor the processor's stored size (or its default size when none is stored),
    keeping its position, and runs initialiseEditor: the editor factory's steps after it made the
    editor. Returns the editor. */
PluginEditor* sizeAndInitialiseEditor (PluginEditor* editor);

/** Moves a top-level window's native peer so that dragStart (in window's coordinates, taken at
    mouse-down) stays under the pointer; the size stays. Nothing for a null window. */
void dragNativeWindow (const juce::Point<int>& dragStart, juce::Component* window, const juce::MouseEvent& e);

/** The view scale's "approximately equal": exact for infinities, else within 0.001 of the larger
    magnitude. */
bool isViewScaleEqual (float a, float b) noexcept;
} // namespace cmn
