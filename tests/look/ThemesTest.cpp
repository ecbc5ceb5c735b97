#include "look/EditorLook.h"
#include "look/Themes.h"
#include "look/VnLook.h"
#include "tests/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
juce::uint32 argbOf (const juce::LookAndFeel& look, int id)
{
    return look.findColour (id).getARGB();
}

juce::uint32 tableColour (int id, int themeIndex)
{
    return cmn::parseThemeColour (cmn::findColourDefinition (id)->defaultArgb[themeIndex]);
}

// An editor stand-in that counts look changes.
struct CountingEditor : juce::Component
{
    void lookAndFeelChanged() override { ++lookChanges; }
    int lookChanges = 0;
};
} // namespace

TEST (Themes, ColourTextsParseLikeTheStoredThemes)
{
    struct Case { const char* text; juce::uint32 argb; };
    const Case cases[] {
        { "#FF72AEDF", 0xff72aedf }, { "ff72aedf", 0xff72aedf }, { "ff 72 ae df", 0xff72aedf },
        { "123456789", 0x23456789 }, { "", 0 }, { "zz", 0 }, { "00000000", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cmn::parseThemeColour (c.text), c.argb) << c.text;
}

TEST (Themes, EmptyColoursGetTheBuiltInThemesAndLightMapsOntoFrameworkIds)
{
    looktest::SettingsFixture fixture (looktest::settingsText ({}, {}));
    const auto colours = fixture.settings->getColoursTree();
    ASSERT_EQ (colours.getNumChildren(), 3);

    cmn::VnLook look;
    cmn::applyThemeTree (look, cmn::findThemeTree (*fixture.settings, "Light"));
    EXPECT_EQ (argbOf (look, juce::ComboBox::backgroundColourId), 0xffebebebu);
    EXPECT_EQ (argbOf (look, juce::PopupMenu::backgroundColourId), 0xfcf7f7f7u);
    EXPECT_EQ (cmn::currentThemeName(), "Light");
}

TEST (Themes, EveryTableAndMappedFrameworkIdFollowsEachBuiltInTheme)
{
    looktest::SettingsFixture fixture;
    for (int t = 0; t < cmn::numBuiltInThemes; ++t)
    {
        const auto name = cmn::builtInThemeNames()[t];
        SCOPED_TRACE (name);
        cmn::VnLook look;
        cmn::applyThemeTree (look, cmn::findThemeTree (*fixture.settings, name));

        for (const auto& entry : cmn::themeColourDefinitions())
            EXPECT_EQ (argbOf (look, entry.colourId), tableColour (entry.colourId, t)) << entry.key;

        for (const auto& mapped : cmn::mappedFrameworkColours())
        {
            SCOPED_TRACE (juce::String::toHexString (mapped.frameworkId));
            auto expected = mapped.themeId < 0 ? 0u : tableColour (mapped.themeId, t);
            if (mapped.popupAlpha)
                expected = (expected & 0x00ffffffu) | 0xfc000000u;
            EXPECT_EQ (argbOf (look, mapped.frameworkId), expected);
        }
    }
}

TEST (Themes, FrameworkMappingCoversTheListedIdsOnce)
{
    // The ids the themes set, by their numbers; each exactly once.
    const std::set<int> expected {
        0x1000900, 0x1000540, 0x1000103, 0x1001300, 0x1001310, 0x1000400, 0x1000204, 0x1000206, 0x1000100,
        0x1000101, 0x1000b00, 0x1002800, 0x1001b00, 0x1000700, 0x1000640, 0x1000643, 0x1005700, 0x1000300,
        0x1001200, 0x1000200, 0x1001c00, 0x1000102, 0x1000a00, 0x1002820, 0x1000281, 0x1000284, 0x1000201,
        0x1008301, 0x1000600, 0x100ad01, 0x1000541, 0x1001400, 0x1000641, 0x1000642, 0x1000644, 0x1000850,
        0x1001810, 0x1000542, 0x1001c10, 0x1000c00, 0x1000205, 0x1002810, 0x1001700, 0x1000500,
        // The property rows' own ids.
        0x1008300, 0x100e401, 0x100e402, 0x100e403, 0x100e801, 0x100e803, 0x1006501, 0x1006502, 0x1006503,
    };
    std::multiset<int> ids;
    for (const auto& mapped : cmn::mappedFrameworkColours())
        ids.insert (mapped.frameworkId);
    EXPECT_EQ (std::set<int> (ids.begin(), ids.end()), expected);
    EXPECT_EQ (ids.size(), expected.size());
}

TEST (Themes, InvalidTreesAndMissingKeys)
{
    looktest::SettingsFixture fixture (looktest::settingsText (
        {}, "<Theme theme_name=\"Mine\" cr01=\"\" cr03=\"ff112233\"/><Theme cr01=\"ff010203\"/>"));
    cmn::VnLook look;
    cmn::currentThemeName() = "Default";

    cmn::applyThemeTree (look, {});
    cmn::applyThemeTree (look, juce::ValueTree ("Theme").setProperty ("cr01", "ff010203", nullptr));
    EXPECT_EQ (cmn::currentThemeName(), "Default") << "a tree without a name changes nothing";
    EXPECT_NE (argbOf (look, 0), 0xff010203u);

    cmn::applyThemeTree (look, cmn::findThemeTree (*fixture.settings, "Mine"));
    EXPECT_EQ (cmn::currentThemeName(), "Mine");
    EXPECT_EQ (argbOf (look, 1), 0xff112233u);
    EXPECT_EQ (argbOf (look, 0), 0u) << "an empty key applies as transparent in a user theme";
    EXPECT_EQ (argbOf (look, 2), 0u) << "a missing key applies as transparent in a user theme";
    EXPECT_FALSE (cmn::findThemeTree (*fixture.settings, "mine").isValid()) << "names are case-sensitive";
}

TEST (Themes, EditorRewritesAMissingThemeNameToTheFirstActiveThemeAndSaves)
{
    looktest::SettingsFixture fixture (looktest::settingsText ("theme_name=\"Dark\"", {}, "Dark", "Light"));
    fixture.settings->tree.setProperty ("theme_name", "Gone", nullptr);
    fixture.settings->save();
    const auto writes = fixture.settings->getWriteCount();

    CountingEditor editor;
    {
        cmn::EditorLook look (editor);
        look.applyInitialTheme();
        EXPECT_EQ (fixture.settings->tree["theme_name"].toString(), "Dark");
        EXPECT_GT (fixture.settings->getWriteCount(), writes) << "the fallback is saved at once";
        EXPECT_EQ (cmn::currentThemeName(), "Dark");
        EXPECT_EQ (argbOf (look.getLook(), 0), tableColour (0, 1));
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &look.getLook());
    }
    EXPECT_EQ (dynamic_cast<cmn::VnLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the framework's default look is reset before the share goes";
    EXPECT_EQ (cmn::getDefaultLook(), nullptr) << "the editor's share was the last one";
}

TEST (Themes, FirstActiveThemeWithoutATreeFallsBackToDefault)
{
    // The active pair names a theme that does not exist: "theme_name" becomes that name at load,
    // and without the further fallback nothing would be applied (everything black).
    looktest::SettingsFixture fixture (looktest::settingsText ("theme_name=\"Gone\"", {}, "Gone", "Dark"));
    ASSERT_EQ (cmn::defaultThemeNames()[0], "Gone");

    CountingEditor editor;
    cmn::EditorLook look (editor);
    look.applyInitialTheme();
    EXPECT_EQ (fixture.settings->tree["theme_name"].toString(), "Default");
    EXPECT_EQ (cmn::currentThemeName(), "Default");
    EXPECT_EQ (argbOf (look.getLook(), 7), tableColour (7, 0));

    juce::String name ("Also gone");
    EXPECT_TRUE (look.applyTheme (name, true));
    EXPECT_EQ (name, "Default") << "the caller's name is replaced by the one applied";
}

TEST (Themes, ApplyingTheThemeInForceWithoutForceChangesNothing)
{
    looktest::SettingsFixture fixture;
    CountingEditor editor;
    cmn::EditorLook look (editor);
    look.applyInitialTheme();
    const auto changes = editor.lookChanges;

    // Mark the look: an unforced apply of the same theme must leave the mark and the font alone.
    look.getLook().setColour (0, juce::Colour (0xff123456));
    juce::String name ("Default");
    EXPECT_FALSE (look.applyTheme (name, false));
    EXPECT_EQ (argbOf (look.getLook(), 0), 0xff123456u);
    EXPECT_EQ (editor.lookChanges, changes);

    EXPECT_TRUE (look.applyTheme (name, true));
    EXPECT_EQ (argbOf (look.getLook(), 0), tableColour (0, 0));
    EXPECT_GT (editor.lookChanges, changes);

    name = "Light";
    EXPECT_TRUE (look.applyTheme (name, false));
    EXPECT_EQ (argbOf (look.getLook(), 0), tableColour (0, 2));
}

TEST (Themes, SettingsListenerAppliesANewThemeName)
{
    looktest::SettingsFixture fixture;
    CountingEditor editor;
    cmn::EditorLook look (editor);
    look.applyInitialTheme();
    look.startListening();

    fixture.settings->tree.setProperty ("theme_name", "Light", nullptr);
    EXPECT_EQ (cmn::currentThemeName(), "Light");
    EXPECT_EQ (argbOf (look.getLook(), 23), 0xffebebebu);
}

TEST (Themes, LookWithCurrentThemeTakesTheThemeAppliedLast)
{
    looktest::SettingsFixture fixture;
    CountingEditor editor;
    cmn::EditorLook editorLook (editor);
    juce::String name ("Light");
    editorLook.applyTheme (name, true);

    cmn::LookWithCurrentTheme look;
    EXPECT_EQ (argbOf (look, 23), 0xffebebebu);
    EXPECT_EQ (argbOf (look, juce::ComboBox::backgroundColourId), 0xffebebebu);

    cmn::currentThemeName() = "Nowhere";
    cmn::LookWithCurrentTheme plain;
    EXPECT_EQ (argbOf (plain, juce::ComboBox::backgroundColourId),
               juce::LookAndFeel_V4().findColour (juce::ComboBox::backgroundColourId).getARGB())
        << "without a theme a new look keeps the framework's colours";
}
