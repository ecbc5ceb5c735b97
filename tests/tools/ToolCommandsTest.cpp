// The command-line tools as a user runs them: what they accept and what they say.
#include "tests/common/TestSupport.h"
#include "tests/tools/ToolTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
struct ToolRun
{
    int exitCode = -1;
    juce::String output; // standard output and standard error together
};

ToolRun runTool (const juce::StringArray& command,
                 int streams = juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr)
{
    juce::ChildProcess process;
    ToolRun run;
    if (! process.start (command, streams))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int) process.getExitCode();
    return run;
}
} // namespace

TEST (ToolCommands, CabbankInfoReadsFilesAndEmbeddedBanks)
{
    // The shipped bank is resource 3; "res:N" reads it as modeltool does its packs.
    const auto embedded = runTool ({ BRIMTOR_CABBANK_EXECUTABLE, "info", "res:3" });
    EXPECT_EQ (embedded.exitCode, 0) << embedded.output;
    EXPECT_TRUE (embedded.output.startsWith ("bank ")) << embedded.output;
    EXPECT_TRUE (embedded.output.contains ("mic 7:")) << embedded.output;

    const auto folder = testutil::makeTempFolder ("cabbank");
    const auto file = folder.getChildFile ("bank.vncb").getFullPathName();
    ASSERT_EQ (runTool ({ BRIMTOR_CABBANK_EXECUTABLE, "write", file }).exitCode, 0);
    const auto written = runTool ({ BRIMTOR_CABBANK_EXECUTABLE, "info", file });
    EXPECT_EQ (written.exitCode, 0) << written.output;
    EXPECT_EQ (written.output.fromFirstOccurrenceOf ("\n", false, false),
               embedded.output.fromFirstOccurrenceOf ("\n", false, false));

    for (auto* bad : { "res:0", "res:55", "res:x", "res:", "res:1" , "no-such-file.vncb" })
    {
        SCOPED_TRACE (bad);
        const auto run = runTool ({ BRIMTOR_CABBANK_EXECUTABLE, "info", bad });
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_FALSE (run.output.startsWith ("bank ")) << run.output;
    }
    folder.deleteRecursively();
}

TEST (ToolCommands, RenderSaysWhenAValueIsClamped)
{
    const auto folder = testutil::makeTempFolder ("render");
    const auto input = folder.getChildFile ("in.wav");
    ASSERT_TRUE (tooltest::writeSilence (input));

    const auto run = runTool ({ BRIMTOR_RENDER_EXECUTABLE, input.getFullPathName(),
                                folder.getChildFile ("out.wav").getFullPathName(), "--set", "amp_gain=99" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("amp_gain=99 is outside 0 to 10: clamped to 10")) << run.output;
    folder.deleteRecursively();
}

// A successful render says nothing on standard error: no library chatter (the sound library
// complains about a missing sequencer device on a machine without a sound card), only its own
// lines, and it has none to say here.
TEST (ToolCommands, RenderKeepsStandardErrorQuiet)
{
    const auto folder = testutil::makeTempFolder ("render");
    const auto input = folder.getChildFile ("in.wav");
    ASSERT_TRUE (tooltest::writeSilence (input));

    const auto errors = runTool ({ BRIMTOR_RENDER_EXECUTABLE, input.getFullPathName(),
                                   folder.getChildFile ("out.wav").getFullPathName() },
                                 juce::ChildProcess::wantStdErr);
    EXPECT_EQ (errors.exitCode, 0);
    EXPECT_EQ (errors.output, juce::String()) << "standard error: " << errors.output;
    EXPECT_TRUE (folder.getChildFile ("out.wav").existsAsFile());
    folder.deleteRecursively();
}
