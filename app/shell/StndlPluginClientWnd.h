#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
class StndlPluginFrameWnd;

/** The main window's content: creates the processor's editor (through the framework's
    create-editor-if-needed, so the processor records it as its active editor), keeps its own
    size equal to the editor's, and hands the window's size back to the editor, through the
    editor's constrainer when it has one. Its destructor tells the processor that the editor is
    going away and deletes it, so the editor never outlives the window.
    [message thread] */
class StndlPluginClientWnd : public juce::Component, public juce::ComponentListener
{
public:
    explicit StndlPluginClientWnd (StndlPluginFrameWnd& ownerWindow);
    ~StndlPluginClientWnd() override;

    void resized() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.getComponent(); }

private:
    juce::AudioProcessor* getProcessor() const;

    bool preventResizingEditor = false;
    StndlPluginFrameWnd& ownerWindow;
    juce::Component::SafePointer<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginClientWnd)
};
} // namespace cmn
