// The outputs of the tools that write packs and raw signals (modeltool pack and waveshaper,
// refamp, refamp_di, refamp_render), run as the real executables: they keep the rules every tool
// keeps. Only a regular file (or a link to one, written through) is replaced; any other entry is
// refused before any work with one line and exit status 1 and left as it was; the bytes go to a
// temporary renamed over the target, so a full disk leaves an earlier output whole.
#include "tests/common/FullDisk.h"
#include "tests/common/TestSupport.h"
#include "tests/tools/ToolTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Each tool here writes within a second; the deadline only stops a hang on a busy machine.
constexpr int deadlineMs = 30000;

using tooltest::runTool;

/** The writing tools' command lines for one output, run in a folder that holds model.json (a
    real model text) and in.f32 (a short raw signal). */
struct WritingTool
{
    const char* name;
    const char* outputName; // its output's name in the full-disk case
    std::vector<std::string> (*command) (const std::string& output);
};

const WritingTool writingTools[] {
    { "modeltool pack", "pack.vnfw", [] (const std::string& out) -> std::vector<std::string>
      { return { BRIMTOR_MODELTOOL_EXECUTABLE, "pack", out, "model.json" }; } },
    { "modeltool waveshaper", "waveshaper.vnfw", [] (const std::string& out) -> std::vector<std::string>
      { return { BRIMTOR_MODELTOOL_EXECUTABLE, "waveshaper", out, "--models", "1" }; } },
    { "refamp_di", "di.f32", [] (const std::string& out) -> std::vector<std::string>
      { return { BRIMTOR_REFAMP_DI_EXECUTABLE, "1", "0.1", out }; } },
    { "refamp", "amp.f32", [] (const std::string& out) -> std::vector<std::string>
      { return { BRIMTOR_REFAMP_EXECUTABLE, "normal", "0.5", "in.f32", out }; } },
    { "refamp_render", "render.f32", [] (const std::string& out) -> std::vector<std::string>
      { return { BRIMTOR_REFAMP_RENDER_EXECUTABLE, "model.json", "1", "in.f32", out }; } },
};

/** Every name in folder, hidden ones too, links to nothing as well. */
std::set<std::string> entryNames (const juce::File& folder)
{
    std::set<std::string> names;
    if (DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (const auto* entry = ::readdir (dir))
            if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                names.insert (entry->d_name);
        ::closedir (dir);
    }
    return names;
}

/** What lstat says of an entry: its type and, for a link, what it names. */
std::string describeEntry (const juce::File& entry)
{
    struct stat info {};
    if (::lstat (entry.getFullPathName().toRawUTF8(), &info) != 0)
        return "absent";
    if (S_ISLNK (info.st_mode))
        return "link to " + entry.getLinkedTarget().getFullPathName().toStdString();
    if (S_ISFIFO (info.st_mode))
        return "FIFO";
    if (S_ISCHR (info.st_mode))
        return "character device " + std::to_string (info.st_rdev);
    if (S_ISDIR (info.st_mode))
        return "folder of " + std::to_string (entry.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*")) + " entries";
    return "regular file of " + std::to_string (info.st_size) + " bytes";
}

void prepareInputs (const juce::File& folder)
{
    ASSERT_TRUE (juce::File (BRIMTOR_SOURCE_DIR "/resources/amp/normal-1.json").copyFileTo (folder.getChildFile ("model.json")));
    std::vector<float> signal (4800);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.1f * (float) std::sin (0.05 * (double) i);
    ASSERT_TRUE (folder.getChildFile ("in.f32").replaceWithData (signal.data(), signal.size() * sizeof (float)));
}

class ToolOutputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testutil::makeTempFolder ("brimtor-tool-outputs");
        prepareInputs (folder);
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F (ToolOutputs, AnEntryThatIsNotARegularFileIsRefusedAtOnceAndLeftAsItWas)
{
    const auto path = [this] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };
    ASSERT_EQ (::mkfifo (path ("fifo").c_str(), 0644), 0);
    ASSERT_EQ (::symlink ("fifo", path ("link-to-fifo").c_str()), 0);
    ASSERT_EQ (::symlink ("nothing-here", path ("dangling").c_str()), 0);
    ASSERT_TRUE (folder.getChildFile ("empty").createDirectory());
    const auto device = tooltest::makeDeviceNode (folder);

    for (const auto& target :
         std::vector<std::string> { "fifo", "link-to-fifo", "empty", "dangling", device.getFullPathName().toStdString() })
    {
        const auto entry = folder.getChildFile (target);
        const auto before = describeEntry (entry);

        for (const auto& tool : writingTools)
        {
            const auto label = target + " through " + tool.name;
            const auto run = runTool (tool.command (target), folder, deadlineMs);
            EXPECT_FALSE (run.timedOut) << label;
            EXPECT_EQ (run.exitCode, 1) << label;
            EXPECT_EQ (run.errorLines.size(), 1) << label << ":\n" << run.errorLines.joinIntoString ("\n");
            EXPECT_EQ (describeEntry (entry), before) << label;
        }
    }

    // Nothing else was made: no temporary, no file beside the link to nothing.
    std::set<std::string> expected { "dangling", "empty", "fifo", "in.f32", "link-to-fifo", "model.json" };
    if (device.isAChildOf (folder))
        expected.insert ("device");
    EXPECT_EQ (entryNames (folder), expected);
}

TEST_F (ToolOutputs, ALinkToARegularFileIsWrittenThroughAndStaysALink)
{
    const auto real = folder.getChildFile ("real");
    const auto link = folder.getChildFile ("link");
    ASSERT_EQ (::symlink ("real", link.getFullPathName().toRawUTF8()), 0);

    for (const auto& tool : writingTools)
    {
        ASSERT_TRUE (real.replaceWithText ("an older output"));
        const auto run = runTool (tool.command ("link"), folder, deadlineMs);
        ASSERT_EQ (run.exitCode, 0) << tool.name << ":\n" << run.errorLines.joinIntoString ("\n");
        EXPECT_TRUE (link.isSymbolicLink()) << tool.name;
        EXPECT_EQ (link.getLinkedTarget(), real) << tool.name;
        EXPECT_GT (real.getSize(), 1000) << tool.name;
    }
    EXPECT_EQ (entryNames (folder), (std::set<std::string> { "in.f32", "link", "model.json", "real" }));
}

// A real file system with no room left. Before, modeltool's writer and refamp's cut the earlier
// output to what fitted (refamp_di: a 19,200-byte output became 24,576 bytes of a longer one).
TEST_F (ToolOutputs, OnAFullDiskAnEarlierOutputKeepsEveryByte)
{
    const auto disk = folder.getChildFile ("disk");
    testutil::ScopedTmpfs tmpfs (disk, 256 * 1024);
    if (! tmpfs.isMounted())
        GTEST_SKIP() << "no tmpfs to fill: " << tmpfs.getProblem();

    // The earlier outputs first, each made by its tool; then the disk is full and each tool
    // writes a longer output over its own (refamp_di 0.2 s instead of 0.1 s; the others as
    // large as before, which a write in place would cut as well).
    for (const auto& tool : writingTools)
    {
        const auto out = "disk/" + std::string (tool.outputName);
        ASSERT_EQ (runTool (tool.command (out), folder, deadlineMs).exitCode, 0) << tool.name;
    }
    const auto filler = tmpfs.fill();
    const auto before = testutil::snapshotFiles (disk);

    for (const auto& tool : writingTools)
    {
        const auto out = "disk/" + std::string (tool.outputName);
        auto command = tool.command (out);
        for (auto& a : command)
            if (a == "0.1")
                a = "0.2";
        const auto run = runTool (command, folder, deadlineMs);
        EXPECT_EQ (run.exitCode, 1) << tool.name;
        EXPECT_EQ (run.errorLines.size(), 1) << tool.name << ":\n" << run.errorLines.joinIntoString ("\n");
        EXPECT_TRUE (run.errorLines.joinIntoString ("\n").contains ("cannot write")) << tool.name;
    }

    EXPECT_EQ (testutil::snapshotFiles (disk), before);
    ASSERT_TRUE (filler.deleteFile());
}
