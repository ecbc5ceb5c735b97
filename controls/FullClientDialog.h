#pragma once

#include "look/VnLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace cmn
{
/** Posted to a FullClientDialog with postCommandMessage, closes it asynchronously. */
constexpr int closeDialogCommand = 0x3E93FE4B;

/** Marker: a component that implements it still receives mouse events while a dialog is modal. */
class IDraggableComponent
{
public:
    virtual ~IDraggableComponent() = default;
};

/** A small round button drawn from a vector shape: 1 "minimise", 2 "maximise", 4 "close"; any
    other type has no shape and no name. */
class AppShapeButton : public juce::Button
{
public:
    explicit AppShapeButton (int shapeType);
    ~AppShapeButton() override;

    void clicked() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Path shape;
    juce::Path toggledShape;
    float shapeAlpha = 1.0f;
};

/** The round close cross of dialogs and of the side panel. */
class DismissButton : public AppShapeButton
{
public:
    DismissButton() : AppShapeButton (4) {}
};

/** The one kind of modal dialog: an overlay covering the whole editor that dims it, draws a
    rounded panel with a soft shadow behind one content component and holds the modal state
    until closeDialogCommand is posted to it. Show one with showFullClientDialog; the modal
    manager owns it (through its Callback) and deletes it, with its content, once it closed.
    [message thread] */
class FullClientDialog : public juce::Component
{
public:
    struct Options
    {
        float dimAlpha = 0.0f;            // opacity of the black veil; 0 = none
        bool showDismissButton = false;   // a dismiss cross at the content's top-right corner
        bool closeOnOutsideClick = false; // an outside click or Escape closes (with the cross only)
    };

    /** Owns the dialog as a member: the modal manager deletes the callback, and with it the
        dialog, once the modal state ended. */
    class Callback;

    class MessageBox;

    /** Builds the dialog (not yet shown); used by showFullClientDialog through the callback. */
    FullClientDialog (juce::Component* parent, const juce::String& title, juce::Component* content,
                      const Options& options);
    ~FullClientDialog() override;

    /** Time from showing until an outside click or Escape may close a dialog that allows it.
        Tests may shorten it. */
    static inline int outsideClickDelayMs = 2000;

    // Read by tests and by the code that shows the dialog.
    juce::Component* getContent() const noexcept { return content.get(); }
    DismissButton* getDismissButton() const noexcept { return dismissButton.get(); }
    juce::Rectangle<int> getFrame() const noexcept { return frame; }
    const juce::Path& getFramePath() const noexcept { return framePath; }
    float getDimAlpha() const noexcept { return dimAlpha; }
    bool isClosableFromOutside() const noexcept { return closeOnOutsideClick; }
    int getSavedEditorWidth() const noexcept { return savedEditorWidth; }
    int getSavedEditorHeight() const noexcept { return savedEditorHeight; }

    /** The veil's alpha byte for a dim alpha: 255 from 1 up, else round (dimAlpha * 255) with
        ties to even. */
    static juce::uint8 veilAlphaFor (float dimAlpha) noexcept;

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    void parentSizeChanged() override;
    void handleCommandMessage (int commandId) override;
    bool canModalEventBeSentToComponent (const juce::Component* target) override;
    void inputAttemptWhenModal() override;

private:
    friend juce::WeakReference<FullClientDialog> showFullClientDialog (juce::Component*, const juce::String&,
                                                                       juce::Component*, bool, bool, float);

    void show (juce::Component& parentComponent, const Options& requested);
    void enlargeEditor (juce::Component& editor);
    void recomputeFrame();
    void rebuildFramePath();
    void layoutDismissButton();
    void keepContentInside();
    void closeFromOutside();

    juce::WeakReference<juce::Component> parent;
    std::unique_ptr<juce::Component> content;
    juce::Rectangle<int> frame, lastBounds;
    std::unique_ptr<DismissButton> dismissButton;
    float dimAlpha = 0.0f;
    bool showDismissButton = false;
    bool closeOnOutsideClick = false;
    juce::Path framePath;
    juce::Image shadowImage;
    bool dragging = false;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer dragConstrainer;
    int savedEditorHeight = -1;
    int savedEditorWidth = -1;
    std::optional<bool> savedDialogShowing; // the editor's flag before this dialog set it
    bool destroying = false;

    /** Hears the keys that reach the parent: Escape acts on the open dialog also while the
        focus is outside it (a control of the dialog that went away handed the focus back to the
        editor, which takes events again once the dialog may close from outside). */
    struct ParentKeys : juce::KeyListener
    {
        explicit ParentKeys (FullClientDialog& d) : dialog (d) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
        FullClientDialog& dialog;
    } parentKeys { *this };

    // The outside-click delay: a timer of the dialog's own, so none is left pending (and
    // unfreed) when the dialog or the process ends first.
    struct OutsideClickTimer : juce::Timer
    {
        std::function<void()> fire;
        void timerCallback() override
        {
            stopTimer();
            if (fire)
                fire();
        }
    } outsideClickTimer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FullClientDialog)
    JUCE_DECLARE_NON_COPYABLE (FullClientDialog)
};

class FullClientDialog::Callback : public juce::ModalComponentManager::Callback
{
public:
    Callback (juce::Component* parent, const juce::String& title, juce::Component* content, const Options& options)
        : dialog (parent, title, content, options)
    {
    }

    void modalStateFinished (int) override {}

    FullClientDialog dialog;
};

/** Shows content (ownership passes to the dialog) in a full-window dialog over parent and
    returns at once. Without content nothing happens; without a parent nothing is shown and the
    content is deleted. Only the first open dialog of a parent dims it. The dialog closes when
    closeDialogCommand is posted to it. Returns a weak reference to the dialog (empty when
    nothing was shown). [message thread] */
juce::WeakReference<FullClientDialog> showFullClientDialog (juce::Component* parent, const juce::String& title,
                                                            juce::Component* content, bool showDismissButton,
                                                            bool closeOnOutsideClick, float dimAlpha);

/** A message or question panel shown as a dialog's content: a glyph at the top, the text
    centred below it, one full-width button per answer at the bottom (first pair on top). A
    button press closes the dialog and reports the button's result code to the callback; any
    other ending deletes the callback uncalled. [message thread] */
class FullClientDialog::MessageBox : public juce::Component
{
public:
    class MsgTextButton : public juce::TextButton
    {
    public:
        using juce::TextButton::TextButton;
        ~MsgTextButton() override;

        int result = -1;
    };

    MessageBox (const juce::String& messageText, const std::vector<std::pair<juce::String, int>>& buttonPairs,
                const juce::String& glyph);
    ~MessageBox() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** A button's click: posts the close to the enclosing dialog, then tells the callback. */
    void exitMessageBox (MsgTextButton* button);

    /** Replaces the callback (a previous one is deleted uncalled); takes ownership. */
    void setCallback (juce::ModalComponentManager::Callback* newCallback);

    /** Text without spaces (a file path, a web address) broken into lines for the box's text:
        after a "/" where the next part would not fit, and anywhere within a part longer than a
        line. Text that fits one line comes back as it is. */
    static juce::String breakIntoLines (const juce::String& unspacedText);

    /** The width the message text is laid out in, and its font. */
    static constexpr float textWidth = 238.0f;
    static juce::Font textFont();

    const juce::String message; // the text shown, as given
    juce::TextLayout textLayout;
    int buttonHeight = 28;
    juce::String glyph;
    juce::Rectangle<float> textArea;
    juce::OwnedArray<MsgTextButton> buttons;
    std::shared_ptr<VnLook> look;
    std::unique_ptr<juce::ModalComponentManager::Callback> callback;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MessageBox)
    JUCE_DECLARE_NON_COPYABLE (MessageBox)
};

/** A one-button box (buttonText = result 1, information glyph) over editor, titled with the
    product name, with the dismiss button, never closed from outside, dim alpha 0.5. Takes
    ownership of callback (may be null). With no editor nothing is shown and the callback is
    deleted uncalled. */
void showMessageBox (juce::Component* editor, const juce::String& message,
                     juce::ModalComponentManager::Callback* callback, const juce::String& buttonText);

/** The same with two buttons, buttonText (result 1) above "Cancel" (result 0), question glyph. */
void askUserBox (juce::Component* editor, const juce::String& question,
                 juce::ModalComponentManager::Callback* callback, const juce::String& buttonText);

/** Registers these dialogs as the processor's dialog services (processor/DialogServices.h).
    Idempotent. Runs by itself when a program that links this file starts, and with every dialog
    shown. */
void registerDialogServices();
} // namespace cmn
