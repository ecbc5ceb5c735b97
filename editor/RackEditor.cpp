/*
 * Builds and refreshes the paged view of a rack. A page button's click goes to setRackViewPage,
 * which stores the page in the processor's editorShowMode and calls initialiseEditor;
 * createCompactViewCtrlPanel reads that mode back to choose the picture and the builder. The
 * builder runs later, inside initialiseControls, and has to fill the lamp slots and the watched
 * parameters before the first lamp update and the listener registration that follow it. From then
 * on a watched parameter's change sets a flag on the calling thread, and handleAsyncUpdate
 * recomputes the lamps.
 */
#include "editor/RackEditor.h"

#include "app/services/SettingsFile.h"
#include "controls/ParamRotaryKnob.h"
#include "processor/RackProcessor.h"

#include <cfloat>
#include <cmath>

namespace cmn
{
namespace
{
/** Equal within the smallest normal float, or within the float epsilon times the larger
    magnitude. */
bool nearlyEqual (float a, float b) noexcept
{
    const float diff = std::abs (a - b);
    // Against zero the relative test cannot help: with a = 0.001 and b = 0 the difference is
    // 0.001, but epsilon times the larger magnitude is about 1.2e-10. Comparisons with zero rest
    // on the FLT_MIN test.
    return diff <= FLT_MIN || diff <= FLT_EPSILON * std::max (std::abs (a), std::abs (b));
}

float plainValue (PluginProcessor& processor, const char* id)
{
    if (auto* value = processor.getParameterTree().getRawParameterValue (id))
        return value->load();
    // An unknown id reads as 0, so updateCabControlsState treats a missing bypass as not bypassed
    // and a missing cab_stereo as mono.
    return 0.0f;
}

// Indexed by page number, so the order must match the constructor's image ids and the cases in
// createCompactViewCtrlPanel.
constexpr const char* pageNames[] = { "Full rack", "Amp", "Cab", "Stomps" };
} // namespace

const char* RackEditor::pageName (int page) noexcept
{
    return page >= 0 && page < numPages ? pageNames[page] : "";
}

RackEditor::RackEditor (RackProcessor& p, int fullRackImage, int ampImage, int cabImage, int stompsImage)
    : PluginEditor (p), pageBackgroundImageIds { fullRackImage, ampImage, cabImage, stompsImage }
{
    const int edges[numPages] = { juce::Button::ConnectedOnRight,
                                  juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
                                  juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight,
                                  juce::Button::ConnectedOnLeft };

    for (int page = 0; page < numPages; ++page)
    {
        auto* button = viewButtons.add (new juce::TextButton (pageNames[page]));
        button->setConnectedEdges (edges[page]);
        // The page buttons show no keyboard focus: Return must not change the page unseen.
        button->setWantsKeyboardFocus (false);
        button->onClick = [this, page] { setRackViewPage (page); };
    }

    const auto activeText = findColour (toolbarActiveTextColourId);
    for (auto* button : viewButtons)
        button->setColour (juce::TextButton::textColourOnId, activeText);
}

RackEditor::~RackEditor()
{
    // The panels go first (the page buttons are children of the main panel), then the buttons.
    while (! viewButtons.isEmpty())
        viewButtons.removeLast();
}

RackProcessor* RackEditor::getRackProcessor() const noexcept
{
    return dynamic_cast<RackProcessor*> (&pluginProcessor);
}

void RackEditor::paint (juce::Graphics& g)
{
    g.setColour (findColour (toolbarBackgroundColourId));
    g.fillRect (getLocalBounds());
}

//==============================================================================
void RackEditor::setRackViewPage (int page)
{
    if (auto* rack = getRackProcessor())
    {
        // Must be stored before initialiseEditor runs, because createCompactViewCtrlPanel takes
        // the page from here. Out-of-range requests are clamped: 7 becomes 3 and -1 becomes 0.
        rack->editorShowMode = juce::jlimit (0, numPages - 1, page);
        // The states are set without notification, as a notified change would run onClick and
        // enter this method again.
        for (int i = 0; i < viewButtons.size(); ++i)
            viewButtons[i]->setToggleState (i == rack->editorShowMode, juce::dontSendNotification);
    }

    pluginProcessor.viewMode = 1;
    SettingsFile::getInstance()->tree.setProperty ("view_mode", 1, nullptr);

    initialiseEditor();
}

std::unique_ptr<juce::Component> RackEditor::createCompactViewMainPanel()
{
    auto panel = std::make_unique<RackMainPanel> (this);
    panel->setOpaque (true);
    panel->setSize (250, 250);
    panel->onResized = [this] (PluginPanel& p, const juce::Rectangle<int>& bounds) { layoutViewButtons (p, bounds); };

    // The panel only parents the buttons; viewButtons keeps owning them. They therefore survive a
    // rebuild of the panels, even one started from a button's own click.
    for (auto* button : viewButtons)
        panel->addAndMakeVisible (button);

    if (auto* rack = getRackProcessor())
        for (int i = 0; i < viewButtons.size(); ++i)
            viewButtons[i]->setToggleState (i == rack->editorShowMode, juce::dontSendNotification);

    return panel;
}

juce::Rectangle<int> RackEditor::viewButtonBounds (int index, int numButtons, int buttonWidth, int header,
                                                   const juce::Rectangle<int>& bounds) noexcept
{
    // With bounds 960 wide at the origin, a header of 32 and four buttons of 100, top is (32 - 24)
    // / 2 = 4 and left is (960 - 400) / 2 = 280, so button 2 starts at x = 480. Bounds lower than
    // the header use their own height instead.
    const int g = juce::jmin (bounds.getHeight(), header);
    const int top = bounds.getY() + (g - pageButtonHeight) / 2;
    const int left = bounds.getX() + (bounds.getWidth() - numButtons * buttonWidth) / 2;
    return { left + index * buttonWidth, top, buttonWidth, pageButtonHeight };
}

void RackEditor::layoutViewButtons (PluginPanel&, const juce::Rectangle<int>& bounds)
{
    int bw = 0;
    for (auto* button : viewButtons)
        bw = juce::jmax (bw, button->getBestWidthForHeight (pageButtonHeight));

    const int header = getCtrlPanel() != nullptr ? getCtrlPanel()->getHeaderHeight() : pageButtonHeight;
    for (int i = 0; i < viewButtons.size(); ++i)
        viewButtons[i]->setBounds (viewButtonBounds (i, viewButtons.size(), bw, header, bounds));
}

std::unique_ptr<PluginControlPanel> RackEditor::createCompactViewCtrlPanel()
{
    // A mode outside 1 to 3, or a processor that is not a rack, falls back to page 0, the full
    // rack.
    int page = 0;
    if (auto* rack = getRackProcessor())
        if (rack->editorShowMode >= 1 && rack->editorShowMode <= 3)
            page = rack->editorShowMode;

    const int backgroundId = pageBackgroundImageIds[(size_t) page];
    auto panel = std::make_unique<RackCtrlPanel> (*this, loadPageBackground (backgroundId), page);
    panel->reloadBackground = [this, backgroundId] { return loadPageBackground (backgroundId); };

    // Only the choice of builder is made here; initialiseControls calls it later. The lambdas hold
    // this editor by pointer, so it must outlive any such call.
    switch (page)
    {
        case 1: panel->createControls = [this] (RackCtrlPanel& p) { createAmpPanel (p); }; break;
        case 2: panel->createControls = [this] (RackCtrlPanel& p) { createCabPanel (p); }; break;
        case 3: panel->createControls = [this] (RackCtrlPanel& p) { createEffectsPanel (p); }; break;
        default: panel->createControls = [this] (RackCtrlPanel& p) { createPanels (p); }; break;
    }

    return panel;
}

//==============================================================================
void RackEditor::updateCabControlsState (RackCtrlPanel& panel)
{
    const bool notBypassed = nearlyEqual (plainValue (pluginProcessor, "bypass"), 0.0f);
    const bool stereo = nearlyEqual (plainValue (pluginProcessor, "cab_stereo"), 1.0f);

    if (auto* cover = panel.getCabChannelCover())
    {
        cover->toFront (false);
        cover->setVisible (! stereo);
    }

    using Extras = std::vector<juce::RangedAudioParameter*>;
    // The second phase switch depends on both the cabinet and stereo: with the cabinet on and
    // stereo off, its lamp stays dark even if its own switch is on. The table is built on each
    // call because it reads the panel's present slots.
    const std::pair<RackCtrlPanel::UnitLamp*, Extras> slots[] = {
        { &panel.gateUnit, {} },
        { &panel.overdriveUnit, {} },
        { &panel.boosterUnit, {} },
        { &panel.ampUnit, {} },
        { &panel.cabUnit, {} },
        { &panel.cabStereoUnit, { panel.cabUnit.switchParameter } },
        { &panel.cabPhase1Unit, { panel.cabUnit.switchParameter } },
        { &panel.cabPhase2Unit, { panel.cabUnit.switchParameter, panel.cabStereoUnit.switchParameter } },
        { &panel.chorusUnit, {} },
        { &panel.reverbUnit, {} },
    };

    for (const auto& [slot, extras] : slots)
        updateControlEnablement (panel, notBypassed, slot->switchParameter, slot->lamp, extras);
}

void RackEditor::updateControlEnablement (RackCtrlPanel& panel, bool notBypassed, juce::RangedAudioParameter* switchParameter,
                                          ParamControlBase* lamp, const std::vector<juce::RangedAudioParameter*>& extras)
{
    // A missing switch counts as off, whereas a missing extra in the loop below is ignored.
    const bool on = switchParameter != nullptr && switchParameter->getValue() > 0.5f;
    if (lamp == nullptr)
        return;

    bool enabled = on && notBypassed;
    for (auto* extra : extras)
        if (extra != nullptr && extra->getValue() < 0.5f)
            enabled = false;

    // The old frameIndex is what reveals a change, so the comparison and the hook come before the
    // new index is written.
    if ((enabled ? 1 : 0) != lamp->frameIndex)
        controlEnablementChanged (panel, lamp, enabled);

    const int frames = lamp->getStrip() != nullptr ? lamp->getStrip()->getNumFrames() : 0;
    lamp->frameIndex = juce::jmin (frames - 1, enabled ? 1 : 0);
    lamp->repaint();
}

//==============================================================================
RackEditor::RackCtrlPanel::RackCtrlPanel (RackEditor& owner, juce::Image background, int page)
    : PluginControlPanel (&owner, std::move (background)), rackEditor (owner), pageIndex (page)
{
}

// Listeners are removed first, so no further change can request an update, and then a pending one
// is cancelled. An entry in knobSliders is null when its knob has already been deleted.
RackEditor::RackCtrlPanel::~RackCtrlPanel()
{
    for (auto& slider : knobSliders)
        if (slider != nullptr)
            slider->removeListener (this);
    for (auto* parameter : watchedParameters)
        parameter->removeListener (this);
    cancelPendingUpdate();
}

void RackEditor::RackCtrlPanel::watch (juce::RangedAudioParameter* parameter)
{
    if (parameter != nullptr && std::find (watchedParameters.begin(), watchedParameters.end(), parameter) == watchedParameters.end())
        watchedParameters.push_back (parameter);
}

void RackEditor::RackCtrlPanel::setCabChannelDisabler (CabChannelDisabler* cover, juce::Component* coverComponent) noexcept
{
    cabChannelDisabler = cover;
    cabChannelCover = coverComponent;
}

void RackEditor::RackCtrlPanel::initialiseControls()
{
    if (! createControls)
        return;

    // The builder must add its knobs and fill the unit slots and watchedParameters here, since the
    // steps below read them.
    createControls (*this);

    for (auto* child : getChildren())
        if (auto* control = dynamic_cast<ParamControlBase*> (child))
            if (! ownedControls.contains (control))
                ownedControls.add (control);

    // The sliders sit inside the knobs, not on the panel itself.
    for (auto* child : getChildren())
    {
        if (auto* knob = dynamic_cast<ParamRotaryKnob*> (child); knob != nullptr && knob->slider != nullptr)
        {
            knob->slider->addListener (this);
            knobSliders.push_back (knob->slider.get());
        }
    }

    rackEditor.updateCabControlsState (*this);
    resized();

    // Added before the loop below so that the bypass gets a listener too. A null from the cast is
    // ignored by watch.
    watch (dynamic_cast<juce::RangedAudioParameter*> (rackEditor.getProcessor().getBypassParameter()));

    for (auto* parameter : watchedParameters)
        parameter->addListener (this);
}

void RackEditor::RackCtrlPanel::parameterValueChanged (int, float)
{
    lampUpdatePending.store (true);
    triggerAsyncUpdate();
}

void RackEditor::RackCtrlPanel::handleAsyncUpdate()
{
    // The exchange clears the flag before the work: changes made up to this point share one
    // update, while a change during the update raises the flag again and asks for another.
    if (lampUpdatePending.exchange (false))
    {
        ++lampUpdates;
        rackEditor.updateCabControlsState (*this);
    }
}

void RackEditor::RackCtrlPanel::paint (juce::Graphics& g)
{
    PluginControlPanel::paint (g);
    paintDecoration (g);
}
} // namespace cmn
