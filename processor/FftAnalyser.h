#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace cnv
{
class FftImpl;
}

namespace cmn
{
/** A spectrum analyser on its own thread ("analyzer").

    The audio thread pushes blocks (the sum of the chosen channels) into a lock-free FIFO; the
    analyser thread cuts the stream into half-overlapping frames of N samples (4096, or 12000 above
    48000 Hz), applies a Hann window normalised to a sum of N, transforms each frame and keeps the
    mean of the last five magnitude rows (divided by 5 N) and a peak-hold spectrum, then raises
    every consumer's new-frame flag. The first complete frame after each prepare is dropped. With
    no audio arriving it feeds itself blocks of silence, at most one frame per silence time-out,
    so an idle display decays to zero.

    Threading: prepare(), stop() and destruction on the message thread, never while the audio
    thread pushes (the host runs no block while it prepares). pushSamples() on the audio thread
    allocates nothing and never waits: a block that does not fit, or that meets the analyser's own
    silence feed, is dropped. The analyser thread never waits on the audio thread either: it polls
    the FIFO at a fraction of a frame's hop time, so it neither spins nor lags behind.
    Readers of the spectra take getSpectrumLock() or use the copy functions. */
template <typename SampleType>
class FftAnalyser : public juce::Thread, public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FftAnalyser>;

    /** Option bits. */
    static constexpr int transformOption = 4;
    static constexpr int peakHoldOption = 8;
    static constexpr int numAverageRows = 5;
    static constexpr int stopTimeoutMs = 1000;

    /** A consumer of the spectra: its flag is raised after every analysed frame. */
    struct Consumer
    {
        std::atomic<bool> newFrame { false };
    };

    FftAnalyser();
    ~FftAnalyser() override;

    /** Stops the thread, sizes everything for the rate and block size, restarts the thread.
        May allocate. [message thread] */
    void prepare (double sampleRate, int blockSize);

    /** Asks the thread to end and waits up to timeoutMs for it. [message thread] */
    void stop (int timeoutMs = stopTimeoutMs);

    /** Adds the sum of channels firstChannel .. firstChannel + numChannels - 1 of the buffer to
        the FIFO. Returns false (and drops the block) when it does not fit. [audio thread] */
    bool pushSamples (const juce::AudioBuffer<SampleType>& buffer, int firstChannel, int numChannels) noexcept;

    void run() override;

    /** Consumers are not owned; remove one before it is destroyed. [message thread] */
    void addConsumer (Consumer* consumer);
    void removeConsumer (Consumer* consumer);
    /** Lock-free, for the processor's taps. */
    int getNumConsumers() const noexcept { return numConsumers.load(); }

    int getFftSize() const noexcept { return fftSize; }
    int getSilenceTimeoutMs() const noexcept { return silenceTimeoutMs; }
    int getFifoCapacity() const noexcept { return fifo.getTotalSize(); }
    /** Complete frames taken since the last prepare (the dropped first one included). */
    int getNumFramesTaken() const noexcept { return framesTaken.load(); }
    /** Frames transformed since the last prepare. */
    int getNumFramesAnalysed() const noexcept { return framesAnalysed.load(); }

    /** Row 0 of the spectrum average (N values; bins above N/2 are 0), under the spectrum lock. */
    void copyAverageSpectrum (std::vector<SampleType>& dest) const;
    /** The peak-hold spectrum (N values), under the spectrum lock. */
    void copyPeakHold (std::vector<SampleType>& dest) const;
    const juce::CriticalSection& getSpectrumLock() const noexcept { return spectrumLock; }

private:
    bool writeToFifo (const juce::AudioBuffer<SampleType>& buffer, int firstChannel, int numChannels) noexcept;
    void takeFrame();
    void pushAverageRow();

    int options = transformOption | peakHoldOption;
    std::atomic<bool> skipNextFrame { true };
    float sampleRate = 0.0f;
    int fftSize = 4096;

    juce::AbstractFifo fifo { 9600 };
    juce::AudioBuffer<SampleType> fifoBuffer { 1, 9600 };
    juce::SpinLock producerLock; // the audio thread and the silence feed both write the FIFO

    juce::AudioBuffer<SampleType> frame, magnitudes, average, peakHold, silence;
    std::vector<SampleType> window;
    std::unique_ptr<cnv::FftImpl> transform;
    int averageRow = 1;

    juce::int64 lastFrameTimeMs = 0;
    int silenceTimeoutMs = 100;
    int pollIntervalMs = 20;
    juce::WaitableEvent wakeUp;

    juce::CriticalSection spectrumLock;
    juce::CriticalSection consumerLock;
    juce::Array<Consumer*> consumers;
    std::atomic<int> numConsumers { 0 };

    std::atomic<int> framesTaken { 0 }, framesAnalysed { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FftAnalyser)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FftAnalyser)
};

extern template class FftAnalyser<float>;
} // namespace cmn
