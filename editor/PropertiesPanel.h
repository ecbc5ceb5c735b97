#pragma once

#include "controls/BouncingViewport.h"
#include "look/Shadows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
/** A row of a properties panel: the framework's property component (its name is the row's
    label) that can copy itself and is told where it sits in its section. [message thread] */
class PropertiesPanelProperty : public juce::PropertyComponent
{
public:
    PropertiesPanelProperty (const juce::String& label, int preferredHeightPixels = 32);
    ~PropertiesPanelProperty() override;

    /** Brings the row up to date with its value; rows bound to a value leave it empty. */
    void refresh() override {}

    /** A new row (owned by the caller) with the same label acting on the same value, or null
        when the row cannot be copied. */
    virtual std::unique_ptr<PropertiesPanelProperty> clone() const { return nullptr; }

    /** Stores whether the row is the first and the last of its section, and repaints. */
    virtual void setGroupEnds (bool isFirst, bool isLast);

    /** The label (unless fullWidth): the look's property label at 0.85 of the row height. */
    void paint (juce::Graphics& g) override;

    /** Right part of the row that holds its control: the right half, or all of it when fullWidth. */
    juce::Rectangle<int> getValueArea() const;
    /** Width of that part: min (w, w / (2 - fullWidth)). */
    static int valueAreaWidth (int rowWidth, bool fullWidth) noexcept;

    bool fullWidth = false;
    bool isFirstInGroup = false;
    bool isLastInGroup = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesPanelProperty)
};

/** A vertically scrolling column of titled sections, each a rounded card of rows (always open),
    rows in a fixed-width column centred in the panel. [message thread] */
class PropertiesPanel : public juce::Component
{
public:
    class PropertyHolderComponent;
    class SectionComponent;
    // Rows (PropertyRows.h, NumericPropertyRows.h).
    template <typename T>
    class EditableComponent;
    class BoolComponent;
    class ActionComponent;

    PropertiesPanel();
    ~PropertiesPanel() override;

    /** Adds a section that takes the rows over; insertIndex < 0 or past the end appends. */
    void addSection (const juce::String& title, juce::Array<juce::PropertyComponent*> rows, int insertIndex = -1,
                     int rowGap = 0);
    /** Deletes every section with its rows. */
    void clear();

    int getNumSections() const;
    SectionComponent* getSection (int index) const;
    PropertyHolderComponent& getPropertyHolder() const noexcept { return *propertyHolder; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    int sectionColourId = 31;
    int outlineColourId = 5;
    bool drawSectionShadow = true;
    int sectionTitleHeight = 26;
    int columnWidth = 600;
    juce::BouncingViewport viewport;
    juce::String messageWhenEmpty { "(nothing selected)" };

private:
    void updateLayout();

    PropertyHolderComponent* propertyHolder = nullptr; // owned by the viewport

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesPanel)
};

/** Holds the sections; paints nothing. */
class PropertiesPanel::PropertyHolderComponent : public juce::Component
{
public:
    PropertyHolderComponent() = default;

    /** Places the sections one under the other from y = 4 and takes the size (width,
        max (bottom, minimumHeight)). */
    void updateLayout (const PropertiesPanel& owner, int width, int minimumHeight);

    juce::OwnedArray<SectionComponent> sections;
};

/** One section: its title band and a rounded card of rows, with hairlines between the rows. */
class PropertiesPanel::SectionComponent : public juce::Component
{
public:
    SectionComponent (PropertiesPanel& owner, const juce::String& title, const juce::Array<juce::PropertyComponent*>& rows,
                      int rowGap);
    ~SectionComponent() override;

    /** T + rows + gaps, and 16 more for a titled section. */
    int getPreferredHeight() const;
    int getNumRows() const { return rows.size(); }
    juce::PropertyComponent* getRow (int index) const { return rows[index]; }
    /** x of the row column: (panel width - column width) / 2, rounded toward zero. */
    int getColumnX() const;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    int titleHeight() const;

    PropertiesPanel& owner;
    juce::OwnedArray<juce::PropertyComponent> rows;
    const int rowGap;
    ShadowLayerCachePtr shadowCache;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionComponent)
};
} // namespace cmn
