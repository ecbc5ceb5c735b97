// Every offline tool run as the real executable on hostile or mistaken input: a preset nested
// 60 000 deep, absurd rates and block sizes, a device or a FIFO given as a file, a missing
// folder, an output that is the input. Each case must end by itself within a few seconds with a
// line on standard error that says why and a non-zero exit status: never a signal, a hang or an
// allocation that grows without end. The tool runs under an address-space limit, so a runaway
// allocation fails its case instead of the machine, and is killed at a deadline.
#include "tests/common/TestSupport.h"
#include "tests/tools/ToolTestSupport.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// Each case's verdict comes from its arguments or the first bytes of its input, before any model
// or processor loads: well under a second on a quiet machine. The deadline leaves room for a busy
// 2-core machine and only stops a hang.
constexpr int deadlineMs = 15000;

// Far above what any tool needs for a refusal (the largest, the processor's tools, load the
// framework), far below what the faults reached (2.4 GB to 6.5 GB, or without end).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr rlim_t addressSpaceBytes = 0; // the sanitizers reserve terabytes of address space
#else
constexpr rlim_t addressSpaceBytes = (rlim_t) 1 << 30;
#endif

struct HostileCase
{
    const char* name;          // the test's name
    std::vector<std::string> command; // tool first; paths are relative to the case's folder
    int exitCode;              // expected exit status
    const char* says;          // what standard error must contain (empty: nothing)
    const char* mustNotExist;  // a path the tool must not make (nullptr: none)
};

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo (const HostileCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string tool (const char* name)
{
    if (juce::String (name) == "presettool") return BRIMTOR_PRESETTOOL_EXECUTABLE;
    if (juce::String (name) == "switchsoak") return BRIMTOR_SWITCHSOAK_EXECUTABLE;
    if (juce::String (name) == "modeltool") return BRIMTOR_MODELTOOL_EXECUTABLE;
    if (juce::String (name) == "cabbank") return BRIMTOR_CABBANK_EXECUTABLE;
    if (juce::String (name) == "render") return BRIMTOR_RENDER_EXECUTABLE;
    if (juce::String (name) == "fxblobs") return BRIMTOR_FXBLOBS_EXECUTABLE;
    if (juce::String (name) == "art") return BRIMTOR_ART_TOOL;
    if (juce::String (name) == "refamp") return BRIMTOR_REFAMP_EXECUTABLE;
    if (juce::String (name) == "refamp_di") return BRIMTOR_REFAMP_DI_EXECUTABLE;
    if (juce::String (name) == "refamp_render") return BRIMTOR_REFAMP_RENDER_EXECUTABLE;
    return {};
}

const std::vector<HostileCase>& hostileCases()
{
    static const std::vector<HostileCase> cases {
        // presettool
        { "PresettoolCheckOfAPresetNested60000Deep", { "presettool", "--check", "deep" }, 1, "nested", nullptr },
        { "PresettoolHelpPrintsTheUsage", { "presettool", "--help" }, 0, "", "--help" },
        { "PresettoolRefusesAnUnknownOption", { "presettool", "--levels", "out" }, 2, "unknown option --levels", "--levels" },
        { "PresettoolCheckOfAMissingFolder", { "presettool", "--check", "no-such-folder" }, 1, "is not a folder", "no-such-folder" },
        // switchsoak
        { "SwitchsoakRateOf1Hz", { "switchsoak", "--rate", "1" }, 2, "--rate 1: give", nullptr },
        { "SwitchsoakRateOf100MHz", { "switchsoak", "--rate", "100000000" }, 2, "--rate 100000000: give", nullptr },
        { "SwitchsoakBlockOf0", { "switchsoak", "--block", "0" }, 2, "--block 0: give", nullptr },
        { "SwitchsoakBlockOf100M", { "switchsoak", "--block", "100000000" }, 2, "--block 100000000: give", nullptr },
        { "SwitchsoakFractionalBlock", { "switchsoak", "--block", "64.5" }, 2, "--block 64.5: give", nullptr },
        { "SwitchsoakMinutesOfForever", { "switchsoak", "--minutes", "1e300" }, 2, "--minutes 1e300: give", nullptr },
        { "SwitchsoakUnknownOption", { "switchsoak", "--bogus", "1" }, 2, "unknown option --bogus", nullptr },
        // modeltool
        { "ModeltoolInfoOfDevZero", { "modeltool", "info", "/dev/zero" }, 1, "not a regular file", nullptr },
        { "ModeltoolInfoOfAFifo", { "modeltool", "info", "fifo" }, 1, "not a regular file", nullptr },
        { "ModeltoolInfoOfAFolder", { "modeltool", "info", "." }, 1, "is a folder", nullptr },
        { "ModeltoolRenderWithAModelFromAFifo", { "modeltool", "render", "fifo", "in.wav", "out.wav" }, 1, "not a regular file", "out.wav" },
        { "ModeltoolAmpWithAPackFromDevZero", { "modeltool", "amp", "in.wav", "out.wav", "--pack", "/dev/zero" }, 1, "not a regular file", "out.wav" },
        { "ModeltoolBenchOfABlockOf100M", { "modeltool", "bench", "res:1", "--block", "100000000" }, 1, "--block 100000000: give", nullptr },
        { "ModeltoolBenchOfForever", { "modeltool", "bench", "res:1", "--seconds", "1e12" }, 1, "--seconds 1e12: give", nullptr },
        { "ModeltoolAmpOntoItsInput", { "modeltool", "amp", "in.wav", "in.wav", "--pack", "1" }, 1, "is the input", nullptr },
        { "ModeltoolRenderOntoALinkToItsInput", { "modeltool", "render", "res:1", "in.wav", "link.wav" }, 1, "is the input", nullptr },
        { "ModeltoolPackOntoItsInput", { "modeltool", "pack", "model.json", "model.json" }, 1, "is the input", nullptr },
        { "ModeltoolPackOntoAHardLinkToItsInput", { "modeltool", "pack", "hard.json", "model.json" }, 1, "is the input", nullptr },
        { "ModeltoolWaveshaperOntoAFifo", { "modeltool", "waveshaper", "fifo" }, 1, "not a regular file", nullptr },
        { "ModeltoolWithoutACommandIsAUsageError", { "modeltool" }, 2, "usage: modeltool", nullptr },
        { "ModeltoolWithAnUnknownCommandIsAUsageError", { "modeltool", "frobnicate" }, 2, "usage: modeltool", nullptr },
        { "ModeltoolHelpPrintsTheUsage", { "modeltool", "--help" }, 0, "", "--help" },
        // cabbank
        { "CabbankInfoOfDevZero", { "cabbank", "info", "/dev/zero" }, 1, "not a regular file", nullptr },
        { "CabbankInfoOfAFifo", { "cabbank", "info", "fifo" }, 1, "not a regular file", nullptr },
        { "CabbankWriteIntoAMissingFolder", { "cabbank", "write", "missing/x.vncb" }, 1, "folder does not exist", "missing" },
        { "CabbankWriteOntoAFifo", { "cabbank", "write", "fifo" }, 1, "not a regular file", nullptr },
        // render
        { "RenderOntoItsInput", { "render", "in.wav", "in.wav" }, 1, "is the input", nullptr },
        { "RenderOntoALinkToItsInput", { "render", "in.wav", "link.wav" }, 1, "is the input", nullptr },
        { "RenderOntoItsInputByAnotherPath", { "render", "in.wav", "./sub/../in.wav" }, 1, "is the input", nullptr },
        { "RenderOntoAHardLinkToItsInput", { "render", "in.wav", "hard.wav" }, 1, "is the input", nullptr },
        { "RenderOntoItsPreset", { "render", "in.wav", "my.bt_preset", "--preset", "my.bt_preset" }, 1, "is the input", nullptr },
        { "RenderOntoALinkToItsPreset", { "render", "in.wav", "link.bt_preset", "--preset", "my.bt_preset" }, 1, "is the input", nullptr },
        { "RenderOntoAHardLinkToItsPreset", { "render", "in.wav", "hard.bt_preset", "--preset", "my.bt_preset" }, 1, "is the input", nullptr },
        // fxblobs, art
        { "FxblobsHelpPrintsTheUsage", { "fxblobs", "--help" }, 0, "", "--help" },
        { "FxblobsRefusesAnUnknownOption", { "fxblobs", "--out" }, 2, "unknown option --out", "--out" },
        { "ArtReadsNoManifestFromDevZero", { "art", "art-out", "--manifest", "/dev/zero" }, 1, "not a regular file", "art-out" },
        { "ArtReadsNoManifestFromAFifo", { "art", "art-out", "--manifest", "fifo" }, 1, "not a regular file", "art-out" },
        { "ArtRefusesAnOptionWithoutItsValue", { "art", "art-out", "--manifest" }, 2, "--manifest needs a value", "art-out" },
        // refamp
        { "RefampReadsNoSignalFromAFifo", { "refamp", "normal", "0.5", "fifo", "out.f32" }, 1, "not a regular file", "out.f32" },
        { "RefampRefusesAGainOutsideItsRange", { "refamp", "normal", "7", "in.f32", "out.f32" }, 2, "gain 0..1", "out.f32" },
        { "RefampDiOfForever", { "refamp_di", "1", "1e12", "out.f32" }, 2, "seconds", "out.f32" },
        { "RefampRenderOfAModelFromDevZero", { "refamp_render", "/dev/zero", "1", "in.f32", "out.f32" }, 1, "not a regular file", "out.f32" },
        { "RefampOntoItsInput", { "refamp", "normal", "0.5", "in.f32", "in.f32" }, 1, "is the input", nullptr },
        { "RefampOntoALinkToItsInput", { "refamp", "normal", "0.5", "in.f32", "link.f32" }, 1, "is the input", nullptr },
        { "RefampOntoAFifo", { "refamp", "normal", "0.5", "in.f32", "fifo" }, 1, "not a regular file", nullptr },
        { "RefampOntoAFolder", { "refamp", "red", "0.5", "in.f32", "sub" }, 1, "not a regular file", nullptr },
        { "RefampDiOntoAFifo", { "refamp_di", "1", "1", "fifo" }, 1, "not a regular file", nullptr },
        { "RefampRenderOntoItsInput", { "refamp_render", "model.json", "1", "in.f32", "in.f32" }, 1, "is the input", nullptr },
        { "RefampRenderOntoItsModel", { "refamp_render", "model.json", "1", "in.f32", "model.json" }, 1, "is the input", nullptr },
        { "RefampRenderOntoAFifo", { "refamp_render", "model.json", "1", "in.f32", "fifo" }, 1, "not a regular file", nullptr },
        { "RefampRenderOfModelNumber2x", { "refamp_render", "model.json", "2x", "in.f32", "out.f32" }, 2, "model number 2x: give", "out.f32" },
        { "RefampRenderOfModelNumberX", { "refamp_render", "model.json", "x", "in.f32", "out.f32" }, 2, "model number x: give", "out.f32" },
        { "RefampRenderOfModelNumber1Point5", { "refamp_render", "model.json", "1.5", "in.f32", "out.f32" }, 2, "model number 1.5: give", "out.f32" },
        { "RefampRenderOfModelNumber0", { "refamp_render", "model.json", "0", "in.f32", "out.f32" }, 2, "model number 0: give", "out.f32" },
    };
    return cases;
}

class HostileToolInput : public ::testing::TestWithParam<HostileCase>
{
protected:
    void SetUp() override
    {
        folder = testutil::makeTempFolder ("brimtor-hostile-tool-input");
        ASSERT_EQ (::mkfifo (folder.getChildFile ("fifo").getFullPathName().toRawUTF8(), 0644), 0);
        ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
        ASSERT_TRUE (tooltest::writeSilence (folder.getChildFile ("in.wav")));
        inWavBytes = folder.getChildFile ("in.wav").getSize();
        ASSERT_EQ (::symlink ("in.wav", folder.getChildFile ("link.wav").getFullPathName().toRawUTF8()), 0);
        ASSERT_TRUE (folder.getChildFile ("in.f32").replaceWithData ("\0\0\0\0\0\0\0\0", 8));
        ASSERT_EQ (::symlink ("in.f32", folder.getChildFile ("link.f32").getFullPathName().toRawUTF8()), 0);
        // A real model text, which a pack onto it would replace.
        ASSERT_TRUE (juce::File (BRIMTOR_SOURCE_DIR "/resources/amp/normal-1.json").copyFileTo (folder.getChildFile ("model.json")));
        modelText = folder.getChildFile ("model.json").loadFileAsString();
        // A preset (render reads it whole before it writes), and other names for the inputs.
        ASSERT_TRUE (folder.getChildFile ("my.bt_preset").replaceWithText ("<a preset the render must not replace/>"));
        ASSERT_EQ (::symlink ("my.bt_preset", folder.getChildFile ("link.bt_preset").getFullPathName().toRawUTF8()), 0);
        for (const auto& [file, hardLink] : { std::pair { "my.bt_preset", "hard.bt_preset" }, std::pair { "in.wav", "hard.wav" },
                                              std::pair { "model.json", "hard.json" } })
            ASSERT_EQ (::link (folder.getChildFile (file).getFullPathName().toRawUTF8(),
                               folder.getChildFile (hardLink).getFullPathName().toRawUTF8()),
                       0);

        // 60 000 nested elements, 420 KB: within the preset size limit, far past any stack a
        // recursive parser has. The first preset --check reads.
        const auto deep = folder.getChildFile ("deep");
        ASSERT_TRUE (deep.createDirectory());
        constexpr int depth = 60000;
        juce::MemoryOutputStream text;
        for (int i = 0; i < depth; ++i)
            text << "<a>";
        for (int i = 0; i < depth; ++i)
            text << "</a>";
        ASSERT_EQ (text.getDataSize(), (size_t) 420000);
        ASSERT_TRUE (deep.getChildFile ("Aegis_of_Ages.bt_preset").replaceWithData (text.getData(), text.getDataSize()));
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
    juce::int64 inWavBytes = 0;
    juce::String modelText;
};

TEST_P (HostileToolInput, EndsAtOnceWithAReasonAndNoSignal)
{
    const auto& c = GetParam();
    auto command = c.command;
    command[0] = tool (c.command[0].c_str());
    ASSERT_FALSE (command[0].empty()) << c.command[0];

    tooltest::ToolLimits limits;
    limits.addressSpaceBytes = addressSpaceBytes;
    const auto run = tooltest::runTool (command, folder, deadlineMs, limits);
    const auto errors = run.errorLines.joinIntoString ("\n");

    EXPECT_FALSE (run.timedOut) << "still running after " << deadlineMs << " ms";
    EXPECT_EQ (run.signal, 0) << "ended by signal " << run.signal << "; standard error:\n" << errors;
    EXPECT_EQ (run.exitCode, c.exitCode) << "standard error:\n" << errors;

    if (c.exitCode != 0)
    {
        ASSERT_FALSE (run.errorLines.isEmpty()) << "nothing on standard error";
        EXPECT_TRUE (errors.contains (c.says)) << "standard error:\n" << errors;
    }
    else
    {
        EXPECT_TRUE (run.errorLines.isEmpty()) << "standard error:\n" << errors;
    }

    if (c.mustNotExist != nullptr)
    {
        EXPECT_FALSE (folder.getChildFile (c.mustNotExist).exists()) << c.mustNotExist << " was made";
    }

    // The inputs are as they were: nothing wrote over them or through the link.
    struct stat fifo {};
    ASSERT_EQ (::lstat (folder.getChildFile ("fifo").getFullPathName().toRawUTF8(), &fifo), 0);
    EXPECT_TRUE (S_ISFIFO (fifo.st_mode));
    EXPECT_TRUE (folder.getChildFile ("link.wav").isSymbolicLink());
    EXPECT_EQ (folder.getChildFile ("in.wav").getSize(), inWavBytes);
    EXPECT_EQ (folder.getChildFile ("in.f32").getSize(), 8) << "in.f32 was replaced";
    EXPECT_TRUE (folder.getChildFile ("sub").isDirectory());
    EXPECT_TRUE (folder.getChildFile ("model.json").loadFileAsString() == modelText) << "model.json was replaced";
    EXPECT_EQ (folder.getChildFile ("my.bt_preset").loadFileAsString(), "<a preset the render must not replace/>");
    EXPECT_TRUE (folder.getChildFile ("link.bt_preset").isSymbolicLink());
}

INSTANTIATE_TEST_SUITE_P (Tools, HostileToolInput, ::testing::ValuesIn (hostileCases()),
                          [] (const ::testing::TestParamInfo<HostileCase>& info) { return std::string (info.param.name); });
} // namespace
