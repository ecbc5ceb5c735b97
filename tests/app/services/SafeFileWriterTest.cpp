#include "app/services/SafeFileWriter.h"
#include "tests/common/FullDisk.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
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
