/*
 * Puts a cabinet's microphone view into its place on a rack page, and paints the translucent cover
 * for disabled microphone controls. Both installViewFor overloads end in setView, which swaps the
 * child view; resized then keeps that child as large as the display.
 */
#include "product/CabDisplay.h"

#include "processor/RackProcessor.h"

namespace cmn
{
RackEditor::CabDisplay::CabDisplay (PluginProcessor* p, std::unique_ptr<ControlImageStrip> s)
    : ParamControlBase (p, std::move (s))
{
}

RackEditor::CabDisplay::~CabDisplay() { view.reset(); }

void RackEditor::CabDisplay::resized()
{
    if (view != nullptr)
        view->setBounds (getLocalBounds());
}

void RackEditor::CabDisplay::setView (std::unique_ptr<ircab::IrCabView> newView)
{
    // Detaches the old view before the assignment below deletes it.
    if (view != nullptr)
        removeChildComponent (view.get());

    view = std::move (newView);
    if (view == nullptr)
        return;

    // The panel's artwork shows the speakers; the view draws only the microphones over it.
    view->setOpaque (false);
    addAndMakeVisible (*view);
    // JUCE calls resized only when setBounds changes the size, so a view that already fits is laid
    // out again by hand.
    if (view->getBounds() == getLocalBounds())
        view->resized(); // laid out while it was still opaque
    else
        view->setBounds (getLocalBounds());
}

ircab::IrCabView* RackEditor::CabDisplay::installViewFor (PluginProcessor* rackProcessor)
{
    // The cast also yields null for a null processor.
    if (auto* rack = dynamic_cast<RackProcessor*> (rackProcessor))
        return installViewFor (*rack);

    return view.get();
}

ircab::IrCabView* RackEditor::CabDisplay::installViewFor (RackProcessor& rackProcessor)
{
    if (auto* cabinet = rackProcessor.getCabinet())
        setView (std::make_unique<ircab::IrCabView> (cabinet));

    return view.get();
}

RackEditor::CabChannelDisabler::CabChannelDisabler (PluginProcessor* p, std::unique_ptr<ControlImageStrip> s)
    : ParamControlBase (p, std::move (s))
{
}

RackEditor::CabChannelDisabler::~CabChannelDisabler() = default;

void RackEditor::CabChannelDisabler::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (coverColour));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerRadius);
}
} // namespace cmn
