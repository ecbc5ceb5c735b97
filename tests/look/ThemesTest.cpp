/*
 * Checks the way of a theme colour from the settings file to the look. A SettingsFixture loads a
 * file text, the repair installed for the load completes the built-in themes, findThemeTree picks
 * a theme by name, and applyThemeTree writes its colours under the table's ids and the mapped
 * framework ids, where the tests read them back. EditorLook adds fallback names, the default look
 * and a settings listener. The current theme name, the fallback names and the framework's default
 * look are shared by the whole process, so each test builds its fixture before any look that reads
 * settings.
 */
#include "look/EditorLook.h"
#include "look/Themes.h"
#include "look/VnLook.h"
#include "tests/look/LookTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Reads table ids, which are small numbers such as 0 or 23, and framework ids in the same way,
// since both live in the look's one colour map.
juce::uint32 argbOf (const juce::LookAndFeel& look, int id)
{
    return look.findColour (id).getARGB();
}

// Expected values come from the table itself, so changing a default colour does not break these
// tests. Columns are 0 Default, 1 Dark and 2 Light; the id must be in the table, as the result of
// the search is used unchecked.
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
    // A leading # and blanks are skipped and case does not matter. Of nine digits the last eight
    // count, so "123456789" loses its 1. Text without hex digits gives 0, the same as "00000000",
    // so the result alone cannot tell a bad text from full transparency.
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
    // The Colours element was empty in the file, so these three are the built-in themes added by
    // the load.
    ASSERT_EQ (colours.getNumChildren(), 3);

    cmn::VnLook look;
    cmn::applyThemeTree (look, cmn::findThemeTree (*fixture.settings, "Light"));
    EXPECT_EQ (argbOf (look, juce::ComboBox::backgroundColourId), 0xffebebebu);
    // The popup background has the alpha 0xfc instead of full opacity.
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
        // A new look for each theme, so a colour that one theme fails to set cannot be covered by
        // the theme before it.
        cmn::VnLook look;
        cmn::applyThemeTree (look, cmn::findThemeTree (*fixture.settings, name));

        for (const auto& entry : cmn::themeColourDefinitions())
            EXPECT_EQ (argbOf (look, entry.colourId), tableColour (entry.colourId, t)) << entry.key;

        for (const auto& mapped : cmn::mappedFrameworkColours())
        {
            SCOPED_TRACE (juce::String::toHexString (mapped.frameworkId));
            // A negative theme id marks a framework colour that every theme sets to fully
            // transparent.
            auto expected = mapped.themeId < 0 ? 0u : tableColour (mapped.themeId, t);
            // Keeps the RGB part and replaces the alpha: 0xfff7f7f7 becomes 0xfcf7f7f7.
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
    // A multiset keeps repeats. An id mapped twice would leave the set comparison below equal, but
    // the size would be one too large.
    std::multiset<int> ids;
    for (const auto& mapped : cmn::mappedFrameworkColours())
        ids.insert (mapped.frameworkId);
    EXPECT_EQ (std::set<int> (ids.begin(), ids.end()), expected);
    EXPECT_EQ (ids.size(), expected.size());
}

TEST (Themes, InvalidTreesAndMissingKeys)
{
    // Mine has an empty cr01, a set cr03 and no other key; the second theme has a colour but no
    // name.
    looktest::SettingsFixture fixture (looktest::settingsText (
        {}, "<Theme theme_name=\"Mine\" cr01=\"\" cr03=\"ff112233\"/><Theme cr01=\"ff010203\"/>"));
    cmn::VnLook look;
    // The name is process-wide and may be left over from another test, so it gets a known value
    // first.
    cmn::currentThemeName() = "Default";

    // First an invalid tree, then a valid one that lacks only the name; both must be ignored.
    cmn::applyThemeTree (look, {});
    cmn::applyThemeTree (look, juce::ValueTree ("Theme").setProperty ("cr01", "ff010203", nullptr));
    EXPECT_EQ (cmn::currentThemeName(), "Default") << "a tree without a name changes nothing";
    EXPECT_NE (argbOf (look, 0), 0xff010203u);

    cmn::applyThemeTree (look, cmn::findThemeTree (*fixture.settings, "Mine"));
    EXPECT_EQ (cmn::currentThemeName(), "Mine");
    // Key numbers and ids do not run in parallel: cr01 is id 0, cr03 is id 1, cr05 is id 2 and
    // cr04 is id 4.
    EXPECT_EQ (argbOf (look, 1), 0xff112233u);
    EXPECT_EQ (argbOf (look, 0), tableColour (0, 0)) << "an empty key takes the Default theme's entry";
    EXPECT_EQ (argbOf (look, 2), tableColour (2, 0)) << "so does a missing key";
    EXPECT_FALSE (cmn::findThemeTree (*fixture.settings, "mine").isValid()) << "names are case-sensitive";
}

TEST (Themes, ColoursThatAreNoColoursTakeTheBuiltInEntry)
{
    // Each entry of a user theme that is missing or does not parse takes the Default theme's
    // entry; a built-in theme takes its own (the Default's light text would vanish on Light).
    struct Case { const char* key; int id; const char* stored; bool fallsBack; juce::uint32 argb; };
    // argb counts only where fallsBack is false. The first six do not parse as a colour, among
    // them "0x" with no digits after it; the other four do, with a #, blanks or a 0X prefix.
    // "00000000" is a valid, transparent colour.
    const Case cases[] {
        { "cr01", 0, "-1", true, 0 },          { "cr03", 1, "zzzzzzzz", true, 0 },   { "cr04", 4, "nan", true, 0 },
        { "cr05", 2, nullptr, true, 0 },       { "cr06", 3, "   ", true, 0 },        { "cr07", 6, "0x", true, 0 },
        { "cr08", 36, "#12345678", false, 0x12345678 }, { "cr09", 37, "ff 00 ff 00", false, 0xff00ff00 },
        { "cr10", 38, "0XFF010203", false, 0xff010203 }, { "cr11", 16, "00000000", false, 0 },
    };

    juce::String mine ("<Theme theme_name=\"Mine\"");
    juce::String light ("<Theme theme_name=\"Light\"");
    for (const auto& c : cases)
    {
        // A null entry is left out of both themes, which makes the missing key case; an empty
        // attribute would be a different one.
        if (c.stored != nullptr)
        {
            mine << " " << c.key << "=\"" << c.stored << "\"";
            light << " " << c.key << "=\"" << c.stored << "\"";
        }
    }
    looktest::SettingsFixture fixture (looktest::settingsText ({}, mine + "/>" + light + "/>"));

    // Column is the table column the fallback must come from: Default's for the user theme,
    // Light's own for Light.
    for (const auto& [name, column] : { std::pair<const char*, int> { "Mine", 0 }, std::pair<const char*, int> { "Light", 2 } })
    {
        SCOPED_TRACE (name);
        cmn::VnLook look;
        cmn::applyThemeTree (look, cmn::findThemeTree (*fixture.settings, name));
        for (const auto& c : cases)
        {
            // The load restores a built-in theme's missing, empty and "00000000" entries itself.
            const bool restoredAtLoad = column != 0 && (c.stored == nullptr || juce::String (c.stored) == "00000000");
            // The two themes part at cr11: "00000000" stays transparent in Mine, but in Light the
            // load has already replaced it with Light's table entry.
            const auto expected = c.fallsBack || restoredAtLoad ? tableColour (c.id, column) : c.argb;
            EXPECT_EQ (argbOf (look, c.id), expected) << c.key << " = " << (c.stored != nullptr ? c.stored : "(missing)");
        }
        // Id 1 was stored as "zzzzzzzz", so this also shows that a mapped framework id gets the
        // replacement colour and not the unusable text.
        EXPECT_EQ (argbOf (look, juce::TextButton::textColourOnId), argbOf (look, 1)) << "the mapped ids follow";
    }
}

TEST (Themes, TheSettingsLoadWritesTheBuiltInThemesAndTakesTheFallbackNames)
{
    {
        // The inner block ends this fixture, with its home directory and its hold on the settings,
        // before the second one is built.
        looktest::SettingsFixture fixture;
        // Reads the file from disk, as the tree in memory would not prove that the load saved
        // anything.
        const auto xml = juce::parseXML (fixture.settings->getLocation());
        ASSERT_NE (xml, nullptr);
        const auto* colours = xml->getChildByName ("Colours");
        ASSERT_NE (colours, nullptr);
        ASSERT_EQ (colours->getNumChildElements(), cmn::numBuiltInThemes) << "written by the first load itself";
        for (int column = 0; column < cmn::numBuiltInThemes; ++column)
        {
            const auto* theme = colours->getChildElement (column);
            SCOPED_TRACE (cmn::builtInThemeNames()[column]);
            EXPECT_EQ (theme->getTagName(), "Theme");
            EXPECT_EQ (theme->getStringAttribute ("theme_name"), cmn::builtInThemeNames()[column]);
            // One attribute for the name and one per table entry, so a surplus attribute is
            // noticed as well as a missing one.
            EXPECT_EQ (theme->getNumAttributes(), 1 + cmn::themeColourDefinitions().size());
            for (const auto& entry : cmn::themeColourDefinitions())
                EXPECT_EQ (theme->getStringAttribute (entry.key), entry.defaultArgb[column]) << entry.key;
        }
        EXPECT_EQ (cmn::defaultThemeNames(), (juce::StringArray { "Default", "Dark" }));
    }

    // The fixture's constructor sets the names to Default and Dark before loading, so Dark and
    // Light can only come from the file's active pair.
    looktest::SettingsFixture fixture (looktest::settingsText ({}, {}, "Dark", "Light"));
    EXPECT_EQ (cmn::defaultThemeNames(), (juce::StringArray { "Dark", "Light" }));
}

TEST (Themes, BuiltInThemesAreMergedAndUserThemesKept)
{
    const auto* darkCr05 = "ff42a2c8";
    looktest::SettingsFixture fixture (looktest::settingsText (
        {}, "<Theme theme_name=\"Mine\" cr01=\"00000000\" cr05=\"\"/>"
            "<Theme theme_name=\"Dark\" cr01=\"00000000\" cr03=\"\" cr04=\"zzzz\" cr06=\"ff123456\"/>"));
    const auto colours = fixture.settings->getColoursTree();

    // Two stored themes plus the two built-in ones that were missing. Stored themes keep their
    // places and the added ones follow.
    ASSERT_EQ (colours.getNumChildren(), 4);
    const juce::StringArray expectedOrder { "Mine", "Dark", "Default", "Light" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (colours.getChild (i)["theme_name"].toString(), expectedOrder[i]);

    const auto mine = colours.getChild (0);
    // The name, cr01 and cr05: the repair neither fills in missing keys nor replaces empty or zero
    // ones in a user theme.
    EXPECT_EQ (mine.getNumProperties(), 3) << "a user theme is left exactly as it was";
    EXPECT_EQ (mine["cr01"].toString(), "00000000");

    const auto dark = colours.getChild (1);
    struct Case { const char* key; const char* expected; };
    // In a built-in theme, zero (cr01), empty (cr03) and missing (cr05) entries are restored. A
    // text that is not a colour (cr04) stays in the tree and is dealt with only when the theme is
    // applied, and a changed colour (cr06) is kept.
    for (const auto& c : { Case { "cr01", "ff191919" }, Case { "cr03", "ffe1e1e1" }, Case { "cr04", "zzzz" },
                           Case { "cr05", darkCr05 }, Case { "cr06", "ff123456" } })
        EXPECT_EQ (dark[c.key].toString(), c.expected) << c.key;
}

TEST (Themes, EditorRewritesAMissingThemeNameToTheFirstActiveThemeAndSaves)
{
    looktest::SettingsFixture fixture (looktest::settingsText ("theme_name=\"Dark\"", {}, "Dark", "Light"));
    // Set after the load, so the load's own handling of the name cannot correct it. It is saved at
    // once so that the write count below starts from a settled file.
    fixture.settings->tree.setProperty ("theme_name", "Gone", nullptr);
    fixture.settings->save();
    const auto writes = fixture.settings->getWriteCount();

    // Declared outside the block, because the EditorLook refers to it and must go first.
    CountingEditor editor;
    {
        cmn::EditorLook look (editor);
        look.applyInitialTheme();
        EXPECT_EQ (fixture.settings->tree["theme_name"].toString(), "Dark");
        EXPECT_GT (fixture.settings->getWriteCount(), writes) << "the fallback is saved at once";
        EXPECT_EQ (cmn::currentThemeName(), "Dark");
        // Column 1 is Dark, the first of the active pair, so the colours followed the corrected
        // name.
        EXPECT_EQ (argbOf (look.getLook(), 0), tableColour (0, 1));
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &look.getLook());
    }
    // The framework keeps a plain pointer to its default look, so it must no longer point at a
    // VnLook once that has been deleted.
    EXPECT_EQ (dynamic_cast<cmn::VnLook*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the framework's default look is reset before the share goes";
    EXPECT_EQ (cmn::getDefaultLook(), nullptr) << "the editor's share was the last one";
}

TEST (Themes, FirstActiveThemeWithoutATreeFallsBackToDefault)
{
    // The active pair names a theme that does not exist: "theme_name" becomes that name at load,
    // and without the further fallback nothing would be applied (everything black).
    looktest::SettingsFixture fixture (looktest::settingsText ("theme_name=\"Gone\"", {}, "Gone", "Dark"));
    // Confirms the starting point: the first fallback name has no tree either, so only the step to
    // Default can help.
    ASSERT_EQ (cmn::defaultThemeNames()[0], "Gone");

    CountingEditor editor;
    cmn::EditorLook look (editor);
    look.applyInitialTheme();
    EXPECT_EQ (fixture.settings->tree["theme_name"].toString(), "Default");
    EXPECT_EQ (cmn::currentThemeName(), "Default");
    EXPECT_EQ (argbOf (look.getLook(), 7), tableColour (7, 0));

    // An unknown name goes through the same fallback when it is applied directly; the string is
    // passed by reference and comes back corrected.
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
    // Applying the initial theme may already notify the editor, so later counts are compared with
    // this value.
    const auto changes = editor.lookChanges;

    // Mark the look: an unforced apply of the same theme must leave the mark and the font alone.
    look.getLook().setColour (0, juce::Colour (0xff123456));
    juce::String name ("Default");
    // The result says whether anything was applied: false here, as the name equals the theme in
    // force.
    EXPECT_FALSE (look.applyTheme (name, false));
    EXPECT_EQ (argbOf (look.getLook(), 0), 0xff123456u);
    EXPECT_EQ (editor.lookChanges, changes);

    // Force applies the same theme again, which overwrites the mark and notifies the editor.
    EXPECT_TRUE (look.applyTheme (name, true));
    EXPECT_EQ (argbOf (look.getLook(), 0), tableColour (0, 0));
    EXPECT_GT (editor.lookChanges, changes);

    name = "Light";
    // A different name needs no force.
    EXPECT_TRUE (look.applyTheme (name, false));
    EXPECT_EQ (argbOf (look.getLook(), 0), tableColour (0, 2));
}

TEST (Themes, SettingsListenerAppliesANewThemeName)
{
    looktest::SettingsFixture fixture;
    CountingEditor editor;
    cmn::EditorLook look (editor);
    look.applyInitialTheme();
    // Listening is a separate step after the initial theme; without it the property change below
    // would not reach the look.
    look.startListening();

    fixture.settings->tree.setProperty ("theme_name", "Light", nullptr);
    // Checked right after the change with no message loop in between, since tree listeners are
    // called within setProperty.
    EXPECT_EQ (cmn::currentThemeName(), "Light");
    EXPECT_EQ (argbOf (look.getLook(), 23), 0xffebebebu);
}

TEST (Themes, LookWithCurrentThemeTakesTheThemeAppliedLast)
{
    looktest::SettingsFixture fixture;
    CountingEditor editor;
    cmn::EditorLook editorLook (editor);
    juce::String name ("Light");
    // Sets the process-wide theme name that the look built below reads; nothing is passed to that
    // look directly.
    editorLook.applyTheme (name, true);

    cmn::LookWithCurrentTheme look;
    EXPECT_EQ (argbOf (look, 23), 0xffebebebu);
    EXPECT_EQ (argbOf (look, juce::ComboBox::backgroundColourId), 0xffebebebu);

    // A name without a theme tree: the constructor finds nothing to apply and, unlike EditorLook,
    // does not turn to Default.
    cmn::currentThemeName() = "Nowhere";
    cmn::LookWithCurrentTheme plain;
    EXPECT_EQ (argbOf (plain, juce::ComboBox::backgroundColourId),
               juce::LookAndFeel_V4().findColour (juce::ComboBox::backgroundColourId).getARGB())
        << "without a theme a new look keeps the framework's colours";
}
