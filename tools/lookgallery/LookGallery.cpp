/*
 * Builds one page of JUCE widgets in different styles and states, so that a look can be seen
 * drawing them side by side. The constructor creates the widgets and notes a fixed rectangle for
 * each in Pieces::places; resized() applies that list, so nothing has its position until the page
 * gets its size. The menu and the real tooltip window are opened on request. The menu helpers work
 * from a snapshot of the page's children that openMenu() takes, so they have to be called after
 * it.
 */
#include "tools/lookgallery/LookGallery.h"

#include "look/ImageStore.h"
#include "look/Themes.h"
#include "look/themes/ThemeColours.h"

#include <map>

namespace lookgallery
{
// Gathers one default colour per definition, keyed by colour id, and hands the whole set to the
// look in one call. If two definitions share an id, the later one wins.
void applyBuiltInTheme (juce::LookAndFeel& look, int themeIndex)
{
    std::map<int, juce::uint32> colours;
    // The clamp keeps the index inside the built-in themes: -1 picks the first theme, and a number
    // past the end picks the last.
    for (const auto& entry : cmn::themeColourDefinitions())
        colours[entry.colourId] = cmn::parseThemeColour (entry.defaultArgb[juce::jlimit (0, cmn::numBuiltInThemes - 1, themeIndex)]);
    cmn::setThemeColours (look, colours);
}

namespace
{
// Colour ids are resolved with findColour while painting, so a repaint picks up colours that have
// changed in the look.
constexpr int canvasBackgroundId = 7;
constexpr int panelTextId = 32;

// A caption above a group of samples.
struct Caption : juce::Component
{
    // Clicks pass through a caption to whatever lies beneath it.
    explicit Caption (juce::String t) : text (std::move (t)) { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics& g) override
    {
        cmn::drawWeightedText (g, text, 0, 0, getWidth(), getHeight(), 13.0f, findColour (panelTextId).withAlpha (0.7f), 2,
                               juce::Justification::centredLeft);
    }
    juce::String text;
};

// The value bubble, drawn by the look as a slider's popup would be.
struct BubbleSample : juce::BubbleComponent
{
    // With above as the only placement, the bubble sits over its target and its arrow points down.
    BubbleSample() { setAllowedPlacement (above); }
    void getContentSize (int& w, int& h) override
    {
        // BubbleComponent asks for this size when it is positioned and adds its own room for the
        // border and arrow.
        w = 60;
        h = 22;
    }
    void paintContent (juce::Graphics& g, int w, int h) override
    {
        g.setColour (findColour (38));
        g.setFont (14.0f);
        g.drawText ("-6.0 dB", 0, 0, w, h, juce::Justification::centred);
    }
};

// The tooltip as the look draws it, in place (the real window shows on its own page).
struct TooltipSample : juce::Component
{
    // The look fills the whole component, so the constructor sizes it from the same look's
    // getTooltipBounds.
    void paint (juce::Graphics& g) override { getLookAndFeel().drawTooltip (g, LookGallery::tooltipText, getWidth(), getHeight()); }
};

struct TreeSampleItem : juce::TreeViewItem
{
    // Builds its own subtree. "Item" with 3 children makes Item.1, Item.2 and Item.3; Item.1 gets
    // Item.1.1 and Item.1.2, and there the recursion ends because top is false below the root.
    // Each parent owns the items passed to addSubItem.
    TreeSampleItem (juce::String t, int children, bool top = true) : text (std::move (t))
    {
        // The first child of the top item has children of its own; the others are leaves.
        for (int i = 0; i < children; ++i)
            addSubItem (new TreeSampleItem (text + "." + juce::String (i + 1), top && i == 0 ? 2 : 0, false));
    }
    bool mightContainSubItems() override { return getNumSubItems() > 0; }
    void paintItem (juce::Graphics& g, int w, int h) override
    {
        g.setColour (getOwnerView()->findColour (panelTextId));
        g.setFont (14.0f);
        g.drawText (text, 4, 0, w - 4, h, juce::Justification::centredLeft);
    }
    juce::String text;
};

struct TableModel : juce::TableListBoxModel
{
    int getNumRows() override { return 0; }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
};

struct CallOutContent : juce::Component
{
    // The call-out box takes its size from its content, so the size has to be set before the box
    // is built around it.
    CallOutContent() { setSize (160, 60); }
    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (38));
        g.setFont (14.0f);
        g.drawFittedText ("A call-out box\npointing left", getLocalBounds(), juce::Justification::centred, 2);
    }
};

// Returns a drawable in all cases: if the resource cannot be loaded or does not parse as an image,
// the menu item gets a 12 by 12 orange square instead.
std::unique_ptr<juce::Drawable> menuIcon()
{
    juce::MemoryBlock svg;
    if (cmn::loadResourceBytes (64012, svg))
        if (auto drawable = juce::Drawable::createFromImageData (svg.getData(), svg.getSize()))
            return drawable;
    auto fallback = std::make_unique<juce::DrawableRectangle>();
    fallback->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0, 0, 12, 12)));
    fallback->setFill (juce::Colours::orange);
    return fallback;
}
} // namespace

//==============================================================================
struct LookGallery::Pieces
{
    // Owns the components made through add(). The plain pointers further down refer into this
    // array and stay valid for as long as it holds them.
    juce::OwnedArray<juce::Component> all;
    juce::OwnedArray<juce::AlertWindow> alerts;
    juce::ComboBox* plainCombo = nullptr;
    juce::TextButton* menuButton = nullptr;
    juce::TextButton* tooltipButton = nullptr;
    juce::TextEditor* focusedEditor = nullptr;
    juce::TreeView* tree = nullptr;
    // A TreeView does not own its root item, so the root is kept here. It is destroyed before the
    // tree in all, which is why the destructor detaches it first.
    std::unique_ptr<TreeSampleItem> treeRoot;
    juce::TableHeaderComponent* header = nullptr;
    TableModel tableModel;
    BubbleSample* bubble = nullptr;
    juce::Slider* bubbleSlider = nullptr;
    juce::Component* callOutAnchor = nullptr;
    juce::Component* resizable = nullptr;
    // Kept as a member because the corner resizer stores only a pointer to it.
    juce::ComponentBoundsConstrainer constrainer;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<CallOutContent> callOutContent;
    // Declared after callOutContent, so the box is destroyed before the content it refers to.
    std::unique_ptr<juce::CallOutBox> callOut;
    // The whole layout: resized() walks this list, so a component missing from it has to be
    // positioned by other means.
    std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> places;
    // The page's children just before the menu opened. The pointers are only compared, not
    // followed.
    juce::Array<juce::Component*> childrenBeforeMenu;

    // Shows the component on the page, gives ownership to all and records its rectangle. The
    // bounds are not applied here, so code in the constructor cannot read them back before
    // setSize(). The returned pointer is for further setup and is not to be deleted.
    template <typename T>
    T* add (LookGallery& owner, std::unique_ptr<T> c, juce::Rectangle<int> bounds)
    {
        auto* raw = c.get();
        owner.addAndMakeVisible (raw);
        all.add (c.release());
        places.emplace_back (raw, bounds);
        return raw;
    }
};

LookGallery::LookGallery()
    : pieces (std::make_unique<Pieces>())
{
    auto& p = *pieces;
    // A caption is 18 high and y moves on by 22 after it, which leaves 4 pixels before the
    // samples.
    const auto caption = [&] (const juce::String& text, int x, int y, int w = 260)
    { p.add (*this, std::make_unique<Caption> (text), { x, y, w, 18 }); };

    // Column 1: combo boxes of every style, enabled and disabled.
    int x = 20, y = 14;
    caption ("Combo boxes (Style)", x, y);
    y += 22;
    // Four styles, each enabled and then disabled, make eight boxes 32 pixels apart. The first
    // starts at y = 36, so the loop ends with y = 292.
    for (const juce::String style : { "", "Inspector", "InputSelector", "PresetSelector" })
    {
        for (bool enabled : { true, false })
        {
            auto box = std::make_unique<juce::ComboBox>();
            box->getProperties().set ("Style", style);
            box->addItem ((style.isEmpty() ? juce::String ("Plain") : style) + (enabled ? "" : " (disabled)"), 1);
            box->addItem ("Second choice", 2);
            box->setSelectedId (1, juce::dontSendNotification);
            box->setEnabled (enabled);
            auto* raw = p.add (*this, std::move (box), { x, y, 240, 26 });
            // Matches once, on the very first box; getPlainComboBox() relies on it.
            if (style.isEmpty() && enabled)
                p.plainCombo = raw;
            y += 32;
        }
    }

    y += 6;
    caption ("Text buttons", x, y);
    y += 22;
    // Shared by the first two columns. It returns the raw pointer, so a button can be set up
    // further after it has been added.
    const auto button = [&] (const juce::String& text, juce::Rectangle<int> bounds)
    { return p.add (*this, std::make_unique<juce::TextButton> (text), bounds); };
    button ("Plain", { x, y, 110, 30 });
    auto* toggled = button ("Toggled", { x + 125, y, 110, 30 });
    toggled->setClickingTogglesState (true);
    toggled->setToggleState (true, juce::dontSendNotification);
    y += 38;
    // JUCE gives this property no meaning of its own; it shows only with a look that reads it.
    button ("bold_text", { x, y, 110, 30 })->getProperties().set ("bold_text", true);
    button ("Disabled", { x + 125, y, 110, 30 })->setEnabled (false);
    y += 38;
    auto* left = button ("Left", { x, y, 78, 30 });
    auto* middle = button ("Mid", { x + 78, y, 78, 30 });
    auto* right = button ("Right", { x + 156, y, 78, 30 });
    // The three buttons are 78 wide and placed 78 apart, so they touch. The flags tell the look
    // which sides join a neighbour.
    left->setConnectedEdges (juce::Button::ConnectedOnRight);
    middle->setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    right->setConnectedEdges (juce::Button::ConnectedOnLeft);
    y += 44;

    caption ("Sliders (SliderObject, framework)", x, y);
    y += 22;
    auto sliderObject = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    sliderObject->getProperties().set ("Style", "SliderObject");
    sliderObject->setRange (0.0, 1.0);
    sliderObject->setValue (0.35, juce::dontSendNotification);
    p.add (*this, std::move (sliderObject), { x, y, 240, 24 });
    y += 32;
    auto frameworkSlider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    frameworkSlider->setRange (0.0, 1.0);
    frameworkSlider->setValue (0.6, juce::dontSendNotification);
    p.add (*this, std::move (frameworkSlider), { x, y, 240, 24 });

    // Column 2: text editors, label, menu and tooltip buttons, scroll bars, tree.
    x = 300;
    y = 14;
    caption ("Text editors", x, y);
    y += 22;
    const auto editor = [&] (const juce::String& text, juce::Rectangle<int> bounds)
    {
        auto e = std::make_unique<juce::TextEditor>();
        // Passing false sets the text without sending a change message to listeners.
        e->setText (text, false);
        return p.add (*this, std::move (e), bounds);
    };
    p.focusedEditor = editor ("Focused", { x, y, 240, 32 });
    y += 38;
    editor ("Read-only", { x, y, 240, 32 })->setReadOnly (true);
    y += 38;
    editor ("Disabled", { x, y, 240, 32 })->setEnabled (false);
    y += 38;
    editor ("NoOutline", { x, y, 240, 32 })->getProperties().set ("NoOutline", true);
    y += 44;

    caption ("Label", x, y);
    y += 22;
    auto label = std::make_unique<juce::Label> ("label", "A label with an outline");
    // Looked up once and stored in the label, unlike the colours read while painting. The page has
    // no parent yet, so the default look answers, and a later change of look leaves this outline
    // as it is.
    label->setColour (juce::Label::outlineColourId, findColour (16));
    p.add (*this, std::move (label), { x, y, 240, 26 });
    y += 38;

    caption ("Menu and tooltip", x, y);
    y += 22;
    p.menuButton = button ("Open menu", { x, y, 110, 30 });
    p.menuButton->onClick = [this] { openMenu(); };
    p.tooltipButton = button ("Tooltip", { x + 125, y, 110, 30 });
    p.tooltipButton->setTooltip (tooltipText);
    p.tooltipButton->onClick = [this] { showTooltip(); };
    y += 44;

    caption ("Scroll bars", x, y);
    y += 22;
    auto vertical = std::make_unique<juce::ScrollBar> (true);
    vertical->setRangeLimits (0.0, 100.0);
    // The arguments are a start and a length, not a start and an end: this thumb covers 20 to 50,
    // and the horizontal one below covers 50 to 75.
    vertical->setCurrentRange (20.0, 30.0);
    vertical->setAutoHide (false);
    p.add (*this, std::move (vertical), { x, y, 10, 120 });
    auto horizontal = std::make_unique<juce::ScrollBar> (false);
    horizontal->setRangeLimits (0.0, 100.0);
    horizontal->setCurrentRange (50.0, 25.0);
    horizontal->setAutoHide (false);
    p.add (*this, std::move (horizontal), { x + 24, y, 210, 10 });

    // A tree with open and closed items.
    auto tree = std::make_unique<juce::TreeView>();
    p.treeRoot = std::make_unique<TreeSampleItem> ("Item", 3);
    tree->setRootItem (p.treeRoot.get());
    tree->setRootItemVisible (true);
    // Both levels are opened so that all six items have a row; isLaidOut() waits for the five
    // below the root.
    p.treeRoot->setOpen (true);
    p.treeRoot->getSubItem (0)->setOpen (true);
    p.tree = p.add (*this, std::move (tree), { x + 24, y + 16, 216, 150 });
    // The tree starts 16 down and is 150 high, so it ends at 166 and 10 pixels are left before the
    // next caption.
    y += 176;

    caption ("Value bubble", x, y);
    y += 22;
    auto bubbleSlider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    bubbleSlider->setRange (0.0, 1.0);
    bubbleSlider->setValue (0.5, juce::dontSendNotification);
    // Placed 30 pixels down to leave room for the bubble above it.
    p.bubbleSlider = p.add (*this, std::move (bubbleSlider), { x, y + 30, 240, 16 });
    // The rectangle is only a placeholder; resized() moves the bubble to the slider afterwards.
    p.bubble = p.add (*this, std::make_unique<BubbleSample>(), { x, y, 10, 10 });

    // Column 3: tooltip, table header, window buttons, corner resizer, call-out box.
    x = 580;
    y = 14;
    caption ("Tooltip (drawn in place)", x, y);
    y += 22;
    {
        // Only the width and height are used. The 2000 by 2000 area is there so that its edges do
        // not limit the tip. Since y then moves on by the measured height, everything lower in
        // this column shifts with the look's tooltip size.
        const auto bounds = getLookAndFeel().getTooltipBounds (tooltipText, { 0, 0 }, { 0, 0, 2000, 2000 });
        p.add (*this, std::make_unique<TooltipSample>(), { x, y, bounds.getWidth(), bounds.getHeight() });
        y += bounds.getHeight() + 12;
    }

    caption ("Table header", x, y);
    y += 22;
    auto header = std::make_unique<juce::TableHeaderComponent>();
    header->addColumn ("Name", 1, 120);
    header->addColumn ("Type", 2, 80);
    header->addColumn ("Size", 3, 60);
    p.header = p.add (*this, std::move (header), { x, y, 300, 26 });
    y += 40;

    caption ("Window buttons", x, y);
    y += 22;
    auto close = std::make_unique<cmn::AppDocumentWindowButton>();
    auto minimise = cmn::AppDocumentWindowButton::makeMinimiseButton();
    auto disabledClose = std::make_unique<cmn::AppDocumentWindowButton>();
    disabledClose->setEnabled (false);
    p.add (*this, std::move (close), { x, y, 26, 22 });
    // Buttons 26 wide at a step of 24 overlap by 2 pixels; the disabled one at 72 stands apart.
    p.add (*this, std::move (minimise), { x + 24, y, 26, 22 });
    p.add (*this, std::move (disabledClose), { x + 72, y, 26, 22 });
    y += 36;

    caption ("Corner resizer", x, y);
    y += 22;
    auto resizable = std::make_unique<juce::Component>();
    p.resizable = p.add (*this, std::move (resizable), { x, y, 120, 60 });
    p.constrainer.setMinimumSize (60, 30);
    // The corner is a sibling of the component it resizes. 104 + 16 = 120 and 44 + 16 = 60, so it
    // starts exactly in that component's bottom right corner.
    p.add (*this, std::make_unique<juce::ResizableCornerComponent> (p.resizable, &p.constrainer), { x + 104, y + 44, 16, 16 });
    y += 76;

    caption ("Call-out box", x, y);
    y += 22;
    p.callOutAnchor = p.add (*this, std::make_unique<juce::TextButton> ("Anchor"), { x, y + 30, 70, 26 });
    y += 110;

    // Column 4: a property panel.
    x = 920;
    y = 14;
    caption ("Property panel", x, y);
    y += 22;
    auto panel = std::make_unique<juce::PropertyPanel>();
    juce::Array<juce::PropertyComponent*> properties;
    // Being static, the values are shared by all pages in the process, and an edit made on one
    // page is still there on the next. Both text rows refer to name, so they show the same text.
    static juce::Value name ("Brimtor"), on (true), choice (2);
    properties.add (new juce::TextPropertyComponent (name, "Name", 40, false));
    properties.add (new juce::BooleanPropertyComponent (on, "Enabled", "On"));
    // The two lists are matched by position: choice holds 2, so "128" is shown.
    properties.add (new juce::ChoicePropertyComponent (choice, "Buffer", { "64", "128", "256" }, { 1, 2, 3 }));
    auto* disabledProperty = new juce::TextPropertyComponent (name, "Disabled", 40, false);
    disabledProperty->setEnabled (false);
    properties.add (disabledProperty);
    // The panel takes ownership of the property components, which is why they are created with
    // plain new and not stored in Pieces.
    panel->addSection ("Audio device", properties, true);
    panel->addSection ("Closed section", {}, false);
    p.add (*this, std::move (panel), { x, y, 300, 220 });

    // Bottom row: the three alert boxes.
    x = 20;
    y = 600;
    caption ("Alert boxes", x, y - 22);
    const juce::MessageBoxIconType types[] { juce::MessageBoxIconType::WarningIcon, juce::MessageBoxIconType::InfoIcon,
                                             juce::MessageBoxIconType::QuestionIcon };
    const char* titles[] { "Warning", "Information", "Question" };
    for (int i = 0; i < 3; ++i)
    {
        // Used as an ordinary child of the page and not run modally, so it is drawn in place. It
        // is owned by alerts and enters places by hand, because it does not go through add().
        auto* alert = new juce::AlertWindow (titles[i], "The look draws the box, the icon and this text.", types[i]);
        alert->addButton ("OK", 1);
        // Only the question box gets a second button, so both button layouts can be seen.
        if (types[i] == juce::MessageBoxIconType::QuestionIcon)
            alert->addButton ("Cancel", 0);
        p.alerts.add (alert);
        addAndMakeVisible (alert);
        // The boxes start at 20, 425 and 830. Each is 390 wide, which leaves gaps of 15, and the
        // last ends at 1220, level with the property panel.
        p.places.emplace_back (alert, juce::Rectangle<int> (x + i * 405, y, 390, 230));
    }

    // The change of size calls resized(), which applies the recorded places. It has to follow the
    // last entry in places and come before the call-out box, which reads its anchor's bounds.
    setSize (pageWidth, pageHeight);

    // The call-out box lives in the page, pointing at its anchor.
    p.callOutContent = std::make_unique<CallOutContent>();
    // The anchor's bounds are already in page coordinates, as the box expects with the page as its
    // parent. The box adds itself to the page and is not in places, so resized() does not move it.
    p.callOut = std::make_unique<juce::CallOutBox> (*p.callOutContent, p.callOutAnchor->getBounds(), this);
}

// Takes down what refers to the page or its pieces while they still exist: the tooltip, the menus
// parented to the page, the tree's link to its root, then the call-out box.
// dismissAllActiveMenus() closes menus across the whole application, not just this page's.
LookGallery::~LookGallery()
{
    hideTooltip();
    juce::PopupMenu::dismissAllActiveMenus();
    if (pieces->tree != nullptr)
        pieces->tree->setRootItem (nullptr);
    pieces->callOut.reset();
}

void LookGallery::paint (juce::Graphics& g)
{
    g.fillAll (findColour (canvasBackgroundId));
}

void LookGallery::resized()
{
    // The rectangles are fixed, so a different page size does not rearrange anything.
    for (auto& [component, bounds] : pieces->places)
        component->setBounds (bounds);

    // The columns were added with widths of 120, 80 and 60, in total 260; they are stretched to
    // fill the header's 300.
    if (pieces->header != nullptr)
        pieces->header->resizeAllColumnsToFit (300);

    // Runs after the loop because it needs the slider's final bounds and replaces the bubble's
    // placeholder ones. Cutting the width from 240 to 120 makes the bubble point at the middle of
    // the slider's left half, and 0 leaves no gap between them.
    if (pieces->bubble != nullptr && pieces->bubbleSlider != nullptr)
        pieces->bubble->setPosition (pieces->bubbleSlider->getBounds().withWidth (120), 0);
}

// "Themes" has to stay the last entry: findSubMenuItemOnScreen() looks for the lowest row and
// openSubMenu() reaches it by stepping up from the top. Item ids are non-zero because JUCE reports
// 0 when a menu is dismissed.
juce::PopupMenu LookGallery::makeSampleMenu()
{
    juce::PopupMenu themes;
    themes.addItem (11, "Default", true, true);
    themes.addItem (12, "Dark");
    themes.addItem (13, "Light");

    juce::PopupMenu menu;
    menu.addItem (1, "Ticked item", true, true);
    juce::PopupMenu::Item withIcon ("Item with an icon");
    withIcon.itemID = 2;
    withIcon.image = menuIcon();
    menu.addItem (std::move (withIcon));
    juce::PopupMenu::Item withKeys ("Save preset");
    withKeys.itemID = 3;
    // This is display text only; it does not bind a key.
    withKeys.shortcutKeyDescription = "S";
    menu.addItem (std::move (withKeys));
    juce::PopupMenu::Item twoKeys ("Undo");
    twoKeys.itemID = 4;
    twoKeys.shortcutKeyDescription = "^Z";
    menu.addItem (std::move (twoKeys));
    menu.addSeparator();
    juce::PopupMenu::Item disabled ("Disabled item");
    disabled.itemID = 5;
    disabled.isEnabled = false;
    disabled.shortcutKeyDescription = "D";
    menu.addItem (std::move (disabled));
    menu.addSubMenu ("Themes", themes);
    return menu;
}

void LookGallery::openMenu()
{
    // The snapshot has to be taken before the menu is shown, or the menu's own window would be
    // counted among the old children.
    pieces->childrenBeforeMenu.clearQuick();
    for (auto* child : getChildren())
        pieces->childrenBeforeMenu.add (child);
    // Returns at once. With the page as parent, the menu windows become its children and not
    // desktop windows, which is what findMenuWindows() depends on. No callback is given, so the
    // chosen item has no effect here.
    makeSampleMenu().showMenuAsync (juce::PopupMenu::Options()
                                        .withParentComponent (this)
                                        .withTargetComponent (pieces->menuButton)
                                        .withMinimumWidth (220));
}

// Until openMenu() has run the snapshot is empty, and each visible child would pass as a menu.
// Callers treat the first entry as the main menu and a second one as its submenu.
juce::Array<juce::Component*> LookGallery::findMenuWindows() const
{
    // Menus opened with this page as their parent are the children it did not have before.
    juce::Array<juce::Component*> menus;
    for (auto* child : getChildren())
        if (! pieces->childrenBeforeMenu.contains (child) && child->isVisible())
            menus.add (child);
    return menus;
}

std::optional<juce::Rectangle<int>> LookGallery::findSubMenuItemOnScreen() const
{
    const auto menus = findMenuWindows();
    if (menus.isEmpty())
        return {};
    juce::Component* last = nullptr;
    // Picks the visible row with the greatest y; with rows at 4, 28 and 52 it is the one at 52.
    // The result is empty when no menu is open or it has no visible rows.
    for (auto* item : menus.getFirst()->getChildren())
        if (item->isVisible() && (last == nullptr || item->getY() > last->getY()))
            last = item;
    if (last == nullptr)
        return {};
    return last->getScreenBounds();
}

// Drives the menu by keyboard: with nothing highlighted, up wraps round to the last entry,
// "Themes", and right opens it. If another row were highlighted already, up would land elsewhere.
// Success is judged by a second menu window being present, not by the key results.
bool LookGallery::openSubMenu()
{
    const auto menus = findMenuWindows();
    if (menus.isEmpty())
        return false;
    auto* menu = menus.getFirst();
    menu->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    return findMenuWindows().size() >= 2;
}

// The tree creates its row components some time after its items are set, so this stays false until
// the children of the root and of its first child all have one. Without a tree there is nothing to
// wait for.
bool LookGallery::isLaidOut() const
{
    if (pieces->tree == nullptr || pieces->treeRoot == nullptr)
        return true;
    const auto rowShows = [this] (const juce::TreeViewItem* item)
    {
        for (int i = 0; i < item->getNumSubItems(); ++i)
            if (pieces->tree->getItemComponent (item->getSubItem (i)) == nullptr)
                return false;
        return true;
    };
    return rowShows (pieces->treeRoot.get()) && rowShows (pieces->treeRoot->getSubItem (0));
}

void LookGallery::focusSampleEditor()
{
    // JUCE expects a component to be on screen before it takes the focus, so the call does nothing
    // while the page is not showing.
    if (pieces->focusedEditor != nullptr && pieces->focusedEditor->isShowing())
        pieces->focusedEditor->grabKeyboardFocus();
}

void LookGallery::showTooltip()
{
    if (pieces->tooltipWindow == nullptr)
    {
        // Without a parent the window sits on the desktop. The delay of 100000 ms keeps hovering
        // from raising a tip for 100 seconds, so in practice a tip comes from displayTip().
        pieces->tooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, 100000);
        // The look draws a rounded body with a shadow margin: the window must not be opaque.
        pieces->tooltipWindow->setOpaque (false);
    }
    const auto anchor = pieces->tooltipButton->getScreenBounds();
    // The position is in screen coordinates, hence getScreenBounds(): centred under the button and
    // 4 pixels below it.
    pieces->tooltipWindow->displayTip ({ anchor.getCentreX(), anchor.getBottom() + 4 }, tooltipText);
}

// Also destroys the window, so the next showTooltip() builds a new one. Calling it with no tooltip
// open is harmless, and the destructor does so.
void LookGallery::hideTooltip()
{
    if (pieces->tooltipWindow != nullptr)
        pieces->tooltipWindow->hideTip();
    pieces->tooltipWindow.reset();
}

// The constructor sets this pointer, as it does for the two getters below, so there is no null
// check. The references last only as long as the page.
juce::ComboBox& LookGallery::getPlainComboBox()
{
    return *pieces->plainCombo;
}

juce::Component& LookGallery::getMenuButton()
{
    return *pieces->menuButton;
}

juce::Component& LookGallery::getTooltipButton()
{
    return *pieces->tooltipButton;
}
} // namespace lookgallery
