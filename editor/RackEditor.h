#pragma once

#include "editor/PluginEditor.h"
#include "editor/PluginPanels.h"
#include "processor/FlaggedAsyncUpdater.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace cmn
{
class RackProcessor;

/** The editor of a rack processor: four view pages ("Full rack", "Amp", "Cab", "Stomps") chosen
    by a row of buttons at the top of the main panel. The page gives the control panel its
    picture and its panel builder; the product editor supplies the builders. The rack editor
    keeps every unit's lamp in step with the unit's switch, the global bypass and the switches
    the unit depends on, and shows the cover over the cabinet's second channel while the cabinet
    is mono. [message thread] */
class RackEditor : public PluginEditor
{
public:
    RackEditor (RackProcessor& processor, int fullRackImage, int ampImage, int cabImage, int stompsImage);
    ~RackEditor() override;

    class RackMainPanel;
    class RackCtrlPanel;
    /** The cabinet display and the cover of the second channel; the product editor defines them. */
    class CabDisplay;
    class CabChannelDisabler;

    void paint (juce::Graphics& g) override;
    juce::Point<int> getDefaultEditorSize() override { return { 960, 1086 }; }
    std::unique_ptr<juce::Component> createMainPanel() override { return {}; }
    std::unique_ptr<juce::Component> createCompactViewMainPanel() override;
    std::unique_ptr<PluginControlPanel> createCompactViewCtrlPanel() override;

    /** Places the page buttons in one centred row of equal widths. */
    virtual void layoutViewButtons (PluginPanel& panel, const juce::Rectangle<int>& bounds);
    virtual void createPanels (RackCtrlPanel& panel) = 0;
    virtual void createAmpPanel (RackCtrlPanel& panel) = 0;
    virtual void createCabPanel (RackCtrlPanel& panel) = 0;
    virtual void createEffectsPanel (RackCtrlPanel& panel) = 0;
    /** The channel cover and every lamp. */
    virtual void updateCabControlsState (RackCtrlPanel& panel);
    /** One lamp: lit when its switch is on, the rack is not bypassed and every extra switch is
        on. */
    virtual void updateControlEnablement (RackCtrlPanel& panel, bool notBypassed, juce::RangedAudioParameter* switchParameter,
                                          ParamControlBase* lamp, const std::vector<juce::RangedAudioParameter*>& extras);
    /** A lamp's state changed; the product enables or disables the unit's controls. */
    virtual void controlEnablementChanged (RackCtrlPanel&, ParamControlBase*, bool) {}

    /** Shows a page (clamped to 0..3), records view mode 1 and rebuilds the panels. */
    void setRackViewPage (int page);

    static constexpr int numPages = 4;
    static constexpr int pageButtonHeight = 24;
    static const char* pageName (int page) noexcept;

    /** The page buttons' bounds: n buttons of buttonWidth in one row centred in bounds, 24 high,
        centred in the first header pixels (header 24 without a control panel). */
    static juce::Rectangle<int> viewButtonBounds (int index, int numButtons, int buttonWidth, int header,
                                                  const juce::Rectangle<int>& bounds) noexcept;

    juce::TextButton& getViewButton (int page) noexcept { return *viewButtons[page]; }
    RackProcessor* getRackProcessor() const noexcept;

protected:
    /** The picture of a page's control panel (the embedded picture of that id). */
    virtual juce::Image loadPageBackground (int resourceId) { return loadEmbeddedImage (resourceId); }

private:
    std::array<int, numPages> pageBackgroundImageIds;
    juce::OwnedArray<juce::TextButton> viewButtons;
    // Places for window-scale controls; the product offers none.
    std::unique_ptr<juce::Component> scaleResetLabel, scaleButton, extraScaleComponent;
};

class RackEditor::RackMainPanel : public PluginPanel
{
public:
    using PluginPanel::PluginPanel;
};

/** The rack's control panel: the page's picture and controls, the lamp slots and the cover of
    the cabinet's second channel. Listens to the units' switches and the bypass from any thread
    and updates the lamps once, later, on the message thread. */
class RackEditor::RackCtrlPanel : public PluginControlPanel,
                                  public juce::Slider::Listener,
                                  public juce::AudioProcessorParameter::Listener,
                                  public FlaggedAsyncUpdater
{
public:
    RackCtrlPanel (RackEditor& editor, juce::Image background, int pageIndex);
    ~RackCtrlPanel() override;

    /** A unit's switch and the lamp that shows its state. */
    struct UnitLamp
    {
        juce::RangedAudioParameter* switchParameter = nullptr;
        ParamControlBase* lamp = nullptr;
    };

    void paint (juce::Graphics& g) override;
    void initialiseControls() override;
    void showContextMenu() override {}
    bool isStatusBarVisible() override { return true; }
    int getHeaderHeight() override { return 32; }

    void sliderValueChanged (juce::Slider*) override { repaint(); }
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;

    /** Adds a parameter to the watched ones unless it is there. */
    void watch (juce::RangedAudioParameter* parameter);

    /** Stores the cover of the cabinet's second channel. The cover's class is completed by the
        product editor, so the builder hands its component side too (the same object). */
    void setCabChannelDisabler (CabChannelDisabler* cover, juce::Component* coverComponent) noexcept;
    juce::Component* getCabChannelCover() const noexcept { return cabChannelCover; }

    std::vector<juce::RangedAudioParameter*> watchedParameters;
    UnitLamp gateUnit, overdriveUnit, boosterUnit, ampUnit, cabUnit, cabStereoUnit, cabPhase1Unit;
    CabChannelDisabler* cabChannelDisabler = nullptr;
    CabDisplay* cabDisplay = nullptr;
    UnitLamp cabPhase2Unit, chorusUnit, reverbUnit;
    std::function<void (RackCtrlPanel&)> createControls;
    RackEditor& rackEditor;
    const int pageIndex;
    /** Set by whatever thread moves a watched parameter; cleared by the update. */
    std::atomic<bool> lampUpdatePending { false };

    int getLampUpdateCount() const noexcept { return lampUpdates; }

private:
    juce::Component* cabChannelCover = nullptr;
    int lampUpdates = 0;
    /** The knobs' sliders this panel listens to (a knob may go before the panel does). */
    std::vector<juce::Component::SafePointer<juce::Slider>> knobSliders;
};
} // namespace cmn
