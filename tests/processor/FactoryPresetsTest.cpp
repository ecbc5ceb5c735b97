/*
 * These tests install the factory presets into a temporary home and check what lands on disk. The
 * first covers a fresh install and reads every file back as XML, comparing it with the preset
 * table, the expected names and the live parameter list. The others start from a folder that is
 * already populated, blocked or holding links, or make the writes fail. Each test makes its own
 * ScopedFreshHome before asking for the presets folder, so no test depends on files left by
 * another.
 */
#include <gtest/gtest.h>

#include "app/services/ProgramFiles.h"
#include "app/services/SafeFileWriter.h"
#include "processor/FactoryPresets.h"
#include "processor/ParameterLayout.h"
#include "tests/common/TestSupport.h"

namespace
{
// Display names in the order of factoryPresetTable(), matched by index. They are not the file
// names: "V-zard" is stored as Vzard.bt_preset. A preset added or moved in the table needs the
// same change here.
const char* const expectedNames[] = { "Aegis of Ages", "Arcane Bolt", "Chain Lightning", "Dragon Scale",
                                      "Dread Emperor", "Echo of the Future", "Fireball", "Lich's Phylactery",
                                      "Liquid Starlight", "Lunar Eclipse", "Magic Shroud", "Moonshadow",
                                      "Obsidian Hearth", "Occult Chant", "Polymorph", "Rune of Power",
                                      "Siren's Tear", "Solar Flare", "Temporal Paradox", "V-zard" };

// Collects the IDs in the host's own parameter order, which the attribute check relies on.
// Parameters without an ID are skipped, and the strings outlive the temporary host.
juce::StringArray parameterIds()
{
    juce::StringArray ids;
    cmn::ParameterLayoutHost holder;

    for (auto* p : holder.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            ids.add (withId->getParameterID());
    return ids;
}

} // namespace

TEST (FactoryPresets, FreshInstallWritesTwentyParsablePresets)
{
    testutil::ScopedFreshHome home;
    const auto presets = cmn::getPresetsFolder();
    // Stops the test before anything is written if the presets folder lies outside the temporary
    // home, so a run cannot touch real presets.
    ASSERT_TRUE (presets.getFullPathName().startsWith (home.getHome().getFullPathName()));
    ASSERT_FALSE (presets.exists());

    ASSERT_TRUE (cmn::installFactoryPresetFiles (presets).wasOk());

    const auto factory = presets.getChildFile ("Factory");
    ASSERT_TRUE (factory.isDirectory());
    // The "*" pattern without ignoreHiddenFiles counts hidden files too, so a leftover temporary
    // would push the total above 20.
    EXPECT_EQ (factory.getNumberOfChildFiles (juce::File::findFiles, "*"), 20);

    const auto ids = parameterIds();
    ASSERT_EQ (ids.size(), 54);

    juce::StringArray uids;
    // Coverage across the whole set: each preset marks the amp_red side it uses and counts its two
    // microphones, and the checks after the loop demand that no choice goes unused.
    bool redChannel[2] {};
    int mics[4] {};
    for (size_t i = 0; i < cmn::factoryPresetTable().size(); ++i)
    {
        const auto& entry = cmn::factoryPresetTable()[i];
        SCOPED_TRACE (entry.fileName);
        // Presets occupy consecutive resource indices in table order: row 0 is 19 and row 19 is
        // 38.
        EXPECT_EQ (entry.resourceIndex, 19 + (int) i);

        const auto file = factory.getChildFile (juce::String (entry.fileName) + ".bt_preset");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_GE (file.getSize(), 1500);

        auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), juce::String ("Velunor-Brimtor"));
        EXPECT_EQ (xml->getStringAttribute ("preset_name"), juce::String::fromUTF8 (expectedNames[i]));
        EXPECT_EQ (xml->getStringAttribute ("is_user"), juce::String ("0"));

        const auto uid = xml->getStringAttribute ("uid");
        EXPECT_EQ (uid.length(), 38);
        EXPECT_EQ (uid, uid.toUpperCase());
        // A repeated uid is not added, so the size of 20 expected after the loop holds only if all
        // uids differ.
        uids.addIfNotAlreadyThere (uid);

        // Parameters first, in parameter order, then uid, preset_name, is_user.
        ASSERT_EQ (xml->getNumAttributes(), 57);
        for (int a = 0; a < 54; ++a)
        {
            EXPECT_EQ (xml->getAttributeName (a), ids[a]);
            // A missing attribute reads as -1.0, which fails the range check below instead of
            // passing as a valid 0.
            const auto v = xml->getDoubleAttribute (ids[a], -1.0);
            EXPECT_TRUE (v >= 0.0 && v <= 1.0) << ids[a];
        }
        EXPECT_EQ (xml->getAttributeName (54), juce::String ("uid"));
        EXPECT_EQ (xml->getAttributeName (55), juce::String ("preset_name"));
        EXPECT_EQ (xml->getAttributeName (56), juce::String ("is_user"));

        redChannel[xml->getDoubleAttribute ("amp_red") > 0.5 ? 1 : 0] = true;
        // A normalised value selects one of four microphones: 0.33 * 3 = 0.99 rounds to 1, and 1.0
        // gives 3. Rounding absorbs the digits lost when thirds are stored as text.
        ++mics[juce::roundToInt (xml->getDoubleAttribute ("cab_mic1") * 3.0)];
        ++mics[juce::roundToInt (xml->getDoubleAttribute ("cab_mic2") * 3.0)];
    }

    EXPECT_EQ (uids.size(), 20);
    EXPECT_TRUE (redChannel[0] && redChannel[1]);
    for (int m = 0; m < 4; ++m)
        EXPECT_GT (mics[m], 0) << "microphone " << m;
}

TEST (FactoryPresets, ExistingFilesAreLeftAloneAndDeletedOnesComeBack)
{
    testutil::ScopedFreshHome home;
    const auto presets = cmn::getPresetsFolder();
    ASSERT_TRUE (cmn::installFactoryPresetFiles (presets).wasOk());

    const auto factory = presets.getChildFile ("Factory");
    const auto edited = factory.getChildFile ("Fireball.bt_preset");
    const auto deleted = factory.getChildFile ("Moonshadow.bt_preset");
    // Read before the deletion, as the reinstalled file must match this text exactly.
    const auto original = deleted.loadFileAsString();
    // This text is not a valid preset, so its survival shows that the installer goes by the file's
    // existence and not its content.
    ASSERT_TRUE (edited.replaceWithText ("edited by the user"));
    ASSERT_TRUE (deleted.deleteFile());

    ASSERT_TRUE (cmn::installFactoryPresetFiles (presets).wasOk());
    EXPECT_EQ (edited.loadFileAsString(), juce::String ("edited by the user"));
    EXPECT_EQ (deleted.loadFileAsString(), original);

    // A second run writes nothing: nothing changes, no stray files.
    const auto before = deleted.getLastModificationTime();
    juce::Thread::sleep (20);
    ASSERT_TRUE (cmn::installFactoryPresetFiles (presets).wasOk());
    EXPECT_EQ (deleted.getLastModificationTime(), before);
    EXPECT_EQ (factory.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 20);
    // The count above ignores hidden files, so names starting with a dot are looked for
    // separately.
    EXPECT_EQ (factory.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
}

// Wherever the installer's writes break off (no temporary can be made, a disk that fills while
// the bytes go out, a failed rename), no preset is cut short and no temporary is left; it says
// nothing itself: the result names every file for the caller's one line. The failures are those
// of the one writer every preset goes through, injected where its system calls fail.
TEST (FactoryPresets, FailedWritesAreReportedAndLeaveNoTruncatedFile)
{
    using Step = cmn::SafeFileWriter::Step;
    testutil::ScopedFreshHome home;
    const auto presets = cmn::getPresetsFolder();
    const auto factory = presets.getChildFile ("Factory");

    // Every pass starts with no presets, because the one before it failed for all of them; that is
    // why each step can expect the full 20 failures.
    for (const auto step : { Step::open, Step::write, Step::rename })
    {
        // Lives for one pass only, so the installation at the end of the test runs without an
        // injected failure.
        cmn::SafeFileWriter::ScopedFailure failure (step, ENOSPC, "Factory");
        testing::internal::CaptureStderr();
        const auto result = cmn::installFactoryPresetFiles (presets);
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE (result.failed());
        // These are the first and last presets of the set: finding both in the message shows that
        // the installer carries on after a failure.
        EXPECT_TRUE (result.getErrorMessage().contains ("Aegis_of_Ages.bt_preset"));
        EXPECT_TRUE (result.getErrorMessage().contains ("Vzard.bt_preset"));
        EXPECT_EQ (failure.getNumFailures(), 20);
        EXPECT_TRUE (factory.isDirectory());
        // Neither a truncated preset nor a leftover temporary file.
        EXPECT_EQ (factory.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
    }

    // A folder that cannot be made (a file stands in its way): reported, nothing written.
    const auto blocked = home.getHome().getChildFile ("blocked");
    // Here x is a plain file, so no Factory folder can be created beneath it.
    ASSERT_TRUE (blocked.getChildFile ("x").create().wasOk());
    EXPECT_TRUE (cmn::installFactoryPresetFiles (blocked.getChildFile ("x")).failed());

    // After the disk recovers, the next installation completes.
    EXPECT_TRUE (cmn::installFactoryPresetFiles (presets).wasOk());
    EXPECT_EQ (factory.getNumberOfChildFiles (juce::File::findFiles, "*"), 20);
}

// A factory preset that is a link is kept as the user left it (it exists); one that leads
// nowhere is not written through to wherever it points, and the others are still installed.
TEST (FactoryPresets, ALinkInTheFactoryFolderIsNeitherReplacedNorWrittenThrough)
{
    testutil::ScopedFreshHome home;
    const auto presets = cmn::getPresetsFolder();
    const auto factory = presets.getChildFile ("Factory");
    // Made by hand so that the links are in place before the installer first runs.
    ASSERT_TRUE (factory.createDirectory().wasOk());

    const auto mine = home.getHome().getChildFile ("mine.bt_preset");
    ASSERT_TRUE (mine.replaceWithText ("my own"));
    // The call is made on the target and takes the link's location as its argument; false means an
    // existing file is not overwritten.
    ASSERT_TRUE (mine.createSymbolicLink (factory.getChildFile ("Fireball.bt_preset"), false));
    // The parent folder is missing as well, so the link made from this path dangles.
    const auto nowhere = home.getHome().getChildFile ("nowhere/Moonshadow.bt_preset");
    ASSERT_TRUE (nowhere.createSymbolicLink (factory.getChildFile ("Moonshadow.bt_preset"), false));

    const auto result = cmn::installFactoryPresetFiles (presets);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("Moonshadow.bt_preset")) << result.getErrorMessage();
    // A link with a live target counts as an existing preset, so only the dangling one is
    // reported.
    EXPECT_FALSE (result.getErrorMessage().contains ("Fireball.bt_preset")) << result.getErrorMessage();
    EXPECT_EQ (mine.loadFileAsString(), "my own");
    EXPECT_TRUE (factory.getChildFile ("Fireball.bt_preset").isSymbolicLink());
    EXPECT_FALSE (nowhere.exists());
    EXPECT_TRUE (factory.getChildFile ("Moonshadow.bt_preset").isSymbolicLink());
    int installed = 0;
    // existsAsFile follows links, so the Fireball link would be counted without the isSymbolicLink
    // test. Leaving out both links gives 20 - 2 = 18.
    for (const auto& entry : cmn::factoryPresetTable())
        if (const auto f = factory.getChildFile (juce::String (entry.fileName) + ".bt_preset"); f.existsAsFile() && ! f.isSymbolicLink())
            ++installed;
    EXPECT_EQ (installed, 18) << "every other one";
}

// Indices 0 and 55 lie outside the presets' 19 to 38. For both, writeFactoryPreset reports success
// and creates no file, so a missing resource does not count as a failed write.
TEST (FactoryPresets, MissingResourceIsSkipped)
{
    testutil::ScopedFreshHome home;
    const auto folder = home.getHome().getChildFile ("f");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    EXPECT_TRUE (cmn::writeFactoryPreset (folder, "Nothing", 0).wasOk());
    EXPECT_TRUE (cmn::writeFactoryPreset (folder, "Nothing", 55).wasOk());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}
