/*
 * Checks the lifetime of the shared look and its font set, the removal of dialogs from a component
 * tree, and the fonts that the text helpers select. Looks and fonts are process-wide and live only
 * as long as somebody holds them, so the lifetime tests count on no look being left over when they
 * start. The drawing tests keep a VnLook alive, call a helper and read the font it left in the
 * Graphics context; the pixels are not examined.
 */
#include "look/Fonts.h"
#include "look/VnLook.h"
#include "tests/look/LookTestSupport.h"

#include <gtest/gtest.h>

TEST (SharedLook, SharesOneInstanceAndBuildsANewOneAfterTheLastShareGoes)
{
    EXPECT_EQ (cmn::getDefaultLook(), nullptr) << "no owner: no look, and none built just to be dropped";

    auto first = cmn::getSharedLook();
    auto second = cmn::getSharedLook();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first, second);
    EXPECT_EQ (cmn::getDefaultLook(), first.get());

    // A weak reference sees the deletion without counting as a share itself.
    juce::WeakReference<juce::LookAndFeel> watch (first.get());
    // Takes the handle by reference and clears it, so a released handle cannot be used again by
    // mistake.
    cmn::releaseSharedLook (first);
    EXPECT_EQ (first, nullptr);
    EXPECT_NE (watch.get(), nullptr) << "one share is still held";
    cmn::releaseSharedLook (second);
    EXPECT_EQ (watch.get(), nullptr) << "the last share deletes the look";
    EXPECT_EQ (cmn::getDefaultLook(), nullptr);

    // Getting a look after the last release has to work as it did the first time, as when an
    // editor is closed and opened again.
    auto third = cmn::getSharedLook();
    EXPECT_NE (third, nullptr);
    EXPECT_EQ (cmn::getDefaultLook(), third.get());
}

TEST (SharedLook, LooksShareOneFontsSetUntilTheLastLookGoes)
{
    // The build count runs on for the whole process, so the test compares against its starting
    // value instead of fixed numbers.
    const auto builds = cmn::Fonts::getBuildCount();
    {
        cmn::VnLook a;
        cmn::VnLook b;
        EXPECT_EQ (&a.getFonts(), &b.getFonts());
        // The current set is the one the looks hold, not a copy; it is reached without a look at
        // hand.
        EXPECT_EQ (cmn::Fonts::getCurrent(), &a.getFonts());
        EXPECT_EQ (cmn::Fonts::getBuildCount(), builds + 1);
    }
    EXPECT_EQ (cmn::Fonts::getCurrent(), nullptr);

    cmn::VnLook c;
    EXPECT_EQ (cmn::Fonts::getBuildCount(), builds + 2) << "a new look after every look has gone builds a new set";
    // The default face is an alias of the regular one: both slots give the same typeface object.
    EXPECT_EQ (c.getFonts().getTypeface (cmn::Fonts::defaultFace), c.getFonts().getTypeface (cmn::Fonts::interRegular));
}

// The tree is editor > panel > inner > (sibling, dialog), with topDialog and keep beside panel.
// One dialog is two levels below a direct child, so a search of the editor's own children alone
// would miss it.
TEST (SharedLook, DeleteDialogsRemovesNestedDialogsAndKeepsTheirSiblings)
{
    juce::Component editor;
    auto* panel = new juce::Component();
    auto* inner = new juce::Component();
    auto* sibling = new juce::Component();
    auto* dialog = new cmn::Dialog();
    auto* topDialog = new cmn::Dialog();
    auto* keep = new juce::Component();
    editor.addAndMakeVisible (panel);
    editor.addAndMakeVisible (topDialog);
    editor.addAndMakeVisible (keep);
    panel->addAndMakeVisible (inner);
    inner->addAndMakeVisible (sibling);
    inner->addAndMakeVisible (dialog);

    // Safe pointers turn null when their component is deleted, so the checks never touch a
    // dangling pointer.
    juce::Component::SafePointer<juce::Component> watchDialog (dialog), watchTop (topDialog);
    cmn::deleteDialogs (editor);

    EXPECT_EQ (watchDialog.getComponent(), nullptr);
    EXPECT_EQ (watchTop.getComponent(), nullptr);
    EXPECT_EQ (inner->getNumChildComponents(), 1);
    EXPECT_EQ (inner->getChildComponent (0), sibling);
    // Of panel, topDialog and keep only the dialog has gone.
    EXPECT_EQ (editor.getNumChildComponents(), 2);

    juce::Component empty;
    // A component without children has to be accepted too.
    cmn::deleteDialogs (empty);

    for (auto* c : { keep, panel })
        delete c; // panel owns nothing (children are not owned): delete them too
    // A component detaches itself from its parent when deleted, so sibling goes while inner still
    // exists.
    delete sibling;
    delete inner;
}

TEST (SharedLook, IconGlyphHeightFollowsTheAskOrTheArea)
{
    cmn::VnLook look;
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);

    // With -1 the height comes from the area: 40 by 24 gives 20, so the low side decides. An
    // explicit 16 in the next call is taken as it is.
    cmn::drawIconGlyph (g, "A", { 0, 0, 40, 24 }, juce::Colours::white, -1);
    EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), 20.0f);
    cmn::drawIconGlyph (g, "A", { 0, 0, 40, 24 }, juce::Colours::white, 16);
    EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), 16.0f);

    // No height is passed here or in the next call, so each helper uses its own: 14 for centred
    // text, 15 for regular text.
    cmn::drawCentredText (g, "text", juce::Colours::white, juce::Rectangle<float> (0, 0, 60, 20));
    EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), 14.0f);
    cmn::drawRegularText (g, "text", { 0, 0, 60, 20 }, juce::Colours::white, juce::Justification::left);
    EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), 15.0f);
    EXPECT_EQ (g.getCurrentFont().getTypefacePtr(), look.getFonts().getTypeface (cmn::Fonts::defaultFace));
}

TEST (SharedLook, FontsByWeightAndTheWeightedTextHelpers)
{
    cmn::VnLook look;
    const auto& fonts = look.getFonts();
    // Pairs each weight number with the font slot expected for it: 0 regular default, 1 bold, 2
    // semi-bold.
    struct Case { int weight; int slot; };
    for (const auto& c : { Case { 0, cmn::Fonts::defaultFace }, Case { 1, cmn::Fonts::interBold }, Case { 2, cmn::Fonts::interSemiBold } })
    {
        const auto font = cmn::getFontByWeight (c.weight);
        EXPECT_EQ (font.getTypefacePtr(), fonts.getTypeface (c.slot)) << c.weight;
        EXPECT_FLOAT_EQ (font.getHeight(), juce::Font().getHeight()) << "the framework's default height";
    }
    // Weights outside 0 to 2 give the framework's own typeface instead of failing.
    for (int other : { -1, 3, 5 })
        EXPECT_EQ (cmn::getFontByWeight (other).getTypefaceName(), juce::Font().getTypefaceName()) << other;

    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    // The 1 after the colour is the weight, hence the bold face below.
    cmn::drawWeightedText (g, "Section", 4, 0, 190, 24, 14.0f, juce::Colours::white, 1, juce::Justification::centredLeft);
    EXPECT_EQ (g.getCurrentFont().getTypefacePtr(), fonts.getTypeface (cmn::Fonts::interBold));
    EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), 14.0f);
    // A fractional height has to reach the font unrounded.
    cmn::drawFittedRegularText (g, "Label", { 0, 0, 120, 24 }, juce::Colours::white, 1, 15.6f, juce::Justification::centredLeft);
    EXPECT_EQ (g.getCurrentFont().getTypefacePtr(), fonts.getTypeface (cmn::Fonts::defaultFace));
    EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), 15.6f);
}
