/*
 * Size travels both ways between this component and the editor. A change of the editor arrives in
 * componentMovedOrResized and sets the client's size; a change of the client arrives in resized
 * and sets the editor's. While the first is under way, preventResizingEditor is true, so the
 * resized call it causes only places the editor and the two do not chase each other.
 */
#include "app/shell/StndlPluginClientWnd.h"

#include "app/shell/StndlPluginFrameWnd.h"
#include "app/shell/StndlPluginHolder.h"

namespace cmn
{
StndlPluginClientWnd::StndlPluginClientWnd (StndlPluginFrameWnd& owner)
    : ownerWindow (owner)
{
    if (auto* processor = getProcessor())
        editor = processor->createEditorIfNeeded();

    if (editor != nullptr)
    {
        editor->addComponentListener (this);
        setSize (editor->getWidth(), editor->getHeight());
        addAndMakeVisible (editor.getComponent());
        editor->setAlwaysOnTop (true);
        // Measures again through the editor's transform: an 800 x 600 editor scaled by 1.5 needs a
        // client of 1200 x 900.
        componentMovedOrResized (*editor, false, true);
    }
}

StndlPluginClientWnd::~StndlPluginClientWnd()
{
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);

        // The processor must forget the editor before it is deleted, or it would keep a dangling
        // active editor.
        if (auto* processor = getProcessor())
            processor->editorBeingDeleted (editor.getComponent());

        editor.deleteAndZero();
    }
}

juce::AudioProcessor* StndlPluginClientWnd::getProcessor() const
{
    auto* host = ownerWindow.getAudioHost();
    return host != nullptr ? host->processor.get() : nullptr;
}

void StndlPluginClientWnd::componentMovedOrResized (juce::Component&, bool, bool)
{
    const juce::ScopedValueSetter<bool> preventing (preventResizingEditor, true);

    if (editor != nullptr)
    {
        // In the client's coordinates, so that an editor transform (a window scale) is respected.
        const auto area = getLocalArea (editor.getComponent(), editor->getLocalBounds());
        setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    }
}

void StndlPluginClientWnd::resized()
{
    if (editor == nullptr)
        return;

    const auto transform = editor->getTransform();
    // A component's position is set before its transform applies, so the client's origin goes
    // through the inverse first.
    const auto topLeft = getLocalBounds().getTopLeft().toFloat().transformedBy (transform.inverted());

    if (preventResizingEditor)
    {
        editor->setTopLeftPosition (topLeft.roundToInt());
    }
    else
    {
        const juce::Rectangle<int> bounds (0, 0, juce::jmax (0, getWidth()), juce::jmax (0, getHeight()));

        // Only the bottom and right edges count as stretched, so limits leave the top-left corner
        // fixed.
        if (auto* constrainer = editor->getConstrainer())
            constrainer->setBoundsForComponent (editor.getComponent(), bounds, false, false, true, true);
        else
            editor->setBounds (bounds);
    }

    if (auto* top = getTopLevelComponent())
        top->repaint();
    repaint();
}
} // namespace cmn
