/*
 * Turns a stream of audio blocks into an averaged magnitude spectrum and a peak-hold spectrum on a
 * background thread. Blocks enter a one-channel FIFO through writeToFifo(), which pushSamples()
 * and the thread's own silence feed both call under producerLock. run() waits for a full frame,
 * and takeFrame() windows, transforms and averages it before flagging the consumers. prepare()
 * changes the sizes with the thread stopped and restarts it last, so the loop reads them without a
 * lock.
 */
#include "processor/FftAnalyser.h"

#include "app/services/TouchPages.h"
#include "cabfx/conv/FftImpl.h"

#include <cmath>

namespace cmn
{
namespace
{
constexpr int smallFftSize = 4096;
constexpr int largeFftSize = 12000;
constexpr double largeFftAboveHz = 48000.0;
constexpr int minimumSilenceTimeoutMs = 100;
constexpr int maximumWaitMs = 100;
constexpr int minimumWaitMs = 5;

// Leaves the contents alone when the size already fits, so a peak-hold spectrum survives a
// prepare() that keeps the frame size; a changed size gives zeroed storage.
void resizeKeeping (juce::AudioBuffer<float>& b, int samples)
{
    if (b.getNumChannels() != 1 || b.getNumSamples() != samples)
        b.setSize (1, samples, false, true, false);
}
} // namespace

template <typename SampleType>
FftAnalyser<SampleType>::FftAnalyser()
    : juce::Thread ("analyzer"), transform (std::make_unique<cnv::FftImpl>())
{
    // Row 0 holds the running sum and rows 1 to 5 the history. One sample per row lets
    // copyAverageSpectrum() return a single 0 before the first prepare().
    average.setSize (numAverageRows + 1, 1);
    average.clear();
}

template <typename SampleType>
FftAnalyser<SampleType>::~FftAnalyser()
{
    stop (stopTimeoutMs);
    masterReference.clear();
}

template <typename SampleType>
void FftAnalyser<SampleType>::stop (int timeoutMs)
{
    // The exit flag goes up before the signal: the other way round, run() could wake, find no exit
    // request and wait again.
    signalThreadShouldExit();
    wakeUp.signal();
    stopThread (timeoutMs);
}

template <typename SampleType>
void FftAnalyser<SampleType>::prepare (double newSampleRate, int blockSize)
{
    stop (stopTimeoutMs);

    // A rate the device cannot have still gets working sizes instead of a division by zero.
    const double rate = std::isfinite (newSampleRate) && newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // At least one sample, because the silence feed repeats without waiting and an empty block
    // would never fill a frame.
    const int block = juce::jmax (1, blockSize);

    fftSize = rate > largeFftAboveHz ? largeFftSize : smallFftSize;
    const int n = fftSize;

    resizeKeeping (frame, 2 * n);
    transform->setSize ((size_t) n);
    resizeKeeping (magnitudes, n);

    average.setSize (numAverageRows + 1, n, false, true, false);
    // setSize() does nothing when the size is unchanged, so old rows must be cleared explicitly;
    // row 0 and the history have to start out in agreement.
    average.clear();
    averageRow = 1;

    if ((options & peakHoldOption) != 0)
        resizeKeeping (peakHold, n);

    window.assign ((size_t) n, SampleType (0));
    constexpr float pi = 3.1415927f;
    double sum = 0.0;
    for (int j = 0; j < n; ++j)
    {
        window[(size_t) j] = 0.5f - 0.5f * std::cos (2.0f * pi * (float) j / (float) (n - 1));
        sum += window[(size_t) j];
    }
    // The raw window sums to (n - 1) / 2, so for n = 4096 the factor is 4096 / 2047.5, about
    // 2.0005.
    const auto scale = (SampleType) ((double) n / sum);
    for (auto& w : window)
        w *= scale;

    lastFrameTimeMs = juce::Time::currentTimeMillis();
    silenceTimeoutMs = juce::jmax (minimumSilenceTimeoutMs, (int) std::nearbyint (block * 1000.0 / rate));
    // Half the time the stream needs to fill one hop of N/2 samples.
    pollIntervalMs = juce::jlimit (minimumWaitMs, maximumWaitMs, (int) std::nearbyint (0.5 * 1000.0 * (n / 2) / rate));

    silence.setSize (1, block, false, true, false);
    silence.clear();

    sampleRate = (float) rate;
    skipNextFrame = true;
    framesTaken = 0;
    framesAnalysed = 0;

    // One second of audio, but always room for a whole frame plus a block, so that frames can
    // complete at any rate and block size (a FIFO smaller than a frame would never yield one).
    const int capacity = juce::jmax ((int) rate, n + block + 1);
    fifoBuffer.setSize (1, capacity, false, true, false);
    cmn::touchPagesOfChannels (fifoBuffer); // written by the audio thread's pushes
    fifo.setTotalSize (capacity);
    fifo.reset();

    startThread();
}

template <typename SampleType>
bool FftAnalyser<SampleType>::writeToFifo (const juce::AudioBuffer<SampleType>& buffer, int firstChannel, int numChannels) noexcept
{
    const int n = buffer.getNumSamples();
    const int last = juce::jmin (buffer.getNumChannels(), firstChannel + numChannels);
    if (firstChannel < 0 || firstChannel >= last)
        return false;

    // All or nothing: prepareToWrite() would otherwise offer only the room left and cut the block
    // short.
    if (fifo.getFreeSpace() < n)
        return false;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (n, start1, size1, start2, size2);

    auto* dest = fifoBuffer.getWritePointer (0);
    const auto write = [&] (int destStart, int sourceStart, int count)
    {
        if (count <= 0)
            return;
        juce::FloatVectorOperations::copy (dest + destStart, buffer.getReadPointer (firstChannel, sourceStart), count);
        for (int ch = firstChannel + 1; ch < last; ++ch)
            juce::FloatVectorOperations::add (dest + destStart, buffer.getReadPointer (ch, sourceStart), count);
    };
    // A write that reaches the end of the ring continues at its start: 512 samples at position
    // 44000 of 44100 split into 100 and 412.
    write (start1, 0, size1);
    write (start2, size1, size2);

    fifo.finishedWrite (size1 + size2);
    return true;
}

template <typename SampleType>
bool FftAnalyser<SampleType>::pushSamples (const juce::AudioBuffer<SampleType>& buffer, int firstChannel, int numChannels) noexcept
{
    const juce::SpinLock::ScopedTryLockType stl (producerLock);
    return stl.isLocked() && writeToFifo (buffer, firstChannel, numChannels);
}

template <typename SampleType>
void FftAnalyser<SampleType>::run()
{
    while (! threadShouldExit())
    {
        if (fifo.getNumReady() >= fftSize)
        {
            takeFrame();
            continue;
        }

        if (juce::Time::currentTimeMillis() - lastFrameTimeMs > silenceTimeoutMs)
        {
            // Silence goes in block by block until a frame is complete. With 2048 samples kept
            // from the last 4096-sample frame and blocks of 512, four pushes do it, and
            // takeFrame() then restarts the time-out.
            bool pushed;
            {
                const juce::SpinLock::ScopedLockType sl (producerLock);
                pushed = writeToFifo (silence, 0, 1);
            }
            // Without room for the silence block the FIFO must be drained by a frame first;
            // waiting here, rather than retrying, is what keeps the thread from spinning.
            if (pushed)
                continue;
        }

        wakeUp.wait (pollIntervalMs);
    }
}

template <typename SampleType>
void FftAnalyser<SampleType>::takeFrame()
{
    const int n = fftSize;
    int start1, size1, start2, size2;
    fifo.prepareToRead (n, start1, size1, start2, size2);

    auto* f = frame.getWritePointer (0);
    const auto* src = fifoBuffer.getReadPointer (0);
    juce::FloatVectorOperations::copy (f, src + start1, size1);
    if (size2 > 0)
        juce::FloatVectorOperations::copy (f + size1, src + start2, size2);

    // Half the frame stays in the FIFO: consecutive frames overlap by half.
    fifo.finishedRead (n / 2);
    ++framesTaken;

    if (skipNextFrame.exchange (false))
    {
        lastFrameTimeMs = juce::Time::currentTimeMillis();
        return;
    }

    if ((options & transformOption) != 0)
    {
        juce::FloatVectorOperations::multiply (f, window.data(), juce::jmin (n, (int) window.size()));

        auto& fft = *transform;
        fft.getCalc().forward (f, fft.re.data(), fft.im.data());

        auto* mag = magnitudes.getWritePointer (0);
        // The spectrum of real input has a mirrored upper half, so only bins 0 to n / 2 are
        // computed; the bins above keep the zeros from allocation.
        for (int k = 0; k <= n / 2; ++k)
            mag[k] = std::sqrt (fft.re[(size_t) k] * fft.re[(size_t) k] + fft.im[(size_t) k] * fft.im[(size_t) k]);

        {
            const juce::ScopedLock sl (spectrumLock);
            pushAverageRow();

            if ((options & peakHoldOption) != 0)
            {
                auto* peak = peakHold.getWritePointer (0);
                const auto* avg = average.getReadPointer (0);
                // Peaks follow the average, not the single frame, so a burst in one frame counts
                // with a fifth of its magnitude.
                for (int k = 0; k < n; ++k)
                    peak[k] = juce::jmax (peak[k], avg[k]);
            }
        }

        ++framesAnalysed;
    }

    if (options != 0)
    {
        // Holding the lock while raising the flags means that once removeConsumer() returns, the
        // thread no longer touches that consumer.
        const juce::ScopedLock sl (consumerLock);
        for (auto* c : consumers)
            c->newFrame = true;
    }

    lastFrameTimeMs = juce::Time::currentTimeMillis();
}

template <typename SampleType>
void FftAnalyser<SampleType>::pushAverageRow()
{
    const int n = fftSize;
    auto* sum = average.getWritePointer (0);
    auto* row = average.getWritePointer (averageRow);
    const auto* mag = magnitudes.getReadPointer (0);
    // A magnitude of 2048 with n = 4096 becomes 2048 / 20480 = 0.1 in its row, and five equal
    // frames add up to 0.5 in row 0.
    const auto scale = (SampleType) 1 / (SampleType) (numAverageRows * n);

    // The oldest row leaves the sum before it is overwritten, which updates the mean without
    // adding up five rows again.
    juce::FloatVectorOperations::subtract (sum, row, n);
    juce::FloatVectorOperations::multiply (row, mag, scale, n);
    juce::FloatVectorOperations::add (sum, row, n);

    // Cycles through 1 to 5 and never reaches the sum in row 0: 4 % 5 + 1 = 5, then 5 % 5 + 1 = 1.
    averageRow = averageRow % numAverageRows + 1;
}

template <typename SampleType>
void FftAnalyser<SampleType>::addConsumer (Consumer* consumer)
{
    const juce::ScopedLock sl (consumerLock);
    if (consumer != nullptr && consumers.addIfNotAlreadyThere (consumer))
        numConsumers = consumers.size();
}

template <typename SampleType>
void FftAnalyser<SampleType>::removeConsumer (Consumer* consumer)
{
    const juce::ScopedLock sl (consumerLock);
    consumers.removeAllInstancesOf (consumer);
    numConsumers = consumers.size();
}

template <typename SampleType>
void FftAnalyser<SampleType>::copyAverageSpectrum (std::vector<SampleType>& dest) const
{
    const juce::ScopedLock sl (spectrumLock);
    const auto* avg = average.getReadPointer (0);
    dest.assign (avg, avg + average.getNumSamples());
}

template <typename SampleType>
void FftAnalyser<SampleType>::copyPeakHold (std::vector<SampleType>& dest) const
{
    const juce::ScopedLock sl (spectrumLock);
    if (peakHold.getNumSamples() == 0)
    {
        dest.clear();
        return;
    }
    const auto* p = peakHold.getReadPointer (0);
    dest.assign (p, p + peakHold.getNumSamples());
}

template class FftAnalyser<float>;
} // namespace cmn
