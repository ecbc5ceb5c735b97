// The PNG chunk walker and the strip decode on damaged bytes: run under `make asan`.
#include "controls/ControlImageStrip.h"
#include "tests/controls/support/SyntheticStrips.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock seedPng()
{
    const auto image = testutil::makeStripImage (12, 12, 5, testutil::StripLayout::stacked);
    return testutil::pngWithTextChunks (image, { "frame_w=12", "frame_h=12", "comment: something" });
}

void setBigEndian32 (juce::MemoryBlock& b, size_t at, std::uint32_t v)
{
    if (at + 4 > b.getSize())
        return;
    auto* p = static_cast<unsigned char*> (b.getData()) + at;
    p[0] = (unsigned char) (v >> 24);
    p[1] = (unsigned char) (v >> 16);
    p[2] = (unsigned char) (v >> 8);
    p[3] = (unsigned char) v;
}

/** One damaged copy: bytes flipped, a chunk length replaced by an extreme value, or cut short. */
juce::MemoryBlock mutate (const juce::MemoryBlock& seed, juce::Random& random)
{
    juce::MemoryBlock b (seed);
    auto* bytes = static_cast<unsigned char*> (b.getData());

    switch (random.nextInt (4))
    {
        case 0:
            for (int i = 0, n = 1 + random.nextInt (8); i < n; ++i)
                bytes[8 + random.nextInt ((int) b.getSize() - 8)] = (unsigned char) random.nextInt (256);
            break;
        case 1:
        {
            static constexpr std::uint32_t extremes[] = { 0u, 1u, 0x7fffffffu, 0x80000000u, 0xfffffff0u, 0xfffffff4u, 0xffffffffu };
            // Chunk lengths sit at 8, 33 and after each text chunk; any position hits something.
            const size_t at = random.nextBool() ? (size_t) 33 : (size_t) (8 + random.nextInt ((int) b.getSize() - 12));
            setBigEndian32 (b, at, extremes[random.nextInt ((int) std::size (extremes))]);
            break;
        }
        case 2:
            b.setSize ((size_t) random.nextInt ((int) b.getSize()));
            break;
        default:
        {
            // A text chunk's data run through with random bytes and no zero byte.
            for (size_t i = 41; i < juce::jmin ((size_t) 60, b.getSize()); ++i)
                bytes[i] = (unsigned char) (1 + random.nextInt (255));
            break;
        }
    }
    return b;
}

TEST (StripChunkWalkerFuzz, DamagedPngsNeverReadOutsideTheirBytes)
{
    const auto seed = seedPng();
    juce::Random random (0x5eed1);

    for (int i = 0; i < 20000; ++i)
    {
        const auto damaged = mutate (seed, random);
        // An exact-size heap copy, so that any read past the end is a sanitizer report.
        std::vector<unsigned char> exact (static_cast<const unsigned char*> (damaged.getData()),
                                          static_cast<const unsigned char*> (damaged.getData()) + damaged.getSize());
        (void) cmn::readPngFrameSize (exact.data(), exact.size());
    }
}

TEST (StripChunkWalkerFuzz, RandomBytesAfterTheSignature)
{
    juce::Random random (0x5eed2);
    for (int i = 0; i < 20000; ++i)
    {
        std::vector<unsigned char> bytes ((size_t) (8 + random.nextInt (200)));
        for (auto& b : bytes)
            b = (unsigned char) random.nextInt (256);
        const unsigned char signature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
        std::copy (std::begin (signature), std::end (signature), bytes.begin());
        // Mostly short chunks, so that walks go past several of them.
        for (size_t at = 8; at + 4 <= bytes.size(); at += 12 + (size_t) random.nextInt (8))
            if (random.nextInt (3) != 0)
                bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;

        (void) cmn::readPngFrameSize (bytes.data(), bytes.size());
    }
}

TEST (StripChunkWalkerFuzz, DamagedStripsDecodeOrGiveNothing)
{
    const auto seed = seedPng();
    juce::Random random (0x5eed3);
    testutil::ScopedStripSource source;
    int decoded = 0;

    for (int i = 0; i < 1500; ++i)
    {
        const int id = 20000 + i;
        source.add (id, mutate (seed, random));
        cmn::ControlImageStrip strip (id, { 0.0, 0.0, 0.1, 0.1 }, { 0, 0, 12, 12 });
        if (strip.numImages == 1)
        {
            ++decoded;
            ASSERT_GT (strip.images[0]->frameWidth, 0);
            ASSERT_GT (strip.images[0]->frameHeight, 0);
            juce::Image canvas (juce::Image::ARGB, 12, 12, true);
            juce::Graphics g (canvas);
            for (int f = -1; f <= strip.getNumFrames(); ++f)
                strip.drawFrame (g, f, { 0.0f, 0.0f, 12.0f, 12.0f });
        }
    }

    // Both outcomes occur: some damage leaves a picture libpng reads, most does not.
    EXPECT_GT (decoded, 0);
    EXPECT_LT (decoded, 1500);
}
} // namespace
