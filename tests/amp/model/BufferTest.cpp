/*
 * Checks how models are warmed up with silence and how the sample history behind convolutional
 * models is written, grown and rewound. A counting model records the block sizes that prepare and
 * warmUp feed it, while a pass-through model exposes the history. The buffer tests rest on one
 * contract: pushInput writes at the write offset without moving it, and process advances it
 * afterwards.
 */
#include "amp/model/Buffer.h"
#include "amp/model/NoSoundModel.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace
{
// Records every process call so that warm-up block counts can be checked.
class CountingModel final : public nmdl::NeuralModel
{
public:
    explicit CountingModel (int32_t warmUp) : warmUpSamples (warmUp) {}

    // allZero latches to false at the first non-zero sample and stays there, so one check after
    // the run covers every block.
    void process (const float* input, float* output, int32_t frames) noexcept override
    {
        calls.push_back (frames);
        for (int32_t i = 0; i < frames; ++i)
        {
            allZero = allZero && input[i] == 0.0f;
            output[i] = 1.0f;
        }
    }
    int32_t getWarmUpSamples() const noexcept override { return warmUpSamples; }

    std::vector<int32_t> calls;
    bool allZero = true;

private:
    int32_t warmUpSamples;
};

// A bare history with a pass-through process, to test the shared buffer logic.
class TestBuffer final : public nmdl::Buffer
{
public:
    explicit TestBuffer (int32_t r) : Buffer (r) {}
    // pushInput leaves writeOffset where the block starts, so the advance comes last; without it
    // the next block would overwrite this one.
    void process (const float* input, float* output, int32_t frames) noexcept override
    {
        pushInput (input, frames);
        std::copy (input, input + frames, output);
        writeOffset += frames;
    }
    void advance (int32_t frames) { writeOffset += frames; }
};

std::vector<float> ramp (int n, float start)
{
    std::vector<float> v ((size_t) n);
    std::iota (v.begin(), v.end(), start);
    return v;
}
} // namespace

TEST (NeuralModel, WarmUpFeedsWholeBlocksOfZeros)
{
    struct Case
    {
        int32_t warmUp, maxBlock;
        std::vector<int32_t> expectedCalls;
        int32_t expectedMaxBlock;
    };
    // Warm-up rounds up to whole blocks: 5000 samples at 4096 take two calls, 8192 zeros in total.
    // A warm-up of 0 makes no call.
    const Case cases[] {
        { 5000, 4096, { 4096, 4096 }, 4096 },
        { 0, 4096, {}, 4096 },
        { 3, 1, { 1, 1, 1 }, 1 },
        { 100, 0, { 4096 }, 4096 }, // no block size yet: 4096 first
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "W " << c.warmUp << " block " << c.maxBlock);
        CountingModel model (c.warmUp);
        if (c.maxBlock > 0)
            model.setMaxBlockSize (c.maxBlock);
        model.warmUp();
        EXPECT_EQ (model.calls, c.expectedCalls);
        EXPECT_EQ (model.getMaxBlockSize(), c.expectedMaxBlock);
        EXPECT_TRUE (model.allZero);
    }
}

TEST (NeuralModel, PrepareSetsBlockSizeAndWarmsUpOnce)
{
    CountingModel model (1000);
    model.prepare (48000.0, 512);
    EXPECT_EQ (model.getMaxBlockSize(), 512);
    // 1000 samples need two blocks of 512, or 1024 zeros; a second warm-up inside prepare would
    // show up as extra entries.
    EXPECT_EQ (model.calls, std::vector<int32_t> ({ 512, 512 }));
}

TEST (NeuralModel, SilentModelWritesZerosAndIgnoresPreparation)
{
    nmdl::NoSoundModel silent;
    silent.prepare (48000.0, 512);
    silent.warmUp();
    EXPECT_EQ (silent.getMaxBlockSize(), 0);
    EXPECT_FALSE (silent.isAudible());
    const auto input = ramp (16, 1.0f);
    // Prefilled with 7 so that output left unwritten cannot pass for silence.
    std::vector<float> output (16, 7.0f);
    silent.process (input.data(), output.data(), 16);
    for (const float v : output)
        EXPECT_EQ (v, 0.0f);
}

TEST (Buffer, PushInputGrowsToPowerOfTwoAndWritesAtOffset)
{
    TestBuffer buffer (256);
    // The initial size is 32 x 256 = 8192. Writing starts at 256, which leaves a full receptive
    // field of zeros before the first sample.
    EXPECT_EQ (buffer.getHistory().size(), 8192u);
    EXPECT_EQ (buffer.getWriteOffset(), 256);

    const auto block = ramp (4096, 1.0f);
    buffer.pushInput (block.data(), 4096);
    // 2^17 = 131072 falls 256 short of the required size, hence the next power of two.
    EXPECT_EQ (buffer.getHistory().size(), 262144u); // 256 + 32 x 4096 = 131328 -> 2^18
    EXPECT_EQ (buffer.getWriteOffset(), 256);
    EXPECT_EQ (buffer.getHistory()[255], 0.0f);
    EXPECT_EQ (buffer.getHistory()[256], 1.0f);
    EXPECT_EQ (buffer.getHistory()[256 + 4095], 4096.0f);

    // A full copy, so that an empty push can be shown to change neither samples nor size.
    const auto before = buffer.getHistory();
    buffer.pushInput (block.data(), 0);
    EXPECT_EQ (buffer.getHistory(), before);
    EXPECT_EQ (buffer.getWriteOffset(), 256);
}

TEST (Buffer, GrowingKeepsTheRecordedPast)
{
    TestBuffer buffer (4); // 128 samples
    const auto small = ramp (3, 10.0f);
    std::vector<float> out (1000);
    // Three samples land at indices 4 to 6 and the offset moves from 4 to 7.
    buffer.process (small.data(), out.data(), 3); // history now ends 10, 11, 12
    const auto big = ramp (1000, 100.0f);
    buffer.pushInput (big.data(), 1000);
    const auto& h = buffer.getHistory();
    ASSERT_GE (h.size(), 4u + 32u * 1000u);
    // Positions are taken relative to the current offset, so the checks hold wherever growing
    // places the past. The old samples must end right before it and the new block must begin on
    // it.
    const auto w = buffer.getWriteOffset();
    EXPECT_EQ (h[(size_t) w - 3], 10.0f);
    EXPECT_EQ (h[(size_t) w - 1], 12.0f);
    EXPECT_EQ (h[(size_t) w], 100.0f);
}

TEST (Buffer, RewindKeepsTheLastReceptiveField)
{
    TestBuffer buffer (3); // 96 samples
    std::vector<float> out (96);
    float next = 1.0f;
    // Fill until the next push of 2 frames forces a rewind.
    while (buffer.getWriteOffset() + 2 <= (int64_t) buffer.getHistory().size())
    {
        const float block[2] { next, next + 1.0f };
        buffer.process (block, out.data(), 2);
        next += 2.0f;
    }
    // The offset climbs from 3 in steps of 2 and stops at 95, since 95 + 2 exceeds 96. The last
    // three samples, 90, 91 and 92, sit at indices 92 to 94 and must move to 0 to 2.
    const auto w = buffer.getWriteOffset();
    // Copied because the rewind overwrites the start of the history.
    const auto before = buffer.getHistory();
    buffer.rewindHistory();
    EXPECT_EQ (buffer.getWriteOffset(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (buffer.getHistory()[(size_t) i], before[(size_t) (w - 3 + i)]);
}
