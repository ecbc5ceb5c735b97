#pragma once

#include "cabfx/view/IrCabView.h"
#include "controls/ParamControlBase.h"
#include "editor/RackEditor.h"

#include <memory>

namespace cmn
{
/** The cabinet unit's display: holds the cabinet view and keeps it the display's size. Draws
    nothing itself; its panel's picture shows the speakers behind the (transparent) view.
    [message thread] */
class RackEditor::CabDisplay : public ParamControlBase
{
public:
    /** processor is not owned and may be null; the strip gives the display its place. */
    CabDisplay (PluginProcessor* processor, std::unique_ptr<ControlImageStrip> strip);
    ~CabDisplay() override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** Takes the view (deleting an earlier one), makes it transparent and visible as the
        display's child and sizes it to the display. A null view just removes the old one. */
    void setView (std::unique_ptr<ircab::IrCabView> newView);

    /** Builds and sets a view of the rack processor's cabinet when rackProcessor is a
        RackProcessor with a cabinet; otherwise leaves the display as it is. Returns the view now
        installed (null when there is none). */
    ircab::IrCabView* installViewFor (PluginProcessor* rackProcessor);
    /** The same for a rack processor known as such. */
    ircab::IrCabView* installViewFor (RackProcessor& rackProcessor);

    ircab::IrCabView* getView() const noexcept { return view.get(); }

private:
    std::unique_ptr<ircab::IrCabView> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabDisplay)
};

/** The cover over the cabinet's second microphone's controls: a faint dark rounded rectangle
    that dims them and takes their mouse clicks while it is visible (the rack editor shows it
    while the cabinet is mono). Build it non-opaque. [message thread] */
class RackEditor::CabChannelDisabler : public ParamControlBase
{
public:
    CabChannelDisabler (PluginProcessor* processor, std::unique_ptr<ControlImageStrip> strip);
    ~CabChannelDisabler() override;

    void paint (juce::Graphics& g) override;

    static constexpr juce::uint32 coverColour = 0x0d000000;
    static constexpr float cornerRadius = 4.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CabChannelDisabler)
};
} // namespace cmn
