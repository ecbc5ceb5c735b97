#include "app/services/AppAdapter.h"
#include "app/services/DevicePeakLevels.h"
#include "app/shell/StndlPluginHolder.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
/** A stereo device that is never opened: the host's aboutToStart reads its rate, block size and
    channels to prepare the player. */
class PreparedStereoDevice : public juce::AudioIODevice
{
public:
    PreparedStereoDevice() : juce::AudioIODevice ("Peak probe", "Probe") {}

    juce::StringArray getOutputChannelNames() override { return { "Out L", "Out R" }; }
    juce::StringArray getInputChannelNames() override { return { "In L", "In R" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return 3; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 256;
};

/** The peak a meter holds at the end of a block whose largest sample comes samplesBefore the
    block's end, the rest of the block being quieter. */
float decayedPeak (float peak, int samplesAfter)
{
    return peak * std::pow (cmn::DevicePeakMeter::decayPerSample, (float) samplesAfter);
}
} // namespace

// The host measures while the processor runs on a device thread of its own; the message thread
// reads the published peaks at the same time (ThreadSanitizer checks the sharing under make tsan).
TEST (AudioHostRealTime, MeasuresBothInputChannelsWithoutAllocatingOnTheAudioThread)
{
    cmn::StndlPluginHolder host (nullptr);
    auto* levels = cmn::IAppAdapter::getInstance()->standaloneDeviceLevels;
    ASSERT_EQ (levels, &host.peakLevels);

    PreparedStereoDevice device;
    host.audioDeviceAboutToStart (&device);

    constexpr int n = PreparedStereoDevice::blockSize;
    constexpr int peakAt0 = 100, peakAt1 = 200;
    std::vector<float> in0 ((size_t) n), in1 ((size_t) n), out0 ((size_t) n), out1 ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // A quiet tone under the two peaks.
        in0[(size_t) i] = 0.05f * std::sin (0.1f * (float) i);
        in1[(size_t) i] = -0.05f * std::sin (0.07f * (float) i);
    }
    in0[(size_t) peakAt0] = 0.5f;
    in1[(size_t) peakAt1] = -0.25f;

    const float* inputs[] { in0.data(), in1.data() };
    float* outputs[] { out0.data(), out1.data() };
    const juce::AudioIODeviceCallbackContext context {};

    std::atomic<long> audioThreadAllocations { -1 }, audioThreadFrees { -1 };
    std::atomic<bool> running { true };
    std::thread audioThread ([&] {
        // Every block the same, so the held peak is the block's own decayed peak.
        for (int block = 0; block < 200; ++block)
        {
            testutil::ScopedAllocationCounter counter;
            host.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, n, context);
            if (block == 199)
            {
                audioThreadAllocations = counter.allocations();
                audioThreadFrees = counter.deallocations();
            }
        }
        running = false;
    });

    float largestSeen = 0.0f;
    while (running)
        largestSeen = juce::jmax (largestSeen, levels->input.getLevel());
    audioThread.join();

    EXPECT_EQ (audioThreadAllocations.load(), 0);
    EXPECT_EQ (audioThreadFrees.load(), 0);
    EXPECT_LE (largestSeen, 0.5f);

    EXPECT_NEAR (levels->input.getPeak (0), decayedPeak (0.5f, n - 1 - peakAt0), 1.0e-5f);
    EXPECT_NEAR (levels->input.getPeak (1), decayedPeak (0.25f, n - 1 - peakAt1), 1.0e-5f);
    // ... which is 0.5 and 0.25 within one block's decay.
    EXPECT_GT (levels->input.getPeak (0), decayedPeak (0.5f, n));
    EXPECT_GT (levels->input.getPeak (1), decayedPeak (0.25f, n));
    EXPECT_FLOAT_EQ (levels->input.getLevel(), levels->input.getPeak (0));

    // The output side measures what the processor left in the device's buffers: never more than
    // their largest sample, never less than it decayed over one block.
    for (int ch = 0; ch < 2; ++ch)
    {
        SCOPED_TRACE (ch);
        float largest = 0.0f;
        for (int i = 0; i < n; ++i)
            largest = juce::jmax (largest, std::abs (outputs[ch][i]));
        const float peak = levels->output.getPeak (ch);
        EXPECT_LE (peak, largest + 1.0e-7f);
        if (largest > 0.01f) // (quieter blocks may legitimately fall to silence)
        {
            EXPECT_GE (peak, decayedPeak (largest, n) - 1.0e-7f);
        }
    }

    host.audioDeviceStopped();
    EXPECT_EQ (levels->input.getLevel(), 0.0f);
    EXPECT_EQ (levels->output.getLevel(), 0.0f);
}
