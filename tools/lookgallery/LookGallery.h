#pragma once

#include "look/VnLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace lookgallery
{
/** Gives look the colours of built-in theme themeIndex (0 "Default", 1 "Dark", 2 "Light") from
    the theme table itself, without a settings file. */
void applyBuiltInTheme (juce::LookAndFeel& look, int themeIndex);

/** One page of every kind of control the look draws, in the current theme: combo boxes of each
    "Style" (enabled and disabled), text buttons, sliders, text editors, a label, scroll bars, a
    tree, a value bubble, alert boxes, a tooltip, a table header, a property panel, a call-out
    box, window buttons and a corner resizer; and a button that opens the sample menu inside
    the page. [message thread] */
class LookGallery : public juce::Component
{
public:
    LookGallery();
    ~LookGallery() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The menu the page shows: a ticked item, one with an icon, key caps, a separator, a
        disabled item and a sub-menu. */
    static juce::PopupMenu makeSampleMenu();

    /** Opens the sample menu as a child of this page, below the menu button. */
    void openMenu();
    /** The open menu windows inside this page, the first one opened first (empty when none). */
    juce::Array<juce::Component*> findMenuWindows() const;
    /** The screen bounds (logical pixels) of the first menu's last item, the sub-menu, while
        the menu is open. */
    std::optional<juce::Rectangle<int>> findSubMenuItemOnScreen() const;
    /** Opens the open menu's sub-menu as the keyboard does (Up highlights the last item, the
        sub-menu; Right opens it), so neither the pointer nor the framework's hover timer takes
        part. False when no menu is open or the sub-menu did not open. */
    bool openSubMenu();

    /** True once the page's asynchronous layout has landed: the tree has a row for every open
        item (the framework builds them on a later message). */
    bool isLaidOut() const;

    /** Gives the "Focused" text editor the keyboard focus (once the page is showing). */
    void focusSampleEditor();

    /** Shows a real tooltip window (a desktop window) for the tooltip button. */
    void showTooltip();
    void hideTooltip();

    juce::ComboBox& getPlainComboBox();
    juce::Component& getMenuButton();
    juce::Component& getTooltipButton();

    static constexpr int pageWidth = 1240;
    static constexpr int pageHeight = 860;
    static constexpr const char* tooltipText = "(Tip) text";

private:
    struct Pieces;
    std::unique_ptr<Pieces> pieces;

    JUCE_DECLARE_NON_COPYABLE (LookGallery)
};
} // namespace lookgallery
