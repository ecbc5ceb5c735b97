#pragma once

#include "processor/PluginProcessor.h"

namespace cmn
{
/** Marks both ends of an undo step that sets many parameters at once (an A/B switch, a preset
    load). The step's own change is set in silence (StateChangeDuck); its undo and redo restore
    the same parameters one by one from the recorded tree changes, so they are set in silence
    too: the mark an undo or a redo meets first asks for the silence, the other one ends it.
    An undo runs a step's actions last to first, a redo first to last, so the step carries a mark
    at each end and nothing after its last one. The first perform, when the step is recorded,
    does nothing: the change silences itself. [message thread] */
class PluginProcessor::SilentStepMark : public juce::UndoableAction
{
public:
    enum class End
    {
        first,
        last
    };

    /** `silences`: whether the step changes any parameter (one that changes none plays on). */
    SilentStepMark (PluginProcessor& processor, End end, bool silences);
    ~SilentStepMark() override;

    bool perform() override;
    bool undo() override;

private:
    PluginProcessor& processor;
    const End end;
    const bool silences;
    bool recorded = false;

    JUCE_DECLARE_NON_COPYABLE (SilentStepMark)
};
} // namespace cmn
