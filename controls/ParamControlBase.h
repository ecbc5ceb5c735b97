#pragma once

#include "controls/ControlImageStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
class PluginProcessor;

/** Base of every picture-based control on the product's panels: owns the control's film strip,
    keeps the processor through which parameter-bound subclasses make their attachments, carries
    a settable tooltip, and paints frame frameIndex of its strip (owners that change frameIndex
    repaint). Opaque exactly when it has no strip; without a usable strip it paints solid blue so
    that a missing picture shows. [message thread] */
class ParamControlBase : public juce::Component,
                         public juce::SettableTooltipClient
{
public:
    /** processor is not owned and may be null (no attachments then). */
    ParamControlBase (PluginProcessor* processor, std::unique_ptr<ControlImageStrip> strip);
    ~ParamControlBase() override;

    void paint (juce::Graphics& g) override;
    void resized() override {}

    ControlImageStrip* getStrip() const noexcept { return strip.get(); }

    /** True when the strip has an image in use with at least one frame. */
    bool hasUsableStrip() const;

    PluginProcessor* processor = nullptr;
    std::unique_ptr<ControlImageStrip> strip;
    /** Frame painted by paint; -1 paints none (solid blue). */
    int frameIndex = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamControlBase)
};

/** A picture or lamp not bound to a parameter: shows frame frameIndex of its strip. */
class ParamControlStatic : public ParamControlBase
{
public:
    using ParamControlBase::ParamControlBase;
};
} // namespace cmn
