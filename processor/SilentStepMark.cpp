/*
 * Undo and redo of a recorded step reach the processor here as calls that begin or end silence:
 * perform treats the first mark as the beginning, undo the last.
 */
#include "processor/SilentStepMark.h"

namespace cmn
{
PluginProcessor::SilentStepMark::SilentStepMark (PluginProcessor& p, End e, bool s)
    : processor (p), end (e), silences (s)
{
}

PluginProcessor::SilentStepMark::~SilentStepMark() = default;

bool PluginProcessor::SilentStepMark::perform()
{
    if (! recorded)
    {
        recorded = true;
        return true;
    }

    if (end == End::first)
        processor.beginStepInSilence (silences);
    else
        processor.endStepInSilence();
    // JUCE's undo manager takes false for a failed action.
    return true;
}

bool PluginProcessor::SilentStepMark::undo()
{
    if (end == End::last)
        processor.beginStepInSilence (silences);
    else
        processor.endStepInSilence();
    return true;
}
} // namespace cmn
