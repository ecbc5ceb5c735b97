/*
 * Carries out the A/B switch and the A/B copy as undoable actions on two stored slots, where a
 * true bState means abStates[1] is active. Each constructor captures the trees its action needs
 * before the undo manager calls perform(), and the same captures serve undo() and a later redo.
 * The processor's selectABState() and syncABStates() decide whether a step is needed at all and
 * hand the new action to the undo manager.
 */
#include "processor/ABStateActions.h"
#include "processor/SilentStepMark.h"

namespace cmn
{
// With bState true, leftSlot points at abStates[1] and otherCopy holds abStates[0]. leftSlot
// points into the processor, so the action must not outlive it.
PluginProcessor::SwitchABStatesAction::SwitchABStatesAction (PluginProcessor& p)
    : processor (p),
      startingFlag (p.bState),
      leftSlot (&p.abStates[p.bState ? 1 : 0]),
      otherCopy (p.abStates[p.bState ? 0 : 1])
{
    processor.storeParametersToTree (snapshot);
}

PluginProcessor::SwitchABStatesAction::~SwitchABStatesAction() = default;

bool PluginProcessor::SwitchABStatesAction::perform()
{
    *leftSlot = snapshot;
    // A non-const working copy for the load; otherCopy stays as captured for undo() and redo.
    auto other = otherCopy;
    processor.loadParametersFromTree (other);
    // Set from the recorded flag rather than toggled, so the result depends on this action alone.
    processor.bState = ! startingFlag;
    processor.sendActionMessage (abSwitchMessage);
    return true;
}

bool PluginProcessor::SwitchABStatesAction::undo()
{
    *leftSlot = otherCopy;
    processor.loadParametersFromTree (snapshot);
    processor.bState = startingFlag;
    processor.sendActionMessage (abSwitchMessage);
    return true;
}

//==============================================================================
PluginProcessor::CopyABStatesAction::CopyABStatesAction (PluginProcessor& p)
    : processor (p),
      target (&p.abStates[p.bState ? 0 : 1]),
      oldContent (*target)
{
    // The live parameters go into the active slot first, so the copy carries the current sound.
    // undo() restores the target slot and leaves this write in place.
    auto& active = processor.abStates[processor.bState ? 1 : 0];
    processor.storeParametersToTree (active);
    newContent = active;
}

PluginProcessor::CopyABStatesAction::~CopyABStatesAction() = default;

bool PluginProcessor::CopyABStatesAction::perform()
{
    *target = newContent;
    return true;
}

bool PluginProcessor::CopyABStatesAction::undo()
{
    *target = oldContent;
    return true;
}

//==============================================================================
bool PluginProcessor::selectABState (int slotIndex)
{
    // Index 0 means A and any other value B. Asking for the slot already active adds no undo step.
    const bool wantB = slotIndex != 0;
    if (wantB == bState)
        return false;

    // Recorded between two marks: its undo and redo restore the parameters one by one from the
    // tree, and are set in silence as the switch itself is.
    performStepInSilence (wantB ? "b_state" : "a_state", changesParameters (abStates[wantB ? 1 : 0]),
                          [this] { undoManager.perform (new SwitchABStatesAction (*this)); });
    return true;
}

bool PluginProcessor::syncABStates()
{
    // Equivalent slots need no step: the same tag, the same attributes in any order, equivalent
    // children.
    if (abStates[0].isEquivalentTo (&abStates[1], true))
        return false;

    // A transaction of its own keeps the copy from being undone together with the step before it.
    undoManager.beginNewTransaction ("sync_state");
    undoManager.perform (new CopyABStatesAction (*this));
    return true;
}
} // namespace cmn
