#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** The processor's way to the full-window dialogs and message boxes. The processor sits below
    the controls that draw them, so the controls library registers its implementation here
    (registerDialogServices() in controls/FullClientDialog.h, also run by every dialog shown).
    Without a registration the processor's dialog services show nothing.

    Every call on the message thread. */
class DialogServices
{
public:
    virtual ~DialogServices() = default;

    /** Shows content in a full-window dialog over editor; the dialog takes ownership when this
        returns true. False (nothing shown, the caller keeps content) for a null content. */
    virtual bool showDialog (juce::Component& editor, const juce::String& title, juce::Component* content,
                             bool showDismissButton, bool closeOnOutsideClick, float dimAlpha) = 0;

    /** The question box (buttonText = 1, "Cancel" = 0) over editor; takes ownership of
        callback (may be null). */
    virtual void askUser (juce::Component& editor, const juce::String& question,
                          juce::ModalComponentManager::Callback* callback, const juce::String& buttonText) = 0;

    /** The one-button message box (buttonText = 1) over editor; takes ownership of callback
        (may be null). */
    virtual void showMessage (juce::Component& editor, const juce::String& message,
                              juce::ModalComponentManager::Callback* callback, const juce::String& buttonText) = 0;
};

/** The registered services, or null. Not owned; the registration lives for the process. */
DialogServices* getDialogServices() noexcept;

/** Installs services (null removes them). [message thread] */
void setDialogServices (DialogServices* services) noexcept;
} // namespace cmn
