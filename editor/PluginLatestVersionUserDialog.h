#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
class PluginLatestVersionChecker;

/** The new-version dialog: the question, the release notes in a read-only box, OK and Cancel,
    and the update picture (framework image 64008, when it is SVG). It copies the download
    address and the notes when it is built, so it never reaches back to the checker.

    Shown only through launch(): its own framework dialog window, launched asynchronously and
    modal, so quitting dismisses it with the other modal components; dismissal deletes both.
    OK ends the window's modal state with 1 and then opens the address (openWebLink); Cancel
    ends it with 0. [message thread] */
class PluginLatestVersionUserDialog : public juce::Component,
                                      private juce::Button::Listener
{
public:
    /** What the dialog shows and opens. */
    struct Content
    {
        juce::String productName;
        juce::String downloadUrl;
        juce::String releaseNotes;
    };

    /** Fills block with the picture's bytes; false when there are none. */
    using IconSource = std::function<bool (juce::MemoryBlock& block)>;

    static constexpr int defaultWidth = 518;
    static constexpr int defaultHeight = 269;
    /** ARGB of the dialog window's background. */
    static constexpr juce::uint32 windowBackgroundArgb = 0xff0e1621;
    /** Theme table id of "Dialog background". */
    static constexpr int dialogBackgroundColourId = 23;

    /** iconSource: empty = framework image 64008 from the embedded resources. */
    explicit PluginLatestVersionUserDialog (Content content, IconSource iconSource = {});
    ~PluginLatestVersionUserDialog() override;

    /** The content of a check that found a newer version, with the adapter's product name. */
    static Content contentOf (const PluginLatestVersionChecker& checker);

    /** Builds the dialog for checker's result and launches its window (title "A new version of
        '<product>' is available", centred on the screen, Escape closes, native title bar, not
        resizable). Returns the window (owned by itself; deleted when dismissed). */
    static juce::DialogWindow* launch (const PluginLatestVersionChecker& checker);
    static juce::DialogWindow* launch (Content content, IconSource iconSource = {});

    /** The window title for productName. */
    static juce::String windowTitleFor (const juce::String& productName);

    /** A drawable from SVG bytes: only when the bytes are UTF-8 XML (read through the guarded
        reader) whose outer tag is "svg" in any case; otherwise null. */
    static std::unique_ptr<juce::Drawable> makeIcon (const juce::MemoryBlock& bytes);

    bool hasIcon() const noexcept { return icon != nullptr; }
    const Content& getContent() const noexcept { return content; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* button) override;

    const Content content;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::Label> notesLabel;
    std::unique_ptr<juce::TextButton> okButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    std::unique_ptr<juce::TextEditor> notesBox;
    std::unique_ptr<juce::Drawable> icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionUserDialog)
};
} // namespace cmn
