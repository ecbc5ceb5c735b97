#include "amp/tone/KorvNAmpFilter.h"
#include "tests/amp/sets/SetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

// Whether a loaded set waits to be adopted may be asked from any thread (a host or a tool that
// waits for the amp to finish loading, as `render` and the switch soak do). Asking must never
// reach the sound: an amp that took a load for in flight while asked would hear a channel change
// and hold its new settings back for that block.
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 128;

/** Asks the model filter whether a set waits, as fast as it can, from a thread of its own until
    destruction (or 30 s). */
class LoadQuestions
{
public:
    explicit LoadQuestions (nmdl::KorvModelFilter& filter)
        : thread ([this, &filter] {
              const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (30);
              while (! stop.load() && std::chrono::steady_clock::now() < until)
              {
                  asked.fetch_add (1);
                  (void) filter.isSetWaiting();
              }
          })
    {
    }

    ~LoadQuestions()
    {
        stop = true;
        thread.join();
    }

    long getAsked() const noexcept { return asked.load(); }

private:
    std::atomic<bool> stop { false };
    std::atomic<long> asked { 0 };
    std::thread thread;
};
} // namespace

TEST (AmpLoadQueryConcurrency, AskingFromAnotherThreadWhetherASetWaitsNeverChangesTheSound)
{
    nmdl::KorvNAmpFilter amp (nullptr, [] (const juce::MemoryBlock&, double hostRateHz, int maxBlockSize, float levelDb) {
        return settest::makeGainSet ({ 1.0f, 2.0f, 3.0f }, hostRateHz, maxBlockSize, levelDb);
    });
    amp.setMaster (0.5f);
    amp.setOutputLevel (0.0f);
    amp.setPresence (0.5f);
    amp.setGain (0.8f);
    amp.prepare (blockSize, rate);

    const float pack = 1.0f;
    amp.setModelPack (&pack, sizeof (pack), 0.0f);

    juce::AudioBuffer<float> buffer (1, blockSize);
    long played = 0;
    auto playBlock = [&] {
        for (int i = 0; i < blockSize; ++i, ++played)
            buffer.setSample (0, i, 0.1f * (float) std::sin (2.0 * 3.141592653589793 * 440.0 * (double) played / rate));
        amp.process (buffer, nmdl::KorvNAmpFilter::StereoInput::no);
    };

    auto& filter = amp.getStage().getModelFilter();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while ((! filter.hasSet() || filter.isCrossfading() || filter.isLoadInFlight()) && std::chrono::steady_clock::now() < end)
        playBlock();
    ASSERT_TRUE (filter.hasSet() && ! filter.isCrossfading());
    ASSERT_FALSE (filter.isLoadInFlight());

    // The models are plain gains: at rest every block of the sine has about the same peak.
    for (int b = 0; b < 20; ++b)
        playBlock();
    const float steadyPeak = buffer.getMagnitude (0, 0, blockSize);
    float lowestPeak = steadyPeak;
    int blocksInFlight = 0;
    {
        LoadQuestions questions (filter);
        while (questions.getAsked() < 1000)
            std::this_thread::yield();

        for (int b = 0; b < 4000; ++b)
        {
            playBlock();
            blocksInFlight += filter.isLoadInFlight() ? 1 : 0;
            lowestPeak = std::min (lowestPeak, buffer.getMagnitude (0, 0, blockSize));
        }
        std::printf ("[ figures  ] %ld questions asked while 4000 blocks played; lowest block peak %.2f dB of the steady one\n",
                     questions.getAsked(), 20.0 * std::log10 (std::max (lowestPeak, 1.0e-9f) / steadyPeak));
    }

    EXPECT_EQ (blocksInFlight, 0) << "a load was reported in flight while none was requested";
    // A block's peak of the sine varies by its sampling, well under 0.1 dB.
    EXPECT_GT (lowestPeak, steadyPeak * 0.99f) << "the output dipped";
}
