/*
 * Implements rows that fill a properties panel: choices, on/off switches, actions and notes. The
 * on/off rows keep their state in a juce::Value that copies share, so a change made in one row
 * repaints the others; choice and action rows hold a callback that their copies call too. A
 * callback may rebuild the page and delete the row that calls it, so handlers do their own work
 * first and call it last. Row fills are rounded where they meet the corners of the section's card.
 */
#include "editor/PropertyRows.h"

#include "look/IconGlyphs.h"
#include "look/VnLook.h"

namespace cmn
{
namespace
{
constexpr float rowCorner = 8.0f;
constexpr int panelForegroundColourId = 31;
constexpr int panelTextColourId = 32;
constexpr int panelBackgroundActiveColourId = 33;

juce::Path roundedRect (juce::Rectangle<float> r, bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), rowCorner, rowCorner, topLeft, topRight,
                           bottomLeft, bottomRight);
    return p;
}

bool isEnabledWithParents (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return false;
    return true;
}
} // namespace

//==============================================================================
void ReselectableComboBox::showPopup()
{
    // The framework's own popup, with a result handler that also hears the selected item again.
    auto menu = *getRootMenu();
    // The menu is a copy, so the ticks set here leave the box's own menu as it is. Item id 0 marks
    // entries that cannot be chosen, such as separators.
    if (menu.getNumItems() > 0)
    {
        const int selectedId = getSelectedId();
        for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
            if (auto& item = iterator.getItem(); item.itemID != 0)
                item.isTicked = item.itemID == selectedId;
    }
    else
        menu.addItem (1, getTextWhenNoChoicesAvailable(), false, false);

    auto& lf = getLookAndFeel();
    menu.setLookAndFeel (&lf);

    // The framework keeps the box's text label private, so the first Label among the children is
    // taken for it; the look needs it to work out the popup's options.
    juce::Label* label = nullptr;
    for (auto* child : getChildren())
        if (label == nullptr)
            label = dynamic_cast<juce::Label*> (child);
    const auto options = label != nullptr ? lf.getOptionsForComboBoxPopupMenu (*this, *label)
                                          : juce::PopupMenu::Options().withTargetComponent (this);

    // The popup is asynchronous and the box may be deleted while it is open; the handler then
    // finds null and does nothing.
    const juce::Component::SafePointer<ReselectableComboBox> weak (this);
    menu.showMenuAsync (options, [weak] (int result) {
        if (auto* box = weak.getComponent())
        {
            // Clears the box's record of an open popup, without which it would not open again, and
            // must come before the pick, which may delete the box. A result of 0 means the popup
            // was dismissed without a choice.
            box->hidePopup();
            if (result != 0)
                box->pickFromPopup (result);
        }
    });
}

void ReselectableComboBox::pickFromPopup (int itemId)
{
    // setSelectedId() reports nothing when the id stays the same, so that case needs its own call;
    // without a handler the repeated pick has no effect.
    if (itemId == getSelectedId() && onChosenAgain)
        onChosenAgain(); // may delete this box
    else
        setSelectedId (itemId);
}

//==============================================================================
CallbackComboProperty::CallbackComboProperty (const juce::String& name, const juce::StringArray& itemsToShow,
                                              const juce::String& initial,
                                              std::function<void (const juce::String&)> callbackToUse,
                                              Rechoice rechoiceToUse)
    : PropertiesPanelProperty (name), callback (std::move (callbackToUse)), items (itemsToShow), initialText (initial),
      rechoice (rechoiceToUse)
{
    comboBox.addItemList (items, 1);
    comboBox.getProperties().set ("Style", "Inspector");
    // This sends a change notification later, when onChange is already set; the comparison with
    // initialText below keeps it from reaching the callback.
    comboBox.setText (initialText, juce::sendNotificationAsync);
    comboBox.onChange = [this] {
        const auto text = comboBox.getText();
        if (text != initialText && callback)
            callback (text); // may delete this row: nothing of it is used afterwards
    };
    if (rechoice == Rechoice::callsBack)
        comboBox.onChosenAgain = [this] {
            if (callback)
                callback (comboBox.getText()); // may delete this row
        };
    addAndMakeVisible (comboBox);
}

CallbackComboProperty::~CallbackComboProperty() = default;

void CallbackComboProperty::resized()
{
    const int b = valueAreaWidth (getWidth(), fullWidth);
    comboBox.setBounds (getWidth() - b, 0, b, getHeight());
}

std::unique_ptr<PropertiesPanelProperty> CallbackComboProperty::clone() const
{
    // The copy starts from the initial text, not from a choice made since, and calls a copy of the
    // same callback. The row with the test button inherits this, so its copy is a plain choice
    // row.
    return std::make_unique<CallbackComboProperty> (getName(), items, initialText, callback, rechoice);
}

//==============================================================================
CallbackComboPropertyWithTestButton::CallbackComboPropertyWithTestButton (
    const juce::String& name, const juce::StringArray& itemsToShow, const juce::String& initial,
    std::function<void (const juce::String&)> callbackToUse, juce::AudioDeviceManager& deviceManager,
    Rechoice rechoiceToUse)
    : CallbackComboProperty (name, itemsToShow, initial, std::move (callbackToUse), rechoiceToUse)
{
    testButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    // Held by reference: the device manager must outlive the row.
    testButton.onClick = [&deviceManager] { deviceManager.playTestSound(); };
    addAndMakeVisible (testButton);
}

CallbackComboPropertyWithTestButton::~CallbackComboPropertyWithTestButton() = default;

void CallbackComboPropertyWithTestButton::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int b = valueAreaWidth (w, fullWidth);
    // The button's strip takes 70 px from the value area, or all of it if that is narrower. A 600
    // by 32 row gives a box at x = 300, 230 wide, and a button at x = 538, 54 wide and 22 high.
    const int m = juce::jmin (b, 70);
    testButton.setBounds (w - m + 8, 5, juce::jmax (0, m - 16), juce::jmax (0, h - 10));
    comboBox.setBounds (w - b, 0, b - m, h);
}

//==============================================================================
PropertiesPanel::BoolComponent::BoolComponent (const juce::String& name, bool initialState,
                                               const juce::StringArray& texts)
    : PropertiesPanelProperty (name), stateTexts (texts), value (initialState)
{
    startListening();
}

PropertiesPanel::BoolComponent::BoolComponent (const juce::String& name, juce::Value& valueToShare,
                                               const juce::StringArray& texts)
    : PropertiesPanelProperty (name), stateTexts (texts)
{
    // Shared before the listener is added, so switching the source does not call valueChanged().
    value.referTo (valueToShare);
    startListening();
}

void PropertiesPanel::BoolComponent::startListening()
{
    value.addListener (this);
    // Fixes the row to the application's default look, whatever look its parents use.
    setLookAndFeel (&juce::LookAndFeel::getDefaultLookAndFeel());
    lookAndFeelChanged();
}

PropertiesPanel::BoolComponent::~BoolComponent()
{
    value.removeListener (this);
    setLookAndFeel (nullptr);
}

void PropertiesPanel::BoolComponent::mouseEnter (const juce::MouseEvent&) { repaint(); }
void PropertiesPanel::BoolComponent::mouseExit (const juce::MouseEvent&) { repaint(); }
void PropertiesPanel::BoolComponent::lookAndFeelChanged() { repaint(); }

bool PropertiesPanel::BoolComponent::hitTest (int x, int y)
{
    if (! isEnabledWithParents (*this))
        return false;
    // Clicks on the label half miss the row: at 600 px wide it accepts x from 300 to 599. If the
    // row or a parent is disabled, it misses everywhere.
    const int w = getWidth();
    const int b = valueAreaWidth (w, fullWidth);
    return x >= w - b && x < w && y >= 0 && y < getHeight();
}

void PropertiesPanel::BoolComponent::mouseUp (const juce::MouseEvent&)
{
    // Writing the value notifies its listeners asynchronously, copies of the row included, so this
    // row repaints at once by itself.
    value = ! (bool) value.getValue();
    repaint();
}

void PropertiesPanel::BoolComponent::valueChanged (juce::Value& changed)
{
    if (changed.refersToSameSourceAs (value))
        repaint();
}

void PropertiesPanel::BoolComponent::paintState (juce::Graphics& g, juce::Colour textColour)
{
    const bool state = (bool) value.getValue();
    const bool over = isMouseOver (false);
    const auto area = getValueArea();

    if (over || state)
    {
        g.setColour (findColour (juce::TextButton::buttonColourId).withAlpha ((juce::uint8) (state ? 0xe6 : 0xb2)));
        // On wins over hover: alpha 0xe6 when on, 0xb2 when merely hovered, no fill otherwise.
        // Only the right corners can be rounded, since the value area ends at the card's right
        // edge.
        g.fillPath (roundedRect (area.toFloat(), false, isFirstInGroup, false, isLastInGroup));
    }

    drawCentredText (g, stateTexts[state ? 1 : 0], textColour, area.toFloat());
}

void PropertiesPanel::BoolComponent::paint (juce::Graphics& g)
{
    auto text = findColour (panelTextColourId);
    if (! isEnabledWithParents (*this))
        text = text.withAlpha ((juce::uint8) 0x80);

    paintState (g, text);
    PropertiesPanelProperty::paint (g);
}

std::unique_ptr<PropertiesPanelProperty> PropertiesPanel::BoolComponent::clone() const
{
    // Copying a Value shares its source; the local is needed because the constructor takes a
    // non-const reference. A ChannelToggleProperty is copied as a plain BoolComponent, and
    // flipping the copy still reaches onToggle through the original row's listener.
    auto shared = value;
    return std::make_unique<BoolComponent> (getName(), shared, stateTexts);
}

//==============================================================================
ChannelToggleProperty::ChannelToggleProperty (const juce::String& name, bool initialState,
                                              std::function<void (bool)> callback)
    : BoolComponent (name, initialState, { "Disabled", "Enabled" }), onToggle (std::move (callback))
{
    setPreferredHeight (28);
    repaint();
}

void ChannelToggleProperty::paint (juce::Graphics& g)
{
    const auto foreground = findColour (panelForegroundColourId);
    const auto darker = juce::Colour ((juce::uint8) ((float) foreground.getRed() / 1.015f),
                                      (juce::uint8) ((float) foreground.getGreen() / 1.015f),
                                      (juce::uint8) ((float) foreground.getBlue() / 1.015f), foreground.getAlpha());
    g.setColour (darker);
    g.fillPath (roundedRect (getLocalBounds().toFloat(), isFirstInGroup, isFirstInGroup, isLastInGroup, isLastInGroup));

    paintState (g, findColour (panelTextColourId));
    PropertiesPanelProperty::paint (g);
}

void ChannelToggleProperty::valueChanged (juce::Value& changed)
{
    // A click and a change made through a copy both arrive here. The repaint comes first because
    // the row may be gone after the callback.
    repaint();
    if (onToggle)
        onToggle ((bool) changed.getValue()); // may rebuild the page and delete this row
}

//==============================================================================
PropertiesPanel::ActionComponent::ActionComponent (std::function<void()> actionToRun, const juce::String& glyph,
                                                   const juce::String& text, bool top, bool bottom)
    : PropertiesPanelProperty (text, 32), curveTop (top), curveBottom (bottom), action (std::move (actionToRun)),
      iconGlyph (glyph)
{
    fullWidth = true;
    repaint();
    resized();
}

void PropertiesPanel::ActionComponent::mouseEnter (const juce::MouseEvent&)
{
    isHovered = true;
    repaint();
}

void PropertiesPanel::ActionComponent::mouseExit (const juce::MouseEvent&)
{
    isHovered = false;
    repaint();
}

void PropertiesPanel::ActionComponent::mouseUp (const juce::MouseEvent&)
{
    if (action)
        action(); // may delete this row
}

void PropertiesPanel::ActionComponent::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (isHovered)
    {
        g.setColour (findColour (panelBackgroundActiveColourId));
        // The corners follow the flags given at construction, not the group flags, so the caller
        // must match them to the row's place in its section.
        g.fillPath (roundedRect (getLocalBounds().toFloat(), curveTop, curveTop, curveBottom, curveBottom));
    }

    // A square cell for the icon: in a 600 by 32 row d is 32, and the text starts at x = 32 with
    // 568 px.
    const int d = juce::jmin (w, h);
    const auto text = findColour (panelTextColourId);
    drawIconGlyph (g, iconGlyph, { 0, 0, d, h }, text, 12);
    drawRegularText (g, getName(), { d, 0, w - d, h }, text, juce::Justification::centredLeft);
}

NoteProperty::NoteProperty (const juce::String& text) : PropertiesPanelProperty (text, 32)
{
    fullWidth = true;
}

void NoteProperty::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const int d = juce::jmin (w, h);
    const auto text = findColour (panelTextColourId);
    drawIconGlyph (g, IconGlyphs::get().infoOutline, { 0, 0, d, h }, text, 12);
    drawRegularText (g, getName(), { d, 0, w - d, h }, text, juce::Justification::centredLeft);
}

std::unique_ptr<PropertiesPanelProperty> NoteProperty::clone() const
{
    return std::make_unique<NoteProperty> (getName());
}

std::unique_ptr<PropertiesPanelProperty> PropertiesPanel::ActionComponent::clone() const
{
    // The copy runs the same action, so whatever the action refers to must outlive both rows.
    return std::make_unique<ActionComponent> (action, iconGlyph, getName(), curveTop, curveBottom);
}
} // namespace cmn
