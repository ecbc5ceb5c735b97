#include "cabfx/conv/IrCabFilter.h"
#include "tests/cabfx/conv/CabTestBank.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// The message thread (this test's thread) changes every cabinet setting while an audio thread
// processes blocks; several convolutions push into the shared loader ring from different
// threads. Run under ThreadSanitizer (make tsan) to check the hand-overs.
TEST (CabConcurrencyStress, SettersAndLoadsRaceTheAudioThreadSafely)
{
    ircab::IrCabFilter filter;
    filter.setBank (cabtest::makeBank ({ 0, 7 }, 4, 6));
    filter.setMic (0, 7);
    filter.setMic (1, 0);
    filter.prepare (48000.0, 64);

    std::atomic<bool> running { true };
    std::atomic<bool> finite { true };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);

        while (running.load())
        {
            for (int i = 0; i < 64; ++i)
                buffer.setSample (0, i, 0.1f * std::sin (0.01f * i)), buffer.setSample (1, i, 0.0f);

            filter.process (juce::dsp::AudioBlock<float> (buffer));

            if (! std::isfinite (buffer.getSample (0, 63)))
                finite = false;
        }
    });

    std::thread other ([&] {
        // A second convolution on its own thread shares the loader ring.
        cnv::Convolution conv;
        conv.prepare (44100.0, 32);
        std::vector<float> block (32, 0.5f);

        for (int i = 0; running.load() && i < 400; ++i)
        {
            juce::AudioBuffer<float> ir (1, 200);
            ir.clear();
            ir.setSample (0, i % 200, 1.0f);
            conv.loadImpulseResponse (std::move (ir), 44100.0);
            conv.process (block.data(), block.data(), 32);
        }
    });

    for (int i = 0; i < 300; ++i)
    {
        filter.setPosition (i % 2, (i * 13) % 101);
        filter.setDistance (i % 2, (i * 7) % 101);
        filter.setLevel (i % 2, i % 100);
        filter.setPan (i % 2, (i * 3) % 101);
        filter.setLowCut (i % 2, 20.0f + static_cast<float> (i % 400));
        filter.setHighCut (i % 2, 2000.0f + 50.0f * static_cast<float> (i % 300));
        filter.setDelay (i % 2, i % 100);
        filter.setPhase (i % 2, i % 3 == 0);
        filter.setMakeUp (static_cast<float> (i % 12) - 6.0f);
        filter.setStereo (i % 7 != 0);
        filter.setMic (i % 2, i % 2 == 0 ? 7 : 0);
        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    running = false;
    audio.join();
    other.join();
    EXPECT_TRUE (finite.load());
}
} // namespace
