#include "editor/PluginEditor.h"

#include "app/services/AppAdapter.h"
#include "app/services/EmbeddedResources.h"
#include "app/shell/StndlPluginFrameWnd.h"
#include "editor/CompactPanels.h"
#include "editor/MainMenu.h"
#include "editor/PluginPanels.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginStatusBar.h"
#include "editor/PluginToolbar.h"
#include "editor/TooltipsOnDemand.h"
#include "editor/UpdateCheckCommand.h"
#include "look/Themes.h"
#include "presets/PluginPresetManager.h"
#include "processor/PluginProcessor.h"
#include "render/RenderManager.h"


namespace cmn
{
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      pluginProcessor (p),
      editorLook (*this),
      settings (SettingsFile::getInstance())
{
    // BRIMTOR_GPU=on|off overrides the choice of drawing the meters on the GPU (README).
    renderManager = std::make_unique<RenderManager> (nullptr, RenderManager::gpuPolicyFromEnvironment());

    // The editor holds the keyboard focus itself, so that a click on a control that takes no
    // focus, or the end of a text field, leaves it here and never on the first button the
    // framework finds in its children, where Return would press that button unseen.
    setWantsKeyboardFocus (true);

    constrainer = std::make_unique<EditorBoundsConstrainer> (*this);
    constrainer->setMinimumSize (800, 600);
    setConstrainer (constrainer.get());

    auto adapter = IAppAdapter::getInstance();

    // The theme: "theme_name" checked (and saved when it named no theme), then applied, forced.
    editorLook.applyInitialTheme();

    tooltips = std::make_unique<TooltipsOnDemand> (*this, 700, &getLook());

    if (adapter->wrapperType.load() == IAppAdapter::wrapperTypeStandalone)
        mainMenuEntries.push_back ({ "Settings...", [this] { showSettingsDialog(); } });
    // While the probe or the check runs the row says so and takes no click: the result can take
    // as long as the request's time-out, and a click that seemed to do nothing invites more.
    mainMenuEntries.push_back ({ "Check for latest update...", [this] { checkForLatestUpdate(); },
                                 [this] { return updateCheck != nullptr && updateCheck->isRunning(); }, "Checking..." });
    mainMenuEntries.push_back ({ "About...", [this] { showAboutPanel(); } });
    if (juce::JUCEApplicationBase::createInstance != nullptr)
        mainMenuEntries.push_back ({ "Quit", [this] { quitApplication(); } });

    // Before the menu list: its row height follows the menu font.
    menuFont = getFontByWeight (2);
    menuFont.setHeight (juce::Font().getHeight() * 1.1f);

    sidePanel = std::make_unique<PluginSidePanel> ("Panel", sideMenuWidth, true);
    sidePanel->shadowWidth = 0;
    sidePanel->setDismissAreaEnabled (true);
    sidePanel->animated = true;
    auto header = std::make_unique<MainMenuHeader> (*this);
    header->setSize (sideMenuWidth, 64);
    sidePanel->setTitleBarComponent (header.release(), true);
    sidePanel->setContent (new MainMenuContent (*this), true);
    addAndMakeVisible (*sidePanel);

    juce::WeakReference<PluginEditor> weak (this);
    sidePanel->onMoved = [weak]
    {
        if (weak != nullptr)
        {
            weak->resized();
            weak->updateWindowButtonsCover();
        }
    };
    sidePanel->onShownOrHidden = [weak] (bool shown)
    {
        if (weak == nullptr)
            return;
        weak->updateWindowButtonsCover();

        if (shown)
        {
            weak->resized();
            if (auto* handler = weak->sidePanel->getAccessibilityHandler())
                if (! handler->hasFocus (false))
                    handler->grabFocus();
        }
        else
        {
            weak->layoutAfterSidePanel.startTimer (250);
        }
    };

    toolbar = std::make_unique<PluginToolbar> (*this);
    addAndMakeVisible (*toolbar);

    statusBar = std::make_unique<PluginStatusBar> (this);
    addAndMakeVisible (*statusBar);

    rightPanel = std::make_unique<PluginRightPanel> (this);
    addChildComponent (*rightPanel);

    presetManager = std::make_unique<PluginPresetManager> (pluginProcessor, &toolbar->getPresetCombo());

    settings->addListener (this);
    listeningToSettings = true;
}

PluginEditor::~PluginEditor()
{
    if (listeningToSettings)
    {
        const juce::ScopedLock lock (settings->listenerLock);
        settings->removeListener (this);
    }

    // No dialog outlives the editor.
    if (auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating())
        modal->cancelAllModalComponents();
    deleteDialogs (*this);

    pluginProcessor.storeParametersToTree (pluginProcessor.abStates[pluginProcessor.bState ? 1 : 0]);

    tooltips.reset();
    setLookAndFeel (nullptr);

    checkBoundsHook = nullptr;
    setConstrainer (nullptr);
    borderResizer.reset();
    cornerResizer.reset();
    // The command first: its end waits for a probe in flight; the checker's cancels its request.
    updateCheck.reset();
    versionChecker.reset();
    statusBar.reset();
    paintCtrlPanelBackground = nullptr;
    ctrlPanel.reset();
    mainPanel.reset();
    mainMenuEntries.clear();
    // The preset manager lets go of the toolbar's combo box in its destructor: it goes first.
    presetManager.reset();
    toolbar.reset();
    rightPanel.reset();
    sidePanel.reset();
    constrainer.reset();
    renderManager.reset();
}

//==============================================================================
void PluginEditor::initialiseEditor()
{
    initialised = false;

    auto hideFloatingWindows = [] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (dynamic_cast<IFloatingWindow*> (child) != nullptr)
                child->setVisible (false);
    };
    hideFloatingWindows (*this);
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        hideFloatingWindows (*top);

    mainPanel = createCompactViewMainPanel();
    if (mainPanel != nullptr)
    {
        if (auto* panel = dynamic_cast<PluginPanel*> (mainPanel.get()))
            panel->initialisePanel();
        addAndMakeVisible (*mainPanel);
    }

    ctrlPanel = createCompactViewCtrlPanel();
    if (ctrlPanel != nullptr)
    {
        ctrlPanel->initialiseControls();
        addAndMakeVisible (*ctrlPanel);
    }

    statusBar->setVisible (ctrlPanel == nullptr || ctrlPanel->isStatusBarVisible());

    updateCompactSize();

    if (versionChecker == nullptr)
        versionChecker = std::make_unique<PluginLatestVersionChecker> (IAppAdapter::getInstance()->getVersionDocumentUrl());
    if (updateCheck == nullptr)
    {
        updateCheck = std::make_unique<UpdateCheckCommand> (
            *this, [this] { return versionChecker.get(); }, *this, versionMessagePresenter());
        updateCheck->onRunningChanged = [this] { refreshMainMenu(); };
    }

    initialised = true;
    resized();
    repaint();

    // The pictures, fonts and texts just decoded leave their stored bytes resident; what the
    // first paint and the amp pack's loader read after this goes a little later.
    releaseEmbeddedResourcePages();
    lateResourceRelease.startTimer (5000);
}

void PluginEditor::releaseResourcePagesLate()
{
    releaseEmbeddedResourcePages();
}

PluginEditor* sizeAndInitialiseEditor (PluginEditor* editor)
{
    if (editor == nullptr)
        return nullptr;

    auto& p = editor->getProcessor();
    auto size = editor->getDefaultEditorSize();
    // A stored size is used only when both values are real sizes, and no larger than the
    // screens together show: the editor lays itself out at this size before the window is shown
    // (every list inside fills rows for its whole height), and a larger one only costs memory
    // and time. The restore has already refused sizes that no screen could show.
    if (p.editorWidth > 0 && p.editorHeight > 0 && p.editorWidth <= PluginProcessor::maxEditorSide
        && p.editorHeight <= PluginProcessor::maxEditorSide)
    {
        size = { p.editorWidth, p.editorHeight };
        const auto screens = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        if (! screens.isEmpty())
            size = { juce::jmin (size.x, screens.getWidth()), juce::jmin (size.y, screens.getHeight()) };
    }

    editor->setBounds (editor->getX(), editor->getY(), size.x, size.y);
    editor->initialiseEditor();
    return editor;
}

//==============================================================================
int PluginEditor::getLogoImageId()
{
    return IAppAdapter::getInstance()->getLogoImageId();
}

juce::Point<int> PluginEditor::getDefaultEditorSize()
{
    return { 1024, 800 };
}

std::unique_ptr<juce::Component> PluginEditor::createMainPanel()
{
    auto panel = std::make_unique<PluginPanel> (this);
    panel->setOpaque (true);
    panel->setSize (250, 250);
    return panel;
}

std::unique_ptr<juce::Component> PluginEditor::createCompactViewMainPanel()
{
    auto panel = std::make_unique<CompactViewMainPanel> (this);
    panel->setOpaque (true);
    panel->setSize (250, 250);
    return panel;
}

std::unique_ptr<PluginControlPanel> PluginEditor::createCompactViewCtrlPanel()
{
    return std::make_unique<PluginControlPanelCompact> (this);
}

void PluginEditor::layoutMainPanel (const juce::Rectangle<int>& area)
{
    if (mainPanel != nullptr)
        mainPanel->setBounds (area);
}

//==============================================================================
bool PluginEditor::isStandalone() const
{
    return IAppAdapter::getInstance()->wrapperType.load() == IAppAdapter::wrapperTypeStandalone;
}

void PluginEditor::adjustStandaloneWindowButtons()
{
    auto* window = findParentComponentOfClass<StndlPluginFrameWnd>();
    if (window == nullptr || window->getPeer() == nullptr)
        return;

    // The frame shows or hides its floating buttons with the title-bar setting; here only their
    // states: minimise and close usable, no zoom.
    if (auto* b = window->getMinimiseButton())
        b->setEnabled (true);
    if (auto* b = window->getCloseButton())
        b->setEnabled (true);
    if (auto* b = window->getMaximiseButton())
    {
        b->setVisible (false);
        b->setEnabled (false);
    }
}

void PluginEditor::updateWindowButtonsCover()
{
    auto* window = findParentComponentOfClass<StndlPluginFrameWnd>();
    if (window == nullptr || sidePanel == nullptr)
        return;

    // The window's buttons float over the editor's top-left corner, where the open menu shows
    // the product's logo.
    bool covered = false;
    if (sidePanel->isVisible())
    {
        const auto panelArea = window->getLocalArea (sidePanel.get(), sidePanel->getLocalBounds());
        for (auto* b : { window->getMinimiseButton(), window->getCloseButton() })
            covered = covered || (b != nullptr && panelArea.intersects (b->getBounds()));
    }
    window->setTitleButtonsCovered (covered);
}

void PluginEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();

    // Put into its window (or taken out of it): the border resizer resizes the window it is in.
    if (borderResizer != nullptr && isStandalone())
        updateBorderResizer();

    if (! isShowing() && ! isOnDesktop())
    {
        renderManager->detach();
        return;
    }

    // In the application the context goes on the main window, so that everything over the
    // editor (the floating title buttons) is painted through the same context. A manager that
    // is off (BRIMTOR_GPU=off, which the test main sets, or no usable GPU) stays detached.
    renderManager->attachTo (*this, isStandalone() ? RenderManager::AttachTarget::topLevelWindow
                                                   : RenderManager::AttachTarget::editor);
    grabKeyboardFocus();
    adjustStandaloneWindowButtons();
}

void PluginEditor::broughtToFront()
{
    if (isShowing() || isOnDesktop())
        grabKeyboardFocus();
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (toolbarBackgroundColourId));
}

//==============================================================================
int PluginEditor::getNumRows()
{
    return (int) getMainMenuEntries().size();
}

void PluginEditor::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    paintMainMenuRow (row, g, width, height, selected, false);
}

void PluginEditor::paintMainMenuRow (int row, juce::Graphics& g, int width, int height, bool selected, bool hovered)
{
    if (selected || hovered)
        g.fillAll (findColour (hovered ? toolbarHoverColourId : toolbarBackgroundColourId));

    auto& entries = getMainMenuEntries();
    if (row < 0 || row >= (int) entries.size())
        return;

    const auto& entry = entries[(size_t) row];
    const bool busy = entry.busy();
    g.setFont (menuFont);
    g.setColour (findColour (toolbarTextColourId).withMultipliedAlpha (busy ? 0.5f : 1.0f));
    g.drawText (entry.shownText(), 12, 0, juce::jmax (0, width - 24), juce::jmax (0, height),
                juce::Justification::centredLeft, true);
}

juce::Component* PluginEditor::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    auto* rowComponent = dynamic_cast<MainMenuRow*> (existing);
    if (rowComponent == nullptr)
    {
        delete existing;
        rowComponent = new MainMenuRow (*this);
    }
    rowComponent->update (row, selected);
    return rowComponent;
}

void PluginEditor::selectedRowsChanged (int lastRowSelected)
{
    if (sidePanel == nullptr)
        return;

    // A busy row is disabled: the menu stays open and nothing runs.
    if ((unsigned) lastRowSelected < (unsigned) getMainMenuEntries().size()
        && getMainMenuEntries()[(size_t) lastRowSelected].busy())
    {
        if (auto* content = dynamic_cast<MainMenuContent*> (sidePanel->getContent()))
            content->getList().deselectAllRows();
        return;
    }

    sidePanel->showOrHide (false);
    if (auto* content = dynamic_cast<MainMenuContent*> (sidePanel->getContent()))
        content->getList().deselectAllRows();

    if ((unsigned) lastRowSelected < (unsigned) getMainMenuEntries().size())
    {
        juce::WeakReference<PluginEditor> weak (this);
        juce::MessageManager::callAsync ([weak, lastRowSelected]
        {
            if (weak == nullptr)
                return;
            auto& entries = weak->getMainMenuEntries();
            if ((unsigned) lastRowSelected < (unsigned) entries.size() && entries[(size_t) lastRowSelected].action)
                entries[(size_t) lastRowSelected].action();
        });
    }
}

juce::MouseCursor PluginEditor::getMouseCursorForRow (int row)
{
    const auto& entries = getMainMenuEntries();
    if ((unsigned) row < (unsigned) entries.size() && entries[(size_t) row].busy())
        return juce::MouseCursor::NormalCursor;
    return juce::MouseCursor::PointingHandCursor;
}

void PluginEditor::refreshMainMenu()
{
    if (sidePanel == nullptr)
        return;
    if (auto* content = dynamic_cast<MainMenuContent*> (sidePanel->getContent()))
        content->getList().repaint();
}

//==============================================================================
bool PluginEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return presetManager != nullptr && PluginPresetManager::isPresetFile (files);
}

void PluginEditor::filesDropped (const juce::StringArray& files, int, int)
{
    if (presetManager != nullptr)
        presetManager->importDroppedPresets (files);
}

void PluginEditor::rescanOwnedPresets()
{
    if (presetManager != nullptr)
        presetManager->rescanPresets();
}

//==============================================================================
bool PluginEditor::applyTheme (juce::String& themeName, bool force)
{
    return editorLook.applyTheme (themeName, force);
}

void PluginEditor::settingChanged (const juce::Identifier& name, const juce::var& value)
{
    if (name.toString() == "theme_name")
    {
        auto themeName = value.toString();
        applyTheme (themeName, false);
    }
    else if (name.toString() == "default_font")
    {
        // The theme in force again, forced, so the new font reaches the look.
        auto themeName = settings->tree["theme_name"].toString();
        applyTheme (themeName, true);
    }
}
void PluginEditor::showVersionCheckResult (PluginLatestVersionChecker& checker)
{
    refreshMainMenu(); // the check has ended: its row reads and works as before
    cmn::showVersionCheckResult (*this, checker, versionMessagePresenter());
}
} // namespace cmn
