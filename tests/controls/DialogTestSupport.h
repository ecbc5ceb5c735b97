#pragma once

#include "controls/DialogHost.h"
#include "controls/FullClientDialog.h"
#include "look/EditorLook.h"
#include "processor/PluginProcessor.h"
#include "tests/common/TestSupport.h"
#include "tests/controls/support/ControlsTestProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace dialogtest
{
/** The controls' test processor whose editor is the stand-in editor below. */
struct DialogTestProcessor : testutil::ControlsTestProcessor
{
    DialogTestProcessor();
};

/** The editor side a full-window dialog relies on, until the plug-in editor exists: the
    application's look with the current theme, the dialogShowing flag, a fixed aspect ratio
    and a count of compact-size updates. Paints a few panels so a dimmed shot shows the veil. */
struct StandInEditor : juce::AudioProcessorEditor, cmn::FullClientDialogHost
{
    explicit StandInEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p), look (*this)
    {
        setOpaque (true);
        setSize (1000, 596);
        look.applyInitialTheme();
    }

    bool isDialogShowing() const noexcept override { return dialogShowing; }
    void setDialogShowing (bool b) noexcept override
    {
        dialogShowing = b;
        ++flagWrites;
    }
    double getDialogAspectRatio() const noexcept override { return aspectRatio; }
    void updateCompactSize() override { ++compactSizeUpdates; }

    void paint (juce::Graphics& g) override
    {
        // Theme ids: 0 toolbar background, 1 toolbar text, 30/31 panel background/foreground.
        g.fillAll (findColour (30));
        auto area = getLocalBounds();
        g.setColour (findColour (0));
        g.fillRect (area.removeFromTop (32));
        g.setColour (findColour (1));
        g.setFont (cmn::getSharedFont (cmn::Fonts::interSemiBold, 16.0f));
        g.drawText ("Stand-in editor", 14, 0, 300, 32, juce::Justification::centredLeft);
        g.setColour (findColour (31));
        for (int i = 0; i < 4; ++i)
            g.fillRoundedRectangle (juce::Rectangle<float> (40.0f + 240.0f * (float) i, 80.0f, 200.0f, 420.0f), 8.0f);
        g.setColour (juce::Colour (0xffd08a2c));
        for (int i = 0; i < 4; ++i)
            g.fillEllipse (juce::Rectangle<float> (100.0f + 240.0f * (float) i, 140.0f, 80.0f, 80.0f));
    }

    // First member: the editor's look (shared, themed, the framework default while it lives).
    cmn::EditorLook look;
    bool dialogShowing = false;
    double aspectRatio = 0.0;
    int flagWrites = 0;
    int compactSizeUpdates = 0;
};

inline DialogTestProcessor::DialogTestProcessor()
{
    editorFactory = [this]() -> juce::AudioProcessorEditor* { return new StandInEditor (*this); };
}

/** A processor with its stand-in editor open. The editor stays off the desktop (without a
    window manager the framework's X11 layer gives up on some window properties), so nothing in
    a test may hide a dialog or its editor while it should stay modal: the modal manager ends
    a modal state whose component stops showing. */
struct EditorFixture
{
    EditorFixture()
    {
        processor = std::make_unique<DialogTestProcessor>();
        editor = dynamic_cast<StandInEditor*> (processor->createEditorIfNeeded());
        editor->setVisible (true);
    }

    ~EditorFixture()
    {
        closeEditor();
        // Dialogs whose editor went end on the modal manager's next turn.
        testutil::runMessageLoopFor (20);
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            std::unique_ptr<juce::AudioProcessorEditor> owned (editor);
            editor = nullptr;
            owned.reset();
        }
    }

    std::unique_ptr<DialogTestProcessor> processor;
    StandInEditor* editor = nullptr;
};

/** The open full-window dialogs of a component, oldest first. */
inline juce::Array<cmn::FullClientDialog*> openDialogs (juce::Component& parent)
{
    juce::Array<cmn::FullClientDialog*> found;
    for (auto* child : parent.getChildren())
        if (auto* d = dynamic_cast<cmn::FullClientDialog*> (child))
            found.add (d);
    return found;
}

/** Posts the close command and waits until the dialog has been deleted. */
inline bool closeAndWait (juce::WeakReference<cmn::FullClientDialog> dialog)
{
    if (auto* d = dialog.get())
        d->postCommandMessage (cmn::closeDialogCommand);
    return testutil::runMessageLoopUntil ([&] { return dialog.get() == nullptr; }, 3000);
}

/** A callback that records its calls and its deletion. */
struct CallbackProbe
{
    int calls = 0;
    int lastResult = -100;
    bool deleted = false;
};

struct ProbeCallback : juce::ModalComponentManager::Callback
{
    explicit ProbeCallback (CallbackProbe& p) : probe (p) {}
    ~ProbeCallback() override { probe.deleted = true; }
    void modalStateFinished (int result) override
    {
        ++probe.calls;
        probe.lastResult = result;
    }
    CallbackProbe& probe;
};

/** A left-button mouse event at pos (in component's space). */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> pos)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component,
                             &component, now, pos, now, 1, false);
}

/** A plain content of a given size. */
inline juce::Component* makeContent (int w, int h)
{
    auto* c = new juce::Component ("content");
    c->setSize (w, h);
    return c;
}
} // namespace dialogtest
