#include <gtest/gtest.h>

#include "app/services/MessageThreadWake.h"
#include "processor/LevelMeasurer.h"
#include "tests/common/TestSupport.h"

#include <atomic>
#include <thread>

namespace
{
using Client = cmn::LevelMeasurer::Client;

juce::AudioBuffer<float> block (int channels, int samples, float peak)
{
    juce::AudioBuffer<float> b (channels, samples);
    b.clear();
    if (peak != 0.0f)
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, samples / 2, (ch % 2 == 0) ? peak : -peak);
    return b;
}
} // namespace

TEST (LevelMeasurer, LevelTable)
{
    struct Case { const char* name; int channels; float peak; bool silentFlag; float expectedDb; int expectedChannels; bool clip; };
    const Case cases[] = {
        { "-20 dB", 2, 0.1f, false, -20.0f, 2, false },
        { "full scale clips", 2, 1.0f, false, 0.0f, 2, true },
        { "0.999 does not clip", 1, 0.999f, false, 20.0f * std::log10 (0.999f), 1, false },
        { "zero reads the floor", 2, 0.0f, false, -96.0f, 2, false },
        { "marked silent reads the floor", 2, 0.5f, true, -96.0f, 2, false },
        { "eight channels measure six", 8, 0.5f, false, 20.0f * std::log10 (0.5f), 6, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cmn::LevelMeasurer m;
        Client client;
        m.addClient (&client);

        auto b = block (c.channels, 64, c.peak);
        if (c.silentFlag)
            b.clear();
        m.measureLevels (b, 64);

        EXPECT_EQ (client.numChannels, c.expectedChannels);
        for (int ch = 0; ch < c.expectedChannels; ++ch)
        {
            EXPECT_NEAR (client.entries[ch].peakLevelDb, c.expectedDb, 1e-4);
            EXPECT_EQ (client.clipFlags[ch], c.clip ? 1 : 0);
        }
        for (int ch = c.expectedChannels; ch < cmn::LevelMeasurer::maxChannels; ++ch)
            EXPECT_FLOAT_EQ (client.entries[ch].peakLevelDb, -100.0f);
        m.removeClient (&client);
    }
}

TEST (LevelMeasurer, KeepsTheLoudestBlockUntilTakenAndClears)
{
    cmn::LevelMeasurer m;
    Client client;
    EXPECT_EQ (client.resetFlag, 1);
    EXPECT_FLOAT_EQ (client.entries[0].peakLevelDb, -100.0f);

    // Nothing is measured without clients.
    auto b = block (2, 32, 0.1f);
    m.measureLevels (b, 32);
    m.addClient (&client);

    auto tiny = block (1, 32, 1.0e-6f); // -120 dB does not replace the cleared -100 dB
    m.measureLevels (tiny, 32);
    EXPECT_FLOAT_EQ (client.entries[0].peakLevelDb, -100.0f);

    m.measureLevels (b, 32);
    auto louder = block (2, 32, 0.5f);
    m.measureLevels (louder, 32);
    m.measureLevels (b, 32);
    EXPECT_NEAR (client.takePeakLevelDb (0), 20.0f * std::log10 (0.5f), 1e-4);
    EXPECT_FLOAT_EQ (client.entries[0].peakLevelDb, -100.0f);
    EXPECT_NEAR (client.takePeakLevelDb (1), 20.0f * std::log10 (0.5f), 1e-4);

    auto clipping = block (2, 32, 1.5f);
    m.measureLevels (clipping, 32);
    client.resetFlag = 0;
    m.clear();
    EXPECT_EQ (client.resetFlag, 1);
    EXPECT_EQ (client.clipFlags[0], 0);
    EXPECT_FLOAT_EQ (client.entries[0].peakLevelDb, -100.0f);
    EXPECT_EQ (client.numChannels, 2);

    // A record registered twice is held once, so one removal really detaches it.
    m.addClient (&client);
    EXPECT_EQ (m.getNumClients(), 1);
    m.removeClient (&client);
    EXPECT_EQ (m.getNumClients(), 0);
    m.measureLevels (louder, 32);
    EXPECT_FLOAT_EQ (client.entries[0].peakLevelDb, -100.0f);
}

TEST (LevelMeasurerRealTime, MeasuringAllocatesNothing)
{
    cmn::LevelMeasurer m;
    Client a, c;
    m.addClient (&a);
    m.addClient (&c);
    auto b = block (2, 512, 0.3f);
    testutil::ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        m.measureLevels (b, 512);
    EXPECT_EQ (counter.allocations(), 0);
}

// A meter at rest sleeps until the next block: the audio thread wakes it once, through the
// message loop, neither allocating nor waiting; a record that missed a block does not sleep.
TEST (LevelMeasurerRealTime, TheNextBlockWakesASleepingRecordOnceWithoutAllocating)
{
    cmn::LevelMeasurer m;
    Client c;
    m.addClient (&c);
    int woken = 0;
    cmn::MessageThreadWake wake ([&] { ++woken; });
    ASSERT_TRUE (wake.isValid());

    auto b = block (2, 512, 0.3f);
    m.measureLevels (b, 512);
    EXPECT_FALSE (c.sleepUntilNextBlock (wake, c.blocksMeasured - 1)) << "a block came since the meter looked";
    EXPECT_TRUE (c.sleepUntilNextBlock (wake, c.blocksMeasured));

    std::thread audio ([&] {
        testutil::ScopedAllocationCounter counter;
        for (int i = 0; i < 3; ++i)
            m.measureLevels (b, 512);
        EXPECT_EQ (counter.allocations(), 0);
    });
    audio.join();
    ASSERT_TRUE (testutil::runMessageLoopUntil ([&] { return woken > 0; }, 5000));
    testutil::runMessageLoopFor (50);
    EXPECT_EQ (woken, 1);
    EXPECT_FALSE (c.sleeping);

    // Asleep again, and woken by a wake that is no longer wanted: nothing is signalled.
    EXPECT_TRUE (c.sleepUntilNextBlock (wake, c.blocksMeasured));
    c.stopSleeping();
    m.measureLevels (b, 512);
    testutil::runMessageLoopFor (50);
    EXPECT_EQ (woken, 1);
    m.removeClient (&c);
}

// Meters attach, read and detach on the message side while the audio side measures; each
// detached record is destroyed at once, so a pointer left behind would be a use after free
// (caught under ThreadSanitizer and AddressSanitizer).
TEST (LevelMeasurerConcurrency, AttachAndDetachWhileMeasuring)
{
    cmn::LevelMeasurer::Ptr m = new cmn::LevelMeasurer();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        auto b = block (2, 256, 0.25f);
        while (! stop.load())
        {
            m->measureLevels (b, 256);
            ++blocks;
        }
    });

    for (int i = 0; i < 2000; ++i)
    {
        auto client = std::make_unique<Client>();
        m->addClient (client.get());
        m->addClient (client.get());
        if (i % 3 == 0)
            m->clear();
        (void) client->takePeakLevelDb (i % 2);
        m->removeClient (client.get());
    }

    // A record that stays attached receives the levels.
    Client kept;
    m->addClient (&kept);
    const int start = blocks.load();
    while (blocks.load() < start + 10)
        std::this_thread::yield();
    stop = true;
    audio.join();

    EXPECT_NEAR (kept.entries[0].peakLevelDb, 20.0f * std::log10 (0.25f), 1e-4);
    m->removeClient (&kept);
}
