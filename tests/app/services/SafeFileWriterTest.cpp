#include "app/services/SafeFileWriter.h"
#include "tests/common/FullDisk.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


namespace
{
using Step = cmn::SafeFileWriter::Step;

mode_t permissionsOf (const juce::File& f)
{
    struct stat info {};
    ::stat (f.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}

const juce::String newText = "<new>" + juce::String::repeatedString ("0123456789", 1000) + "</new>";
} // namespace

// Wherever the write breaks off (a disk that fills while the bytes go out, a failed fsync or
// close, a rename refused), the target keeps every byte it had, a target that did not exist is
// still absent, no temporary is left beside it, and one line on standard error names it.
TEST (SafeFileWriter, AFailureAtAnyStepLeavesTheTargetAsItWasAndSaysSoOnce)
{
    const struct
    {
        const char* name;
        Step step;
    } steps[] { { "open", Step::open }, { "write", Step::write }, { "sync", Step::sync }, { "close", Step::close },
                { "rename", Step::rename } };

    for (const bool targetExists : { true, false })
        for (const auto& s : steps)
        {
            SCOPED_TRACE (juce::String (s.name) + (targetExists ? ", existing target" : ", new target"));
            testutil::ScopedFreshHome home;
            const auto folder = home.getHome().getChildFile ("f");
            const auto target = folder.getChildFile ("settings.xml");
            ASSERT_TRUE (folder.createDirectory().wasOk());
            if (targetExists)
            {
                ASSERT_TRUE (target.replaceWithText ("<old/>"));
            }
            const auto before = testutil::snapshotFiles (folder);

            cmn::SafeFileWriter::ScopedFailure failure (s.step);
            testing::internal::CaptureStderr();
            const auto result = cmn::SafeFileWriter::writeText (target, newText);
            const auto lines = testutil::nonEmptyLines (testing::internal::GetCapturedStderr());

            EXPECT_TRUE (result.failed());
            EXPECT_EQ (failure.getNumFailures(), 1);
            EXPECT_EQ (testutil::snapshotFiles (folder), before);
            ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
            EXPECT_TRUE (lines[0].contains (target.getFullPathName())) << lines[0];
            EXPECT_TRUE (lines[0].contains (std::strerror (ENOSPC))) << lines[0];
        }
}

TEST (SafeFileWriter, AFailureTheCallerReportsIsNotPrinted)
{
    testutil::ScopedFreshHome home;
    const auto target = home.getHome().getChildFile ("out.wav");
    cmn::SafeFileWriter::ScopedFailure failure (Step::write, EIO);

    testing::internal::CaptureStderr();
    const auto result = cmn::SafeFileWriter::writeText (target, "x", cmn::SafeFileWriter::Report::toCallerOnly);
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains (target.getFullPathName()));
}

// A seam narrowed to one path fails that file only.
TEST (SafeFileWriter, AFailureForOnePathLeavesOtherWritesAlone)
{
    testutil::ScopedFreshHome home;
    const auto a = home.getHome().getChildFile ("a.txt");
    const auto b = home.getHome().getChildFile ("b.txt");
    cmn::SafeFileWriter::ScopedFailure failure (Step::rename, ENOSPC, "a.txt");

    testing::internal::CaptureStderr();
    EXPECT_TRUE (cmn::SafeFileWriter::writeText (a, "a").failed());
    EXPECT_TRUE (cmn::SafeFileWriter::writeText (b, "b").wasOk());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (b.loadFileAsString(), "b");
}

TEST (SafeFileWriter, AWriteReplacesTheBytesKeepsThePermissionsFollowsALinkAndMakesTheFolder)
{
    testutil::ScopedFreshHome home;

    // Replaced as written (no byte-order mark, line ends untouched), permissions kept.
    const auto target = home.getHome().getChildFile ("settings");
    ASSERT_TRUE (target.replaceWithText ("old old old old"));
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (cmn::SafeFileWriter::writeText (target, "a\r\nb").wasOk());
    EXPECT_EQ (target.loadFileAsString(), "a\r\nb");
    EXPECT_EQ (target.getSize(), 4);
    EXPECT_EQ (permissionsOf (target), (mode_t) 0600);

    // Through a link: the file it names is replaced, the link stays a link.
    const auto link = home.getHome().getChildFile ("link");
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (cmn::SafeFileWriter::writeText (link, "through").wasOk());
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (target.loadFileAsString(), "through");

    // Missing folders are made; an empty content gives an empty file.
    const auto deep = home.getHome().getChildFile ("x/y/z.txt");
    ASSERT_TRUE (cmn::SafeFileWriter::write (deep, nullptr, 0).wasOk());
    EXPECT_TRUE (deep.existsAsFile());
    EXPECT_EQ (deep.getSize(), 0);

    // A copy carries every byte.
    juce::MemoryBlock binary;
    for (int i = 0; i < 70000; ++i)
        binary.append ("\0\x01\xff", 3);
    const auto source = home.getHome().getChildFile ("source.bin");
    ASSERT_TRUE (source.replaceWithData (binary.getData(), binary.getSize()));
    ASSERT_TRUE (cmn::SafeFileWriter::copy (source, home.getHome().getChildFile ("copy.bin")).wasOk());
    juce::MemoryBlock copied;
    home.getHome().getChildFile ("copy.bin").loadFileAsData (copied);
    EXPECT_EQ (copied, binary);
}

// What is not a regular file is never replaced, and a copy from what cannot be read leaves the
// target as it was.
TEST (SafeFileWriter, TargetsThatAreNoFilesAndUnreadableSourcesAreRefused)
{
    testutil::ScopedFreshHome home;
    const auto folderTarget = home.getHome().getChildFile ("folder");
    ASSERT_TRUE (folderTarget.getChildFile ("keep").create().wasOk());
    const auto fifo = home.getHome().getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto dangling = home.getHome().getChildFile ("dangling");
    ASSERT_EQ (::symlink ("/nonexistent/brimtor", dangling.getFullPathName().toRawUTF8()), 0);

    const auto target = home.getHome().getChildFile ("backup");
    ASSERT_TRUE (target.replaceWithText ("previous"));

    testing::internal::CaptureStderr();
    EXPECT_TRUE (cmn::SafeFileWriter::writeText (folderTarget, "x").failed());
    EXPECT_TRUE (cmn::SafeFileWriter::writeText (fifo, "x").failed());
    EXPECT_TRUE (cmn::SafeFileWriter::writeText (dangling, "x").failed());
    EXPECT_TRUE (cmn::SafeFileWriter::copy (fifo, target).failed());
    EXPECT_TRUE (cmn::SafeFileWriter::copy (home.getHome().getChildFile ("missing"), target).failed());
    EXPECT_EQ (testutil::nonEmptyLines (testing::internal::GetCapturedStderr()).size(), 5);

    EXPECT_TRUE (folderTarget.getChildFile ("keep").existsAsFile());
    EXPECT_FALSE (juce::File ("/nonexistent/brimtor").exists());
    EXPECT_EQ (target.loadFileAsString(), "previous");
    EXPECT_EQ (home.getHome().findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0);
}

// The real thing: a file system with no room left refuses the bytes of a larger file. The
// framework's buffered stream took such a short write for success and renamed the cut file
// over the target.
TEST (SafeFileWriter, OnAFullFileSystemTheTargetKeepsEveryByte)
{
    testutil::ScopedFreshHome home;
    const auto disk = home.getHome().getChildFile ("disk");
    testutil::ScopedTmpfs tmpfs (disk, 256 * 1024);
    if (! tmpfs.isMounted())
        GTEST_SKIP() << "no tmpfs to fill: " << tmpfs.getProblem();

    const auto target = disk.getChildFile ("settings");
    ASSERT_TRUE (cmn::SafeFileWriter::writeText (target, "<small/>").wasOk());
    const auto filler = tmpfs.fill();
    const auto before = testutil::snapshotFiles (disk);

    testing::internal::CaptureStderr();
    EXPECT_TRUE (cmn::SafeFileWriter::writeText (target, newText).failed());
    EXPECT_TRUE (cmn::SafeFileWriter::copy (target, disk.getChildFile ("settings_bak")).failed());
    const auto lines = testutil::nonEmptyLines (testing::internal::GetCapturedStderr());

    EXPECT_EQ (testutil::snapshotFiles (disk), before);
    EXPECT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");

    // Once there is room again, the same write goes through.
    ASSERT_TRUE (filler.deleteFile());
    EXPECT_TRUE (cmn::SafeFileWriter::writeText (target, newText).wasOk());
    EXPECT_EQ (target.loadFileAsString(), newText);
}

// Any name the file system takes can be written: the temporary's name has a bounded length of
// its own. (It was the target's name and some 16 bytes more, so 240 bytes and up failed with
// "File name too long".) Through a link of such a name as well.
TEST (SafeFileWriter, AnyNameThatFitsTheFileSystemCanBeWritten)
{
    testutil::ScopedFreshHome home;
    const auto folder = home.getHome().getChildFile ("long");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto e = juce::String::fromUTF8 ("\xc3\xa9");

    const struct { const char* label; juce::String name; } cases[] = {
        { "short", "a.xml" },
        { "239 bytes", juce::String::repeatedString ("x", 239) },
        { "240 bytes", juce::String::repeatedString ("x", 240) },
        { "250 bytes", juce::String::repeatedString ("x", 250) },
        { "255 bytes", juce::String::repeatedString ("x", 255) },
        { "255 bytes, two-byte characters", "y" + juce::String::repeatedString (e, 127) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto target = folder.getChildFile (c.name);
        testing::internal::CaptureStderr();
        EXPECT_TRUE (cmn::SafeFileWriter::writeText (target, "first").wasOk());
        EXPECT_TRUE (cmn::SafeFileWriter::writeText (target, "second").wasOk());
        EXPECT_EQ (testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ (target.loadFileAsString(), "second");
    }

    const auto link = folder.getChildFile (juce::String::repeatedString ("l", 255));
    ASSERT_EQ (::symlink (folder.getChildFile ("a.xml").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (cmn::SafeFileWriter::writeText (link, "through").wasOk());
    EXPECT_EQ (folder.getChildFile ("a.xml").loadFileAsString(), "through");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), (int) std::size (cases) + 1) << "no temporary left";
}

// A copy made fresh (a new backup) is as private as the file it copies; an existing copy keeps
// its own bits, as every replaced file does. (A settings file of mode 600 got a backup of 644.)
TEST (SafeFileWriter, AFreshCopyTakesTheSourcesPermissionBits)
{
    testutil::ScopedFreshHome home;
    for (const mode_t mode : { (mode_t) 0600, (mode_t) 0640, (mode_t) 0644 })
    {
        SCOPED_TRACE (mode);
        const auto source = home.getHome().getChildFile ("settings-" + juce::String (mode));
        ASSERT_TRUE (source.replaceWithText ("<settings/>"));
        ASSERT_EQ (::chmod (source.getFullPathName().toRawUTF8(), mode), 0);

        const auto backup = source.withFileExtension ("bak");
        ASSERT_TRUE (cmn::SafeFileWriter::copy (source, backup).wasOk());
        EXPECT_EQ (permissionsOf (backup), mode);
        EXPECT_EQ (backup.loadFileAsString(), "<settings/>");
    }

    const auto source = home.getHome().getChildFile ("private");
    const auto kept = home.getHome().getChildFile ("kept");
    ASSERT_TRUE (source.replaceWithText ("new"));
    ASSERT_TRUE (kept.replaceWithText ("old"));
    ASSERT_EQ (::chmod (source.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::chmod (kept.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_TRUE (cmn::SafeFileWriter::copy (source, kept).wasOk());
    EXPECT_EQ (permissionsOf (kept), (mode_t) 0640);
    EXPECT_EQ (kept.loadFileAsString(), "new");
}

namespace
{
/** The id of a process that has ended (and been reaped): no live process has it for now. */
pid_t endedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (0);
    int status = 0;
    ::waitpid (child, &status, 0);
    return child;
}
} // namespace

// A write cut short by a crash leaves its temporary, a whole copy of the file: the clean-up
// removes those whose process is gone, in either name form, and nothing else: not a running
// write's, not a name that only looks like one, not through a link, not a folder.
TEST (SafeFileWriter, StaleTemporariesAreRemovedAndNothingElse)
{
    testutil::ScopedFreshHome home;
    const auto folder = home.getHome().getChildFile ("Velunor");
    const auto sub = folder.getChildFile ("User/Rock");
    const auto outside = home.getHome().getChildFile ("outside");
    ASSERT_TRUE (sub.createDirectory().wasOk());
    ASSERT_TRUE (outside.createDirectory().wasOk());

    const auto dead = juce::String ((int) endedProcessId());
    const auto live = juce::String ((int) ::getpid());
    ASSERT_NE (dead, live);
    ASSERT_NE (::kill ((pid_t) dead.getIntValue(), 0), 0) << "the ended process's id was taken again";

    const juce::StringArray stale {
        ".brimtor-write-" + dead + "-0-0.tmp",              // this version's form
        ".brimtor-write-" + dead + "-18446744073709551615-99.tmp",
        ".Velunor-Brimtor_plugin.config.tmp-" + dead + "-3-0", // the earlier form, named after its target
        ".temp.tmp.tmp-" + dead + "-1-0",                    // the earlier save's temporary in a preset folder
        ".Lead.bt_preset.tmp-" + dead + "-12-1",
    };
    const juce::StringArray keptNames {
        ".brimtor-write-" + live + "-0-0.tmp", // a write of a running process
        ".x.tmp-" + live + "-4-0",
        ".brimtor-write-" + dead + "-0.tmp",   // not exactly the form
        ".brimtor-write-" + dead + "-0-0.tmpx",
        ".brimtor-write-" + dead + "-0-0",
        "brimtor-write-" + dead + "-0-0.tmp",
        ".brimtor-write--" + dead + "-0-0.tmp",
        ".brimtor-write-0-0-0.tmp",            // no process has id 0
        ".brimtor-write-99999999999-0-0.tmp",
        ".brimtor-write-" + dead + "-a-0.tmp",
        // The same numbers spelt as the writer never spells them: a leading zero, a count past
        // 64 bits, an attempt the writer never reaches.
        ".brimtor-write-0" + dead + "-1-0.tmp",
        ".brimtor-write-" + dead + "-01-0.tmp",
        ".brimtor-write-" + dead + "-1-00.tmp",
        ".brimtor-write-" + dead + "-18446744073709551616-0.tmp",
        ".brimtor-write-" + dead + "-1-100.tmp",
        ".brimtor-write-+" + dead + "-1-0.tmp",
        ".x.tmp-0" + dead + "-1-0",
        ".x.tmp-" + dead + "-1-007",
        ".x.tmp-" + dead + "-1",
        ".x.tmp-" + dead + "-1-0.bak",
        ".tmp-" + dead + "-1-0",
        "x.tmp-" + dead + "-1-0",
        "settings.xml",
        "temp.tmp",
    };

    for (const auto& name : stale)
    {
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("a whole copy"));
        ASSERT_TRUE (sub.getChildFile (name).replaceWithText ("a whole copy"));
    }
    for (const auto& name : keptNames)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("keep"));

    // A link with a stale name is no temporary of ours (nor is the file it names), a folder
    // with one is none either, and a link to a folder is not gone into.
    const auto linkedFile = outside.getChildFile ("precious");
    ASSERT_TRUE (linkedFile.replaceWithText ("precious"));
    const auto staleLinkName = ".brimtor-write-" + dead + "-7-0.tmp";
    ASSERT_EQ (::symlink (linkedFile.getFullPathName().toRawUTF8(), folder.getChildFile (staleLinkName).getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile (".brimtor-write-" + dead + "-8-0.tmp").createDirectory().wasOk());
    ASSERT_TRUE (outside.getChildFile (stale[0]).replaceWithText ("not below the folder"));
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), folder.getChildFile ("linked-folder").getFullPathName().toRawUTF8()), 0);

    // A name that is not UTF-8 (a Latin-1 "é") is no temporary of ours, whatever it ends with.
    const std::string latin1 = folder.getFullPathName().toStdString() + "/.caf\xe9.tmp-" + dead.toStdString() + "-1-0";
    const int latin1Fd = ::open (latin1.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE (latin1Fd, 0);
    ::close (latin1Fd);

    // Only the folder itself first (the settings folder), then with everything below it.
    EXPECT_EQ (cmn::SafeFileWriter::removeStaleTemporaries (folder, false), stale.size());
    for (const auto& name : stale)
    {
        EXPECT_FALSE (folder.getChildFile (name).exists()) << name;
        EXPECT_TRUE (sub.getChildFile (name).existsAsFile()) << name;
    }
    EXPECT_EQ (cmn::SafeFileWriter::removeStaleTemporaries (folder, true), stale.size());
    for (const auto& name : stale)
        EXPECT_FALSE (sub.getChildFile (name).exists()) << name;

    for (const auto& name : keptNames)
        EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "keep") << name;
    EXPECT_TRUE (folder.getChildFile (staleLinkName).isSymbolicLink());
    EXPECT_EQ (linkedFile.loadFileAsString(), "precious");
    EXPECT_TRUE (folder.getChildFile (".brimtor-write-" + dead + "-8-0.tmp").isDirectory());
    EXPECT_TRUE (outside.getChildFile (stale[0]).existsAsFile());
    EXPECT_EQ (::access (latin1.c_str(), F_OK), 0);

    // Every name this writer gives its temporaries is one the clean-up knows, of a bounded length.
    for (const auto count : { (juce::uint64) 0, (juce::uint64) 12345, ~(juce::uint64) 0 })
    {
        const auto name = cmn::SafeFileWriter::temporaryName (count, 99);
        int processId = 0;
        EXPECT_TRUE (cmn::SafeFileWriter::isTemporaryName (name, processId)) << name;
        EXPECT_EQ (processId, (int) ::getpid());
        EXPECT_LE (name.getNumBytesAsUTF8(), 60u) << name;
    }
}
