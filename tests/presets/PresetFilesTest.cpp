/*
 * Checks digests, uids, name cleaning and the writing of preset files by comparing results with
 * literal texts. The digest is checked first, because the uid test rebuilds a uid from it. The
 * tests that touch the disk each work below a home folder object of their own, and none relies on
 * what another left behind. The write tests compare the folder or file text before and after a
 * refused or failed write, so a partial change shows as well as a wrong return value.
 */
#include <gtest/gtest.h>

#include "presets/Md5.h"
#include "presets/PresetFiles.h"
#include "app/services/SafeFileWriter.h"
#include "tests/common/FullDisk.h"
#include "tests/common/TestSupport.h"

namespace
{
// The group size of 0 keeps spaces out, so 16 bytes give exactly 32 lower-case digits. The uid
// test cuts this text at fixed offsets and depends on that.
juce::String hex (const std::array<std::uint8_t, 16>& d) { return juce::String::toHexString (d.data(), 16, 0); }
}

TEST (PresetFiles, Md5KnownDigests)
{
    // RFC 1321 test suite, including inputs that need a second padding block.
    const struct { const char* text; const char* digest; } cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The length leaves out the terminating zero, which must not be hashed. The 80-character
        // case needs 80 + 1 + 8 = 89 bytes with padding and length, so it runs over one 64-byte
        // block into a second.
        EXPECT_EQ (hex (cmn::md5Digest (c.text, std::strlen (c.text))), juce::String (c.digest));
    }
}

TEST (PresetFiles, UidsNamesAndExtensions)
{
    // Serves only as text: no file is made here, so the uid can't depend on one existing.
    const auto path = "/home/user/Documents/Velunor/Plugin_Presets/Velunor-Brimtor/User/Clean.bt_preset";
    const auto uid = cmn::makePresetUid (path);
    EXPECT_EQ (uid, cmn::makePresetUid (path));
    EXPECT_NE (uid, cmn::makePresetUid (juce::String (path) + "x"));
    EXPECT_TRUE (cmn::isWellFormedPresetUid (uid));
    EXPECT_EQ (uid, uid.toLowerCase());

    // The uid is the digest of the salted text, grouped 8-4-4-4-12.
    const auto salted = juce::String ("abc_hashpepr");
    // The salt follows the text, and the byte count excludes the terminating zero.
    const auto digest = hex (cmn::md5Digest (salted.toRawUTF8(), (size_t) salted.getNumBytesAsUTF8()));
    // The cuts at 8, 12, 16 and 20 leave 12 digits for the last group. With four hyphens and two
    // braces the uid is 38 characters long.
    EXPECT_EQ (cmn::makePresetUid ("abc"), "{" + digest.substring (0, 8) + "-" + digest.substring (8, 12) + "-"
                                               + digest.substring (12, 16) + "-" + digest.substring (16, 20) + "-"
                                               + digest.substring (20) + "}");

    EXPECT_TRUE (cmn::isWellFormedPresetUid (cmn::defaultPresetUidText));
    // The last group has 11 digits instead of 12. The next uid has the right length but ends in G,
    // which is no hex digit.
    EXPECT_FALSE (cmn::isWellFormedPresetUid ("{04C6D348-F041-D486-003F-DD970C58DE4}"));
    EXPECT_FALSE (cmn::isWellFormedPresetUid ("{04C6D348-F041-D486-003F-DD970C58DE4G}"));

    EXPECT_EQ (cmn::cleanPresetName ("Velunor-Brimtor"), juce::String ("Velunor-Brimtor"));
    // The punctuation is dropped without a substitute, while the space becomes an underscore.
    EXPECT_EQ (cmn::cleanPresetName ("a\"#@,;:<>*^|?\\/b c"), juce::String ("ab_c"));
    EXPECT_EQ (cmn::presetRootTag(), juce::String ("Velunor-Brimtor"));

    // The extension matches whatever its case.
    EXPECT_TRUE (cmn::hasPresetExtension (juce::File ("/tmp/x.BT_Preset")));
    EXPECT_FALSE (cmn::hasPresetExtension (juce::File ("/tmp/x.xml")));
}

TEST (PresetFiles, QuietWriteMakesFoldersAndNeverReplaces)
{
    testutil::ScopedFreshHome home;
    const auto file = home.getHome().getChildFile ("a/b/User/Clean.bt_preset");

    juce::XmlElement element (cmn::presetRootTag());
    element.setAttribute ("in_level", 0.740818202495575);
    element.setAttribute ("amp_gain", 0.5);
    element.setAttribute ("uid", cmn::makePresetUid (file.getFullPathName()));
    element.setAttribute ("preset_name", "Clean");
    element.setAttribute ("is_user", "1");

    // The test creates none of a/b/User, so the write has to make the whole chain of folders.
    ASSERT_TRUE (cmn::writePresetFile (element, file));
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Velunor-Brimtor in_level=\"0.740818202495575\""));
    EXPECT_TRUE (text.contains ("\r\n"));

    auto back = juce::parseXML (file);
    ASSERT_NE (back, nullptr);
    // Passing false makes the order of attributes count, so a reordered file fails even with equal
    // values.
    EXPECT_TRUE (back->isEquivalentTo (&element, false));
    EXPECT_EQ (back->getAttributeName (2), juce::String ("uid"));

    juce::XmlElement other ("Velunor-Brimtor");
    other.setAttribute ("preset_name", "Other");
    // The path is taken now, so the write must report failure and leave the first text as it was.
    EXPECT_FALSE (cmn::writePresetFile (other, file));
    EXPECT_EQ (file.loadFileAsString(), text);
}

// A preset cut short by a full disk would no longer load: a failed write leaves no file (and no
// temporary) behind, touches no other preset, and one line says which file it was.
TEST (PresetFiles, AFailedWriteLeavesNoFileBehind)
{
    testutil::ScopedFreshHome home;
    const auto folder = home.getHome().getChildFile ("User");
    const auto fresh = folder.getChildFile ("Fresh.bt_preset");
    const auto kept = folder.getChildFile ("Kept.bt_preset");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (kept.replaceWithText ("<Velunor-Brimtor preset_name=\"Kept\"/>"));
    // Taken before the failure is set up, as the state both failed writes must leave.
    const auto before = testutil::snapshotFiles (folder);

    juce::XmlElement element (cmn::presetRootTag());
    element.setAttribute ("preset_name", "New");
    element.setAttribute ("amp_gain", 0.5);

    // Stays in force to the end of the test, so it meets both the quiet and the asking write.
    cmn::SafeFileWriter::ScopedFailure failure (cmn::SafeFileWriter::Step::write);
    testing::internal::CaptureStderr();
    EXPECT_FALSE (cmn::writePresetFile (element, fresh));

    // The asking form on a file that is not there yet writes without asking.
    bool done = false, written = true;
    // The result may arrive later through the message loop, hence the wait on done. Starting
    // written at true means only the callback can turn it false.
    cmn::writePresetFileAsking (element, fresh, nullptr, [&] (bool w) { done = true; written = w; });
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return done; }));
    EXPECT_FALSE (written);
    const auto lines = testutil::nonEmptyLines (testing::internal::GetCapturedStderr());

    EXPECT_EQ (testutil::snapshotFiles (folder), before);
    // One line for each of the two failed writes.
    EXPECT_EQ (testutil::countLinesNaming (lines, fresh), 2) << lines.joinIntoString ("\n");
    EXPECT_EQ (failure.getNumFailures(), 2);
}

TEST (PresetFiles, FileNamesForPresetNames)
{
    testutil::ScopedFreshHome home;
    const auto folder = home.getHome().getChildFile ("User");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    for (const auto* taken : { "Lead", "Lead(5)", "Lead(6)", "Tone(x)", "(4)", "Take(1)", "Zero(0)", "Big(1234567890)" })
        ASSERT_TRUE (folder.getChildFile (juce::String (taken) + ".bt_preset").replaceWithText ("x"));
    // The link's target is never created, so a check that follows the link would take the name for
    // free.
    ASSERT_TRUE (home.getHome().getChildFile ("nowhere").createSymbolicLink (folder.getChildFile ("Link.bt_preset"), false));

    // A null expected name marks input with nothing left after cleaning.
    const struct { juce::String name; const char* expected; } cases[] = {
        { "Lead", "Lead(2)" },
        { "Lead(5)", "Lead(7)" },            // goes on from its own number, past every taken one
        { "Lead(6)", "Lead(7)" },
        { "Lead(9)", "Lead(9)" },            // free as it is
        { "Tone(x)", "Tone(x)(2)" },         // no number in the brackets
        { "(4)", "(4)(2)" },                 // nothing before the brackets
        { "Take(1)", "Take(2)" },
        { "Zero(0)", "Zero(1)" },
        { "Big(1234567890)", "Big(1234567890)(2)" }, // too long to count on
        { "Link", "Link(2)" },               // a link that leads nowhere is taken
        { "Line\nbreak\x7f", "Linebreak" },
        { "..hidden", "hidden" },
        { " . spaced . ", "spaced ." },
        { "Clean?", "Clean" },
        { "", nullptr },
        { "   ", nullptr },
        { "..", nullptr },
        { "???", nullptr },
        { "\t\r\n", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.toStdString());
        // Only a name is worked out, nothing is reserved: Lead(5) and Lead(6) both give Lead(7),
        // which would be Lead(8) the second time if the first call had made its file.
        const auto file = cmn::makePresetFileIn (folder, c.name);
        if (c.expected == nullptr)
        {
            // An empty File is the answer for an unusable name, so callers must test for it before
            // writing.
            EXPECT_EQ (file, juce::File());
            continue;
        }
        EXPECT_EQ (file.getParentDirectory(), folder);
        // Only the part after the last dot is cut off, so "spaced ." keeps its own dot.
        EXPECT_EQ (file.getFileNameWithoutExtension(), juce::String (c.expected));
        EXPECT_EQ (file.getFileExtension(), ".bt_preset");
    }
}
