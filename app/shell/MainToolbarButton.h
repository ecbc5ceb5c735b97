#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
/** The icon button of the editor's toolbar, the settings dialog and the About panel: its text
    is one glyph of the icon font. While the pointer is over it, the main window cannot be
    dragged by it. [message thread] */
class MainToolbarButton : public juce::TextButton
{
public:
    MainToolbarButton();
    explicit MainToolbarButton (const juce::String& glyph);
    ~MainToolbarButton() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    juce::String getTooltip() override;

    /** With an empty tooltip, show "Undo". */
    bool undoTooltip = false;
    /** With an empty tooltip and undoTooltip clear, show "Redo". */
    bool redoTooltip = false;
    /** The glyph is drawn at a height of button height × textScale / 2.7. */
    float textScale = 1.0f;

    /** Theme colour ids the button draws with ("Toolbar text", "Toolbar active text",
        "Toolbar hover"); the shared look answers them with the current theme's colours. */
    static constexpr int toolbarTextColourId = 1;
    static constexpr int toolbarActiveTextColourId = 2;
    static constexpr int toolbarHoverColourId = 4;

private:
    void setWindowMovableByBackground (bool shouldBeMovable);
    juce::Colour themeColour (int themeColourId) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainToolbarButton)
};
} // namespace cmn
