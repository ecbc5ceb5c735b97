// The tools' WAV input and output (render, modeltool amp, modeltool render), run as the real
// executables: damaged or absurd WAV files and out-of-range options end the tool at once with
// one line on standard error and exit status 1; outputs replace only regular files and a failed
// write leaves nothing behind. The shared reader is also checked in-process on every encoding.
#include "app/services/WavFile.h"
#include "tests/common/TestSupport.h"
#include "tests/tools/ToolTestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
// A tool that reaches its verdict on the input or an option does so before any model loads, so it
// ends in well under a second; the deadline only stops a hang, with room for a busy 2-core machine.
constexpr int quickVerdictMs = 20000;
// A whole render (processor, models and cabinet loading) on a busy machine.
constexpr int renderMs = 60000;

using tooltest::runTool;

//==============================================================================
// WAV images built byte by byte, so that each can claim what its bytes do not hold.
struct WavImage
{
    // Tag 1 is integer PCM in the WAV format. The defaults together describe a valid 0.1 s mono
    // file, so a case that changes one field has only that defect.
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rateHz = 48000;
    std::uint16_t bitsPerSample = 16;
    std::uint32_t frames = 4800;
    // Wider than the 32-bit field it fills, so that -1 can mean "not set" while a claim such as
    // 0xfffffff0 still fits.
    std::int64_t dataBytesClaimed = -1; // -1: the real size
    bool withData = true;
    // 0 is a real cut, not "unset": it gives an empty file.
    std::int64_t cutToBytes = -1;       // -1: the whole image

    // Writes a 44-byte header (36 without a data chunk) and then the samples, and applies the cut
    // last. The sizes in the header therefore keep describing the uncut image, which is what makes
    // a truncated case inconsistent.
    std::string bytes() const
    {
        std::string out;
        // WAV fields are little-endian, so the low byte goes first. Bits above the 16th are
        // dropped.
        const auto u16 = [&out] (std::uint32_t v) { out.push_back ((char) (v & 0xff)); out.push_back ((char) ((v >> 8) & 0xff)); };
        // Low half first: 48000 (0xBB80) becomes the bytes 80 BB 00 00.
        const auto u32 = [&u16] (std::uint32_t v) { u16 (v & 0xffff); u16 (v >> 16); };
        // Kept in 32 bits because 65535 channels of 16 bits give 131070, too much for the header's
        // 16-bit field. The division rounds down, so 12-bit mono gives 1 byte.
        const std::uint32_t blockAlign = (std::uint32_t) channels * bitsPerSample / 8;
        const std::uint32_t dataBytes = frames * blockAlign;

        out += "RIFF";
        // The RIFF size counts what follows it: 4 for "WAVE", 24 for the format chunk with its
        // 8-byte head, then the data chunk. The defaults give 4 + 24 + 8 + 9600 = 9636. It uses
        // the real data size even when the data chunk claims another.
        u32 (4 + 24 + (withData ? 8 + dataBytes : 0));
        out += "WAVEfmt ";
        u32 (16);
        u16 (formatTag);
        u16 (channels);
        u32 (rateHz);
        u32 (rateHz * blockAlign);
        // The mask keeps the low 16 bits: 131070 is written as 65534.
        u16 (blockAlign & 0xffff);
        u16 (bitsPerSample);

        if (withData)
        {
            out += "data";
            // Only this field takes the claim; the bytes appended below keep the real size.
            u32 (dataBytesClaimed >= 0 ? (std::uint32_t) dataBytesClaimed : dataBytes);
            out.append (dataBytes, '\0');
        }

        // This can also lengthen the image: the 65535-channel case has 44 bytes of header and no
        // samples, and is padded with zeros to 64.
        if (cutToBytes >= 0)
            out.resize ((size_t) cutToBytes, '\0');
        return out;
    }
};

// The name says what is wrong with the image and labels each failed expectation.
struct BadWav
{
    const char* name;
    WavImage image;
};

// Shared by the test that runs the tools and the one that calls the reader directly, so a case
// added here is checked in both. Each case resets w first; without that, the defects of earlier
// cases would pile up.
std::vector<BadWav> badWavs()
{
    std::vector<BadWav> cases;
    WavImage w;

    w = {}; w.channels = 65535; w.frames = 0; w.cutToBytes = 64;
    cases.push_back ({ "claims 65535 channels in 64 bytes", w });
    // 1000 frames make 2044 bytes, padded to 2048, while the data chunk claims almost 4 GiB.
    w = {}; w.frames = 1000; w.dataBytesClaimed = 0xfffffff0; w.cutToBytes = 2048;
    cases.push_back ({ "claims 0xFFFFFFF0 data bytes in 2 KB", w });
    // 44 bytes of header leave 2956 of the 9600 data bytes claimed.
    w = {}; w.cutToBytes = 3000;
    cases.push_back ({ "truncated inside the data", w });
    // The format chunk's body starts at byte 20, so 10 of its 16 bytes remain and the cut falls
    // within the byte rate.
    w = {}; w.cutToBytes = 30;
    cases.push_back ({ "truncated inside the format chunk", w });
    w = {}; w.withData = false;
    cases.push_back ({ "no data chunk", w });
    w = {}; w.frames = 0;
    cases.push_back ({ "no samples", w });
    // The block size and the data size are products of the channel count, so they become 0 too.
    w = {}; w.channels = 0;
    cases.push_back ({ "no channels", w });
    w = {}; w.rateHz = 1;
    cases.push_back ({ "a rate of 1 Hz", w });
    w = {}; w.rateHz = 4000000;
    cases.push_back ({ "a rate of 4 MHz", w });
    w = {}; w.bitsPerSample = 12;
    cases.push_back ({ "12-bit samples", w });
    // Only the tag changes; the other fields still describe 16-bit PCM, so the tag alone has to
    // cause the refusal.
    w = {}; w.formatTag = 2;
    cases.push_back ({ "a compressed format", w });
    w = {}; w.cutToBytes = 0;
    cases.push_back ({ "an empty file", w });
    return cases;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    // A fatal assertion returns from this helper only. The calling test is marked as failed but
    // goes on.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

/** A short mono 48 kHz WAV of a quiet sine. */
void writeGoodWav (const juce::File& file, int frames = 4800)
{
    // 4800 frames are 0.1 s; the tests below count on this length when they check output sizes.
    juce::AudioBuffer<float> sine (1, frames);
    for (int i = 0; i < frames; ++i)
        sine.setSample (0, i, 0.1f * std::sin (0.05f * (float) i));
    juce::String error;
    ASSERT_TRUE (cmn::writeFloatWavFile (file, sine, frames, 48000.0, error)) << error;
}

std::string renderPath() { return BRIMTOR_RENDER_EXECUTABLE; }
std::string modeltoolPath() { return BRIMTOR_MODELTOOL_EXECUTABLE; }

/** The three tools' command lines for one input and one output. */
std::vector<std::vector<std::string>> toolCommands (const std::string& in, const std::string& out)
{
    // File names may be relative to the folder given to runTool. Callers build labels from the
    // first two elements, so each command needs at least two.
    return { { renderPath(), in, out },
             { modeltoolPath(), "amp", in, out, "--pack", "1" },
             { modeltoolPath(), "render", "res:1", in, out } };
}

// GoogleTest makes a new fixture for each test, so each starts with its own folder and may reuse
// names such as in.wav. TearDown also runs after a failed ASSERT, which a deletion at the end of a
// test body would not.
class ToolFiles : public ::testing::Test
{
protected:
    void SetUp() override { folder = testutil::makeTempFolder ("brimtor-tool-files"); }
    void TearDown() override { folder.deleteRecursively(); }

    /** Files in the folder other than the ones named. */
    juce::StringArray strayFiles (const juce::StringArray& expected) const
    {
        juce::StringArray stray;
        // Hidden entries are left to the second pass, so that none is listed twice.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
            if (! expected.contains (f.getFileName()))
                stray.add (f.getFileName());
        // Dot files are reported without consulting the expected names: a temporary left under a
        // hidden name is a stray too.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            stray.add (f.getFileName());
        return stray;
    }

    juce::File folder;
};
} // namespace

//==============================================================================
TEST_F (ToolFiles, EveryToolRefusesEachBadWavWithOneLineAtOnce)
{
    for (const auto& bad : badWavs())
    {
        const auto in = folder.getChildFile ("in.wav");
        writeBytes (in, bad.image.bytes());

        for (const auto& command : toolCommands ("in.wav", "out.wav"))
        {
            const auto run = runTool (command, folder, quickVerdictMs);
            const auto label = std::string (bad.name) + " through " + command[0] + " " + command[1];

            EXPECT_FALSE (run.timedOut) << label;
            EXPECT_EQ (run.exitCode, 1) << label;
            EXPECT_EQ (run.errorLines.size(), 1) << label << ":\n" << run.errorLines.joinIntoString ("\n");
            // Nothing deletes out.wav between runs, so one tool that leaves it behind makes the
            // checks after it fail as well.
            EXPECT_FALSE (folder.getChildFile ("out.wav").exists()) << label;
        }
    }
}

TEST_F (ToolFiles, OutOfRangeOptionsAreRefusedWithOneLineAtOnce)
{
    // The input is good, so only the option can be the cause of a refusal.
    writeGoodWav (folder.getChildFile ("in.wav"));
    // The values cover numbers too large and too small, one that is not a number, trailing text,
    // and a fraction where a count is needed. A gain of 11 must be refused here, whereas the
    // render tool clamps an amp_gain given through --set.
    const std::vector<std::vector<std::string>> commands {
        { renderPath(), "in.wav", "out.wav", "--rate", "1e12" },
        { renderPath(), "in.wav", "out.wav", "--rate", "1e-3" },
        { renderPath(), "in.wav", "out.wav", "--rate", "nan" },
        { renderPath(), "in.wav", "out.wav", "--rate", "48k" },
        { renderPath(), "in.wav", "out.wav", "--block", "10000000" },
        { renderPath(), "in.wav", "out.wav", "--block", "0" },
        { renderPath(), "in.wav", "out.wav", "--block", "2.5" },
        { modeltoolPath(), "amp", "in.wav", "out.wav", "--pack", "1", "--gain", "11" },
    };

    for (const auto& command : commands)
    {
        const auto run = runTool (command, folder, quickVerdictMs);
        // The label takes the last two arguments, such as "--rate nan", so the option under test
        // has to come last in its command.
        const auto label = command[command.size() - 2] + " " + command.back();

        EXPECT_FALSE (run.timedOut) << label;
        EXPECT_EQ (run.exitCode, 1) << label;
        EXPECT_EQ (run.errorLines.size(), 1) << label << ":\n" << run.errorLines.joinIntoString ("\n");
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists()) << label;
    }
}

TEST_F (ToolFiles, DeviceFifoAndFolderTargetsAreRefusedAndLeftAsTheyWere)
{
    writeGoodWav (folder.getChildFile ("in.wav"));
    const auto fifo = folder.getChildFile ("fifo");
    // No process reads this FIFO, so a tool that simply opened it for writing would block until
    // the deadline.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    const auto emptyFolder = folder.getChildFile ("empty");
    // An empty folder can be removed by a plain rmdir, so a tool that cleared its target before
    // writing would destroy this one.
    ASSERT_TRUE (emptyFolder.createDirectory());

    const auto device = tooltest::makeDeviceNode (folder);
    // The full path is used because the node need not lie inside the test folder.
    const auto devicePath = device.getFullPathName().toStdString();
    struct stat deviceBefore {};
    // lstat looks at the entry itself, so a link put in its place would not pass for the device.
    ASSERT_EQ (::lstat (devicePath.c_str(), &deviceBefore), 0);

    for (const auto& target : std::vector<std::string> { devicePath, "fifo", "empty" })
    {
        for (const auto& command : toolCommands ("in.wav", target))
        {
            const auto run = runTool (command, folder, quickVerdictMs);
            const auto label = target + " through " + command[0] + " " + command[1];
            EXPECT_FALSE (run.timedOut) << label;
            EXPECT_EQ (run.exitCode, 1) << label;
            EXPECT_EQ (run.errorLines.size(), 1) << label << ":\n" << run.errorLines.joinIntoString ("\n");
        }
    }

    // A FIFO given as input is refused, not waited on.
    const auto fromFifo = runTool ({ renderPath(), "fifo", "out.wav" }, folder, quickVerdictMs);
    // Nothing writes to this FIFO either, so a blocking open for reading would not return.
    EXPECT_EQ (fromFifo.exitCode, 1);
    EXPECT_EQ (fromFifo.errorLines.size(), 1) << fromFifo.errorLines.joinIntoString ("\n");

    struct stat deviceAfter {}, fifoAfter {}, folderAfter {};
    ASSERT_EQ (::lstat (devicePath.c_str(), &deviceAfter), 0);
    EXPECT_TRUE (S_ISCHR (deviceAfter.st_mode));
    // The type alone would not reveal a node that was deleted and made again; the inode number
    // ties it to the original.
    EXPECT_EQ (deviceAfter.st_ino, deviceBefore.st_ino);
    ASSERT_EQ (::lstat (fifo.getFullPathName().toRawUTF8(), &fifoAfter), 0);
    EXPECT_TRUE (S_ISFIFO (fifoAfter.st_mode));
    ASSERT_EQ (::lstat (emptyFolder.getFullPathName().toRawUTF8(), &folderAfter), 0);
    EXPECT_TRUE (S_ISDIR (folderAfter.st_mode));
    // strayFiles reports extra names and not missing ones, so "device" may be listed even when the
    // node is elsewhere. An out.wav from the FIFO run would show up here.
    EXPECT_EQ (strayFiles ({ "in.wav", "fifo", "empty", "device" }), juce::StringArray());
}

TEST_F (ToolFiles, AFailedWriteLeavesNoFileAndTheOldOneIntact)
{
    // Each tool's output is larger than 4 KB, so the write fails part-way.
    writeGoodWav (folder.getChildFile ("in.wav"));
    const auto kept = folder.getChildFile ("kept.wav");
    ASSERT_TRUE (kept.replaceWithText ("an older output"));
    // 4800 mono frames take 9600 bytes even at 16 bits, so the limit is reached before the samples
    // are all written.
    constexpr rlim_t limitBytes = 4096;

    for (const std::string target : { "new.wav", "kept.wav" })
    {
        for (const auto& command : toolCommands ("in.wav", target))
        {
            // The longer deadline is needed because the write comes after the whole processing.
            const auto run = runTool (command, folder, renderMs, limitBytes);
            const auto label = target + " through " + command[0] + " " + command[1];
            EXPECT_EQ (run.exitCode, 1) << label;
            // Exit status 1 is also what a refused input gives; the message shows that the run got
            // as far as writing.
            EXPECT_TRUE (run.errorLines.joinIntoString ("\n").contains ("cannot write")) << label;
        }
    }

    // Checked after all the tools have tried, so it covers each of them.
    EXPECT_EQ (kept.loadFileAsString(), "an older output");
    EXPECT_EQ (strayFiles ({ "in.wav", "kept.wav" }), juce::StringArray());
}

TEST_F (ToolFiles, AnOutputReplacesARegularFileThroughALinkAndKeepsItsPermissions)
{
    writeGoodWav (folder.getChildFile ("in.wav"));
    const auto real = folder.getChildFile ("real.wav");
    ASSERT_TRUE (real.replaceWithText ("old"));
    // A new file under the common umask of 022 would get 0644, so 0640 survives only if the tool
    // carries the old permissions over.
    ASSERT_EQ (::chmod (real.getFullPathName().toRawUTF8(), 0640), 0);
    // The relative target is resolved from the link's own folder.
    ASSERT_EQ (::symlink ("real.wav", folder.getChildFile ("link.wav").getFullPathName().toRawUTF8()), 0);

    const auto run = runTool ({ modeltoolPath(), "amp", "in.wav", "link.wav", "--pack", "1" }, folder, renderMs);
    ASSERT_EQ (run.exitCode, 0) << run.errorLines.joinIntoString ("\n");

    // Renaming a finished file over the link's own path would turn the link into a regular file
    // and leave real.wav old.
    EXPECT_TRUE (folder.getChildFile ("link.wav").isSymbolicLink());
    struct stat info {};
    ASSERT_EQ (::stat (real.getFullPathName().toRawUTF8(), &info), 0);
    // The mask removes the file type bits, which st_mode holds as well.
    EXPECT_EQ (info.st_mode & 07777, 0640u);

    juce::AudioBuffer<float> audio;
    double rateHz = 0.0;
    juce::String error;
    ASSERT_TRUE (cmn::readWavFile (real, audio, rateHz, error)) << error;
    // The full length, read from real.wav, proves that the new audio reached the file behind the
    // link.
    EXPECT_EQ (audio.getNumSamples(), 4800);
    EXPECT_EQ (rateHz, 48000.0);
    EXPECT_EQ (strayFiles ({ "in.wav", "real.wav", "link.wav" }), juce::StringArray());
}

TEST_F (ToolFiles, RenderWritesItsOutputAndRefusesAPresetThatIsNotOne)
{
    writeGoodWav (folder.getChildFile ("in.wav"));
    folder.getChildFile ("not-xml.bt_preset").replaceWithText ("this is not XML");
    // Well-formed XML without any preset values, so parsing succeeds and the refusal has to come
    // from the content. The third name in the loop is never created.
    folder.getChildFile ("no-values.bt_preset").replaceWithText ("<Velunor-Brimtor colour=\"red\"/>");

    for (const std::string preset : { "not-xml.bt_preset", "no-values.bt_preset", "missing.bt_preset" })
    {
        const auto run = runTool ({ renderPath(), "in.wav", "out.wav", "--preset", preset }, folder, renderMs);
        EXPECT_EQ (run.exitCode, 1) << preset;
        EXPECT_TRUE (run.errorLines.joinIntoString ("\n").contains ("preset")) << preset;
        // The file must also be absent for the successful run below to prove that it wrote one.
        EXPECT_FALSE (folder.getChildFile ("out.wav").exists()) << preset;
    }

    const auto run = runTool ({ renderPath(), "in.wav", "out.wav", "--rate", "44100" }, folder, renderMs);
    ASSERT_EQ (run.exitCode, 0) << run.errorLines.joinIntoString ("\n");

    juce::AudioBuffer<float> audio;
    double rateHz = 0.0;
    juce::String error;
    ASSERT_TRUE (cmn::readWavFile (folder.getChildFile ("out.wav"), audio, rateHz, error)) << error;
    EXPECT_EQ (rateHz, 44100.0);
    EXPECT_EQ (audio.getNumChannels(), 2);
    // The duration is kept while the rate changes: 4800 × 44100 / 48000 = 4410. The mono input
    // comes out as two channels.
    EXPECT_EQ (audio.getNumSamples(), 4410);
}

//==============================================================================
TEST (WavFileReader, DecodesEveryEncodingItTakes)
{
    auto folder = testutil::makeTempFolder ("brimtor-wav-reader");
    constexpr int frames = 64;
    juce::AudioBuffer<float> source (2, frames);
    // The channels differ in sign and level, so swapped, mixed or duplicated channels exceed the
    // tolerances.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
            source.setSample (ch, i, (ch == 0 ? 0.5f : -0.25f) * std::sin (0.3f * (float) i));

    struct Encoding
    {
        int bits;
        bool floatingPoint;
        // Largest error allowed per sample, a few quantisation steps: two of 1/128 at 8 bits,
        // about three of 1/32768 at 16 bits and about eight at 24 bits. Floating point must come
        // back exactly.
        float tolerance;
    };

    for (const auto& e : { Encoding { 8, false, 1.0f / 64.0f }, Encoding { 16, false, 1.0e-4f },
                           Encoding { 24, false, 1.0e-6f }, Encoding { 32, true, 0.0f } })
    {
        // JUCE's writer makes the reference files (its 32-bit files are floating point).
        const auto file = folder.getChildFile ("enc" + juce::String (e.bits) + ".wav");
        {
            // The inner block destroys the writer before the file is read; JUCE completes the
            // header and flushes the stream at that point.
            juce::WavAudioFormat wav;
            // The writer takes over the released stream and deletes it.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (file.createOutputStream().release(), 44100.0, 2, e.bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (source, 0, frames));
        }

        juce::AudioBuffer<float> audio;
        double rateHz = 0.0;
        juce::String error;
        ASSERT_TRUE (cmn::readWavFile (file, audio, rateHz, error)) << e.bits << ": " << error;
        EXPECT_EQ (rateHz, 44100.0);
        ASSERT_EQ (audio.getNumChannels(), 2);
        ASSERT_EQ (audio.getNumSamples(), frames);

        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                worst = std::max (worst, std::abs (audio.getSample (ch, i) - source.getSample (ch, i)));
        EXPECT_LE (worst, e.tolerance) << e.bits << "-bit";
    }

    folder.deleteRecursively();
}

TEST (WavFileReader, RefusesEachBadFileWithItsReasonAndLeavesTheBufferAlone)
{
    auto folder = testutil::makeTempFolder ("brimtor-wav-reader");
    const auto file = folder.getChildFile ("bad.wav");

    for (const auto& bad : badWavs())
    {
        writeBytes (file, bad.image.bytes());
        // Three samples and 1234 Hz match none of the bad images, so a reader that stored anything
        // before refusing would be noticed.
        juce::AudioBuffer<float> audio (1, 3);
        double rateHz = 1234.0;
        juce::String error;

        EXPECT_FALSE (cmn::readWavFile (file, audio, rateHz, error)) << bad.name;
        EXPECT_TRUE (error.startsWith (file.getFullPathName())) << bad.name << ": " << error;
        // A line break in the reason would spoil the single error line expected of the tools.
        EXPECT_FALSE (error.containsAnyOf ("\r\n")) << bad.name;
        EXPECT_EQ (audio.getNumSamples(), 3) << bad.name;
        EXPECT_EQ (rateHz, 1234.0) << bad.name;
    }

    folder.deleteRecursively();
}
