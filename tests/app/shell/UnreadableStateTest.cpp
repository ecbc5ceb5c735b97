// A standalone settings file that is well-formed but whose processor state ("filterState")
// cannot be read counts as damaged: it is set aside, the backup's state plays, one line says so,
// and the backup is never replaced by it. Before, such a file played the defaults without a word
// and became the backup at the next start, so that neither file held the user's sound.
#include "app/services/PropertiesFileGuard.h"
#include "app/services/SafePropertiesFile.h"
#include "app/shell/StateBase64.h"
#include "app/shell/StndlPluginHolder.h"
#include "tests/app/shell/ShellTestSupport.h"
#include "tests/common/SettingsFolder.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using Outcome = cmn::PropertiesFileGuard::Outcome;

struct Folder : testutil::SettingsFolder
{
    Folder() : testutil::SettingsFolder ("unreadable-state") {}
};

juce::PropertiesFile::Options options()
{
    return testutil::xmlSettingsOptions();
}

/** A well-formed settings file holding this state text. */
void writeSettings (const juce::File& file, const juce::String& filterState)
{
    cmn::SafePropertiesFile settings (file, options());
    settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
    settings.setValue ("filterState", filterState);
    ASSERT_TRUE (settings.writeNow());
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** Text in the state's binary wrapper as the framework writes it: mark, length, text, zero. */
juce::String wrappedText (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return cmn::stateBase64::encode (out.getData(), out.getDataSize());
}

juce::String randomBase64 (size_t numBytes)
{
    juce::MemoryBlock bytes (numBytes);
    juce::Random (57).fillBitsRandomly (bytes.getData(), bytes.getSize());
    return cmn::stateBase64::encode (bytes.getData(), bytes.getSize());
}

Outcome prepareCapturing (const juce::File& file, juce::StringArray& lines)
{
    testing::internal::CaptureStderr();
    const auto outcome = cmn::PropertiesFileGuard::prepare (file, cmn::StndlPluginHolder::checkStoredValues);
    lines = juce::StringArray::fromLines (juce::String (testing::internal::GetCapturedStderr()));
    lines.removeEmptyStrings();
    return outcome;
}

float probeValue (cmn::StndlPluginHolder& host)
{
    auto* p = shelltest::findParameter (*host.processor, shelltest::probeParameterId);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : -1000.0f;
}
} // namespace

TEST (UnreadableState, AFileWhoseStateCannotBeReadIsSetAsideAndTheBackupsStatePlays)
{
    const auto good = shelltest::stateWithProbeValue (7.5f);
    const auto goodBytes = cmn::stateBase64::decode (good);
    const auto* goodText = static_cast<const char*> (goodBytes.getData()) + 8;
    const std::string xmlText (goodText, std::strlen (goodText));

    std::string deep = "<state>";
    for (int i = 0; i < 299; ++i)
        deep += "<a>";
    for (int i = 0; i < 299; ++i)
        deep += "</a>";
    deep += "</state>";

    const auto half = good.length() / 2 / 4 * 4;
    const struct
    {
        const char* name;
        juce::String filterState;
    } cases[] {
        { "random Base64", randomBase64 (6000) },
        { "a real state cut in half", good.substring (0, half) },
        { "a real state cut inside a group", good.substring (0, half + 2) },
        { "text that is not Base64", "my sound, please keep it" },
        { "cut XML", wrappedText (xmlText.substr (0, xmlText.size() / 2)) },
        { "300-deep nesting", wrappedText (deep) },
        { "another root element", wrappedText ("<notstate/>") },
        { "30 MB of random data", randomBase64 (22u * 1024u * 1024u) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder f;
        writeSettings (f.backup(), good);
        writeSettings (f.file(), c.filterState);
        const auto backupBytes = bytesOf (f.backup());
        const auto damagedBytes = bytesOf (f.file());

        juce::StringArray lines;
        EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::restoredFromBackup);
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].contains ("damaged (the processor state") && lines[0].contains ("restored from the backup"))
            << lines[0];

        EXPECT_EQ (bytesOf (f.aside()), damagedBytes);
        EXPECT_EQ (bytesOf (f.backup()), backupBytes);

        cmn::SafePropertiesFile settings (f.file(), options());
        cmn::StndlPluginHolder host (&settings);
        EXPECT_NEAR (probeValue (host), 7.5f, 0.05f);
    }
}

// A readable state (and none at all) is no damage: the file becomes the backup and its state
// plays. That includes a whole state behind a length field of 0x7fffffff: the processor reads the
// text up to its terminating zero within the bytes present. A backup whose state cannot be read
// is never taken in place of the file.
TEST (UnreadableState, OnlyAReadableStateBecomesOrStandsInAsTheBackup)
{
    const auto good = shelltest::stateWithProbeValue (7.5f);
    const auto unreadable = randomBase64 (600);

    auto withLength = cmn::stateBase64::decode (good);
    const uint8_t hugeLength[] { 0xff, 0xff, 0xff, 0x7f };
    withLength.copyFrom (hugeLength, 4, 4);

    const struct
    {
        const char* name;
        juce::String filterState;
        bool holdsTheSound;
    } readable[] {
        { "a good state", good, true },
        { "a length field of 0x7fffffff", cmn::stateBase64::encode (withLength.getData(), withLength.getSize()), true },
        { "no state", {}, false },
    };

    for (const auto& c : readable)
    {
        SCOPED_TRACE (c.name);
        Folder f;
        writeSettings (f.backup(), unreadable);
        writeSettings (f.file(), c.filterState);
        juce::StringArray lines;
        EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::good);
        EXPECT_TRUE (lines.isEmpty()) << lines.joinIntoString ("\n");
        EXPECT_EQ (bytesOf (f.backup()), bytesOf (f.file()));

        if (c.holdsTheSound)
        {
            cmn::SafePropertiesFile settings (f.file(), options());
            cmn::StndlPluginHolder host (&settings);
            EXPECT_NEAR (probeValue (host), 7.5f, 0.05f);
        }
    }

    {
        SCOPED_TRACE ("missing file, unreadable backup");
        Folder f;
        writeSettings (f.backup(), unreadable);
        juce::StringArray lines;
        EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::absent);
        EXPECT_FALSE (f.file().exists());
    }

    {
        SCOPED_TRACE ("both unreadable");
        Folder f;
        writeSettings (f.backup(), unreadable);
        writeSettings (f.file(), "not a state");
        juce::StringArray lines;
        EXPECT_EQ (prepareCapturing (f.file(), lines), Outcome::setAsideNoBackup);
        ASSERT_EQ (lines.size(), 1);
        EXPECT_TRUE (lines[0].contains ("starting from defaults")) << lines[0];
        EXPECT_TRUE (f.aside().existsAsFile());

        juce::PropertySet values;
        EXPECT_FALSE (cmn::PropertiesFileGuard::readBackupInto (f.file(), values, cmn::StndlPluginHolder::checkStoredValues));
        EXPECT_FALSE (values.containsKey ("filterState"));
    }
}
