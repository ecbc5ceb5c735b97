/*
 * Paints one frame of an owned film strip over the whole control, or solid blue when there is no
 * frame to draw.
 */
#include "controls/ParamControlBase.h"

namespace cmn
{
ParamControlBase::ParamControlBase (PluginProcessor* p, std::unique_ptr<ControlImageStrip> s)
    : processor (p), strip (std::move (s))
{
    // Tests the member, as s has been moved from and is null by now.
    setOpaque (strip == nullptr);
}

ParamControlBase::~ParamControlBase() = default;

bool ParamControlBase::hasUsableStrip() const { return strip != nullptr && strip->getNumFrames() > 0; }

void ParamControlBase::paint (juce::Graphics& g)
{
    if (hasUsableStrip() && frameIndex >= 0)
        strip->drawFrame (g, frameIndex, getLocalBounds().toFloat());
    else
        g.fillAll (juce::Colours::blue);
}
} // namespace cmn
