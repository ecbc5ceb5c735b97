#include "presets/PluginPresetCombo.h"

#include "look/Fonts.h"
#include "presets/PluginPresetManager.h"
#include "processor/PresetManagerOwner.h"

namespace cmn
{
namespace
{
// Theme colour ids: "Toolbar background", "Toolbar text", "Toolbar active text", "Outline".
constexpr int toolbarBackgroundId = 0, toolbarTextId = 1, toolbarActiveTextId = 2, outlineId = 5;

bool hasRealItems (const juce::PopupMenu& menu)
{
    juce::PopupMenu::MenuItemIterator it (menu, false);
    while (it.next())
        if (! it.getItem().isSeparator)
            return true;
    return false;
}

void tickEqualIds (juce::PopupMenu& menu, int selectedId)
{
    juce::PopupMenu::MenuItemIterator it (menu, false);
    while (it.next())
    {
        auto& item = it.getItem();
        if (item.subMenu != nullptr)
            tickEqualIds (*item.subMenu, selectedId);
        else if (item.itemID != 0)
            item.isTicked = item.itemID == selectedId;
    }
}

bool holdsItemAtTopLevel (const juce::PopupMenu& menu, int itemId)
{
    if (itemId == 0)
        return false;
    juce::PopupMenu::MenuItemIterator it (menu, false);
    while (it.next())
        if (it.getItem().subMenu == nullptr && it.getItem().itemID == itemId)
            return true;
    return false;
}

juce::Label* labelOf (const juce::ComboBox& combo)
{
    for (auto* child : combo.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

PluginPresetCombo::ComboLnF::~ComboLnF() = default;

juce::Font PluginPresetCombo::ComboLnF::getPopupMenuFont()
{
    return getSharedFont (Fonts::interSemiBold, 14.0f);
}

PluginPresetCombo::PluginPresetCombo (juce::Component* owner)
    : juce::ComboBox (juce::String()), ownerEditor (owner)
{
    setOpaque (false);
    lookAndFeelChanged();
    // The box draws no keyboard focus, so after a click the arrow keys and Return must not
    // step or open the preset list unseen.
    setWantsKeyboardFocus (false);
}

PluginPresetCombo::~PluginPresetCombo()
{
    // An open menu would answer a combo that is gone, and it shows rows of the manager's.
    if (menuShowing || isPopupActive())
        juce::PopupMenu::dismissAllActiveMenus();

    setLookAndFeel (nullptr);
    comboLook.reset();
}

void PluginPresetCombo::lookAndFeelChanged()
{
    if (updatingLook)
        return;

    // Every look change (a theme change among them) rebuilds the look with the current theme.
    updatingLook = true;
    setLookAndFeel (nullptr);
    auto fresh = std::make_unique<ComboLnF>();
    setLookAndFeel (fresh.get());
    comboLook = std::move (fresh);
    updatingLook = false;
}

void PluginPresetCombo::resized()
{
    if (auto* label = labelOf (*this))
        label->setBounds (0, 0, 0, 0);
}

void PluginPresetCombo::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    g.setColour (findColour (toolbarBackgroundId).contrasting (0.05f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 5.0f);
    g.setColour (findColour (outlineId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), 5.0f, 1.0f);

    if (hasChangesMark)
    {
        g.setColour (findColour (toolbarActiveTextId));
        g.setFont (getSharedFont (Fonts::interBold, 20.0f));
        g.drawText ("*", 0, 0, 20, h, juce::Justification::centred, false);
    }

    auto* label = labelOf (*this);
    if (label == nullptr || ! label->isBeingEdited())
    {
        auto text = label != nullptr ? label->getText() : getText();
        if (text.isEmpty())
            text = getTextWhenNothingSelected();
        if (text.isNotEmpty())
        {
            g.setColour (findColour (toolbarTextId));
            g.setFont (getSharedFont (Fonts::interSemiBold, 14.0f));
            g.drawText (text, 20, 0, w, h, juce::Justification::centredLeft, true);
        }
    }

    juce::Path arrow;
    const float mid = (float) (h / 2);
    arrow.startNewSubPath ((float) w - 27.0f, mid - 2.0f);
    arrow.lineTo ((float) w - 20.0f, mid + 3.0f);
    arrow.lineTo ((float) w - 13.0f, mid - 2.0f);
    g.setColour (findColour (toolbarTextId).withAlpha (juce::uint8 (isEnabled() ? 0xe6 : 0x33)));
    g.strokePath (arrow, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

bool PluginPresetCombo::tickItemsContaining (int selectedId, juce::PopupMenu& menu)
{
    bool any = false;
    juce::PopupMenu::MenuItemIterator it (menu, false);
    while (it.next())
    {
        auto& item = it.getItem();
        if (item.subMenu != nullptr)
            item.isTicked = tickItemsContaining (selectedId, *item.subMenu);
        else
            item.isTicked = item.itemID != 0 && item.itemID == selectedId;
        any = any || item.isTicked;
    }
    return any;
}

juce::PopupMenu PluginPresetCombo::makePopupMenu() const
{
    const bool presets = hasRealItems (presetMenu);
    juce::PopupMenu menu = presets ? presetMenu : *const_cast<PluginPresetCombo*> (this)->getRootMenu();
    const int selected = getSelectedId();

    if (! hasRealItems (menu))
    {
        menu.addItem (1, getTextWhenNoChoicesAvailable(), false, false);
        return menu;
    }

    if (presets)
    {
        juce::PopupMenu::MenuItemIterator it (menu, false);
        while (it.next())
        {
            auto& item = it.getItem();
            if (item.subMenu != nullptr)
                item.isTicked = tickItemsContaining (selected, *item.subMenu);
            else
                item.isTicked = item.itemID != 0 && item.itemID == selected;
        }
    }
    else
    {
        tickEqualIds (menu, selected);
    }
    return menu;
}

void PluginPresetCombo::showPopup()
{
    menuShowing = true;

    auto menu = makePopupMenu();
    auto& look = getLookAndFeel();
    menu.setLookAndFeel (&look);

    auto options = juce::PopupMenu::Options().withTargetComponent (this);
    if (auto* label = labelOf (*this))
        options = look.getOptionsForComboBoxPopupMenu (*this, *label);
    if (ownerEditor != nullptr)
        options = options.withParentComponent (ownerEditor);

    // The framework hands these options on to every sub-menu, which then scrolls the item to
    // keep in view level with its parent row: with a preset near the end of a long folder
    // current, the folder opened as a few rows behind a scroll arrow, ending at its row. Only
    // the top level may need to scroll to the current preset, and only when it holds it itself;
    // a sub-menu opens at its row, moved up only as far as it must to fit.
    if (! holdsItemAtTopLevel (menu, options.getItemThatMustBeVisible()))
        options = options.withItemThatMustBeVisible (0);

    menu.showMenuAsync (options, juce::ModalCallbackFunction::forComponent (presetMenuFinished, this));
}

void PluginPresetCombo::presetMenuFinished (int result, PluginPresetCombo* combo)
{
    if (combo == nullptr)
        return;

    combo->menuShowing = false;
    combo->hidePopup();
    juce::PopupMenu::dismissAllActiveMenus();
    combo->repaint();

    if (result == 0)
        return;

    auto* owner = dynamic_cast<PresetManagerOwner*> (combo->ownerEditor);
    if (auto* manager = owner != nullptr ? owner->getPresetManager() : nullptr)
        manager->selectPreset (result);
    else
        combo->setSelectedId (result, juce::sendNotificationAsync);
}
} // namespace cmn
