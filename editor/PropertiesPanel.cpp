/*
 * Lays out and paints a vertically scrolling stack of cards that hold property rows. Adding or
 * clearing sections changes the array in the scrolled holder and then runs the panel's layout,
 * which asks the sections for their preferred heights and sets their bounds; a section places its
 * rows when its size changes. Sections read column width, title height and colours from the panel,
 * so a change to those fields has no effect before the next layout or repaint. The viewport owns
 * the holder, the holder its sections, and a section its rows.
 */
#include "editor/PropertiesPanel.h"

#include "look/VnLook.h"

namespace cmn
{
namespace
{
constexpr int firstSectionY = 4;
constexpr int titledSectionMargin = 16;
constexpr int cardInset = 8;
constexpr float cardCorner = 8.0f;
constexpr int hairlineColourId = 5;
constexpr int panelTextColourId = 32;
constexpr float titleFontHeight = 15.0f;
constexpr int semiBoldWeight = 2;
} // namespace

//==============================================================================
PropertiesPanelProperty::PropertiesPanelProperty (const juce::String& label, int preferredHeightPixels)
    : juce::PropertyComponent (label, preferredHeightPixels)
{
}

PropertiesPanelProperty::~PropertiesPanelProperty() = default;

void PropertiesPanelProperty::setGroupEnds (bool isFirst, bool isLast)
{
    isFirstInGroup = isFirst;
    isLastInGroup = isLast;
    repaint();
}

void PropertiesPanelProperty::paint (juce::Graphics& g)
{
    if (! fullWidth)
        getLookAndFeel().drawPropertyComponentLabel (g, getWidth(), juce::roundToInt ((float) getHeight() * 0.85f), *this);
}

int PropertiesPanelProperty::valueAreaWidth (int rowWidth, bool isFullWidth) noexcept
{
    // Integer division leaves the odd pixel to the label: a 601 px row gives 300 to the value,
    // starting at x = 301. With isFullWidth the divisor is 1.
    return juce::jmin (rowWidth, rowWidth / (2 - (isFullWidth ? 1 : 0)));
}

juce::Rectangle<int> PropertiesPanelProperty::getValueArea() const
{
    const int b = valueAreaWidth (getWidth(), fullWidth);
    return { getWidth() - b, 0, b, getHeight() };
}

//==============================================================================
PropertiesPanel::PropertiesPanel()
{
    // Clicks on bare panel area pass through to what lies behind, while rows and other children
    // still receive theirs.
    setInterceptsMouseClicks (false, true);
    viewport.setInterceptsMouseClicks (false, true);
    viewport.setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    // The true passed with it makes the viewport delete the holder, so this raw pointer must not
    // be deleted here and stays valid until the viewport member goes.
    propertyHolder = new PropertyHolderComponent();
    viewport.setViewedComponent (propertyHolder, true);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
}

PropertiesPanel::~PropertiesPanel()
{
    clear();
}

int PropertiesPanel::getNumSections() const { return propertyHolder->sections.size(); }

PropertiesPanel::SectionComponent* PropertiesPanel::getSection (int index) const
{
    // OwnedArray answers an index out of range with null.
    return propertyHolder->sections[index];
}

void PropertiesPanel::addSection (const juce::String& title, juce::Array<juce::PropertyComponent*> rows,
                                  int insertIndex, int rowGap)
{
    if (propertyHolder->sections.isEmpty())
        repaint();

    auto* section = new SectionComponent (*this, title, rows, rowGap);
    auto& sections = propertyHolder->sections;

    if (insertIndex >= 0 && insertIndex < sections.size())
        sections.insert (insertIndex, section);
    else
        sections.add (section);

    propertyHolder->addAndMakeVisible (section);
    updateLayout();
}

void PropertiesPanel::clear()
{
    auto& sections = propertyHolder->sections;
    if (sections.isEmpty())
        return;

    // Backwards, so a removal does not shift an index still to be visited. remove() deletes the
    // section, which deletes its rows.
    for (int i = sections.size(); --i >= 0;)
        sections.remove (i);

    updateLayout();
    repaint();
}

void PropertiesPanel::paint (juce::Graphics& g)
{
    if (! propertyHolder->sections.isEmpty())
        return;

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.setFont (14.0f);
    g.drawText (messageWhenEmpty, 0, 0, getWidth(), 30, juce::Justification::centred, true);
}

void PropertiesPanel::resized()
{
    viewport.setBounds (0, 1, getWidth(), juce::jmax (getHeight() - 1, 0));
    updateLayout();
}

void PropertiesPanel::updateLayout()
{
    const int width = viewport.getMaximumVisibleWidth();
    propertyHolder->updateLayout (*this, width, viewport.getMaximumVisibleHeight());

    // A scroll bar that appeared or went changes the width: lay out once more.
    const int newWidth = viewport.getMaximumVisibleWidth();
    if (newWidth != width)
        propertyHolder->updateLayout (*this, newWidth, viewport.getMaximumVisibleHeight());
}

//==============================================================================
void PropertiesPanel::PropertyHolderComponent::updateLayout (const PropertiesPanel&, int width, int minimumHeight)
{
    int y = firstSectionY;

    for (auto* section : sections)
    {
        const int h = section->getPreferredHeight();
        section->setBounds (0, y, width, h);
        y = section->getBottom();
    }

    // At least as tall as the view: sections ending at y = 120 in a 400 px view give a 400 px
    // holder, with nothing to scroll.
    setSize (width, juce::jmax (y, minimumHeight));
    repaint();
}

//==============================================================================
PropertiesPanel::SectionComponent::SectionComponent (PropertiesPanel& ownerPanel, const juce::String& title,
                                                     const juce::Array<juce::PropertyComponent*>& newRows, int gap)
    : juce::Component (title), owner (ownerPanel), rowGap (gap)
{
    lookAndFeelChanged();

    for (auto* row : newRows)
    {
        rows.add (row);
        addAndMakeVisible (row);
        row->refresh();
    }

    // Plain juce::PropertyComponent rows are accepted too; they have no group flags, so the cast
    // skips them. Rows between the ends keep the flags they came with, false by default.
    auto groupEnds = [] (juce::PropertyComponent* row, bool first, bool last) {
        if (auto* p = dynamic_cast<PropertiesPanelProperty*> (row))
            p->setGroupEnds (first, last);
    };

    if (rows.size() == 1)
        groupEnds (rows.getFirst(), true, true);
    else if (rows.size() > 1)
    {
        groupEnds (rows.getFirst(), true, false);
        groupEnds (rows.getLast(), false, true);
    }

    // The cache is built here alone, so drawSectionShadow must be true before the section is added
    // for a shadow to appear; paint() tests both.
    if (owner.drawSectionShadow)
    {
        ShadowLayerStyle layer;
        layer.colour = 0x66000000;
        layer.radius = 7;
        shadowCache.reset (new ShadowLayerCache (layer));
    }
}

PropertiesPanel::SectionComponent::~SectionComponent()
{
    rows.clear();
}

int PropertiesPanel::SectionComponent::titleHeight() const
{
    return getName().isNotEmpty() ? owner.sectionTitleHeight : 0;
}

int PropertiesPanel::SectionComponent::getPreferredHeight() const
{
    int h = titleHeight();

    for (auto* row : rows)
        h += row->getPreferredHeight();

    // Without this test an empty section would add a gap of -rowGap. A 26 px title over three 32
    // px rows with a gap of 2 gives 26 + 96 + 4 + 16 = 142.
    if (rows.size() > 0)
        h += (rows.size() - 1) * rowGap;

    if (getName().isNotEmpty())
        h += titledSectionMargin;

    return h;
}

int PropertiesPanel::SectionComponent::getColumnX() const
{
    // Uses the panel's width, not the section's, so the column stays put when a scroll bar narrows
    // the sections. With a 600 px column, an 800 px panel gives 100; a 500 px one gives -50, and
    // the column overhangs equally on both sides.
    return (owner.getWidth() - owner.columnWidth) / 2;
}

void PropertiesPanel::SectionComponent::resized()
{
    const int x0 = getColumnX();
    int y = getName().isNotEmpty() ? titleHeight() + cardInset : 0;

    for (auto* row : rows)
    {
        row->setBounds (x0, y, owner.columnWidth, row->getPreferredHeight());
        y = row->getBottom() + rowGap;
    }
}

void PropertiesPanel::SectionComponent::paint (juce::Graphics& g)
{
    const int x0 = getColumnX();
    const int cw = owner.columnWidth;
    const int t = titleHeight();
    auto& look = getLookAndFeel();

    if (t > 0)
        drawWeightedText (g, getName(), x0, 0, cw - 4, t, titleFontHeight, look.findColour (panelTextColourId), semiBoldWeight,
                          juce::Justification::centredLeft);

    // For a titled section this is exactly the rows' area: in a 142 px section with a 26 px title
    // the card starts at 34 and is 142 - 42 = 100 high, leaving 8 px below.
    const juce::Rectangle<float> body ((float) x0, (float) (cardInset + t), (float) cw, (float) (getHeight() - (t + 16)));

    if (owner.drawSectionShadow && shadowCache != nullptr)
    {
        juce::Path shadowShape;
        shadowShape.addRoundedRectangle ((float) (x0 + 3), (float) (cardInset + t + 3), (float) juce::jmax (cw - 6, 0),
                                         juce::jmax (body.getHeight() - 6.0f, 0.0f), cardCorner);
        renderShadowLayers (*shadowCache, g, shadowShape);
    }

    g.setColour (look.findColour (owner.sectionColourId));
    g.fillRoundedRectangle (body, cardCorner);

    if (owner.drawSectionShadow)
    {
        g.setColour (look.findColour (owner.outlineColourId));
        g.drawRoundedRectangle (body, cardCorner, 1.0f);
    }
}

void PropertiesPanel::SectionComponent::paintOverChildren (juce::Graphics& g)
{
    const int x0 = getColumnX();
    const int cw = owner.columnWidth;
    if (cw <= 0)
        return;

    g.setColour (getLookAndFeel().findColour (hairlineColourId));
    // Drawn over the children, so a row's own fill cannot hide the lines. With no gap a line takes
    // the top pixel of the next row: a row from 34 to 66 gets it at y = 66. The last row has none.
    for (int i = 0; i < rows.size() - 1; ++i)
        g.fillRect (x0, rows[i]->getBottom() + rowGap, cw, 1);
}

void PropertiesPanel::SectionComponent::lookAndFeelChanged()
{
    resized();
    repaint();
}
} // namespace cmn
