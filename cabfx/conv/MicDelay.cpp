#include "cabfx/conv/MicDelay.h"

#include "app/services/TouchPages.h"

#include <cmath>

MicDelay::MicDelay()
{
    prepare (1, 0.001, 44100.0);
    prepare (1, cabinetMaxSeconds, 44100.0);
}

void MicDelay::prepare (int channels, double newMaxSeconds, double newSampleRate)
{
    jassert (newSampleRate > 0.0 && newMaxSeconds > 0.0);
    sampleRate = newSampleRate;
    maxSeconds = newMaxSeconds;
    const int newLength = std::max (4, static_cast<int> (std::ceil (maxSeconds * sampleRate)));

    if (newLength != length || channels != ring.getNumChannels())
    {
        ring.setSize (std::max (1, channels), newLength);
        cmn::touchPagesOfChannels (ring);
    }

    length = newLength;
    ring.clear();
    writeIndex = 0;
    delayTime.setLengthAndRest (static_cast<int> (std::floor (glideSeconds * sampleRate)));
    delayTime.setCurrentAndTarget (targetSeconds.load (std::memory_order_relaxed));
}

void MicDelay::setDelay (double seconds) noexcept
{
    targetSeconds.store (static_cast<float> (std::max (0.0, seconds)), std::memory_order_relaxed);
}

void MicDelay::reset() noexcept
{
    writeIndex = 0;
    ring.clear();
    restAtTarget();
}

void MicDelay::process (float* samples, int n) noexcept
{
    delayTime.setTarget (targetSeconds.load (std::memory_order_relaxed));

    auto* data = ring.getWritePointer (0);
    const int size = length;
    const auto lengthF = static_cast<float> (size);
    const double rate = sampleRate;
    // A delay beyond the ring would read taps that were never written (and a negative position);
    // the longest usable delay keeps all four taps inside the ring.
    const double longestSeconds = static_cast<double> (size - 4) / rate;

    // The remainder by the ring length is taken with compares instead of divisions: i stays in
    // 0..length-1, so i + 3 < 2 * length, and a read position inside (-length, 2 * length) needs
    // at most one correction, which is exact (the same value fmodf gives). Anything else, which
    // the clamp above rules out, still goes through fmodf.
    const auto wrap = [size] (int index) noexcept { return index >= size ? index - size : index; };

    // The ramp and the write index live in locals: the ring's float stores could otherwise alias
    // the members and force a reload of each on every sample.
    auto ramp = delayTime;
    int write = writeIndex;

    // Each chunk runs in three passes with the per-sample arithmetic unchanged: read positions,
    // then the taps (read before each sample is written, in order, as the ring demands), then the
    // interpolation, which no longer waits on the ring and so runs several samples at a time.
    constexpr int chunkSamples = 64;
    float fraction[chunkSamples], tap0[chunkSamples], tap1[chunkSamples], tap2[chunkSamples], tap3[chunkSamples];
    int index[chunkSamples];

    for (int done = 0; done < n;)
    {
        const int count = std::min (chunkSamples, n - done);
        float* x = samples + done;

        if (! ramp.isMoving())
        {
            // At rest the delay is a constant inside the line's range, so the read position lies
            // in [3, 2 * length - 2]: one subtraction takes the remainder and a truncation the
            // floor, and the ramp is not stepped. The values are the ones the general loop below
            // computes.
            const double delaySamples = std::min (static_cast<double> (ramp.getTarget()), longestSeconds) * rate;

            for (int s = 0, w = write; s < count; ++s, w = w + 1 == size ? 0 : w + 1)
            {
                auto pos = static_cast<float> ((size - 1 + w) - delaySamples);
                pos -= pos >= lengthF ? lengthF : 0.0f;
                const auto i = static_cast<int> (pos);
                fraction[s] = pos - static_cast<float> (i);
                index[s] = i;
            }
        }
        else for (int s = 0, w = write; s < count; ++s, w = w + 1 == size ? 0 : w + 1)
        {
            const double d = std::min (static_cast<double> (ramp.next()), longestSeconds);
            auto pos = static_cast<float> ((size - 1 + w) - d * rate);

            if (pos >= lengthF && pos < 2.0f * lengthF)
                pos -= lengthF;
            else if (! (pos > -lengthF && pos < lengthF))
                pos = std::fmod (pos, lengthF);

            if (pos < 0.0f)
                pos += lengthF;

            const auto i = static_cast<int> (std::floor (pos));
            fraction[s] = pos - static_cast<float> (i);
            index[s] = wrap (i);
        }

        for (int s = 0; s < count; ++s)
        {
            const int i = index[s];
            tap0[s] = data[i];
            tap1[s] = data[wrap (i + 1)];
            tap2[s] = data[wrap (i + 2)];
            tap3[s] = data[wrap (i + 3)];
            data[write] = x[s];
            write = write + 1 == size ? 0 : write + 1;
        }

        for (int s = 0; s < count; ++s)
        {
            const float t = fraction[s];
            x[s] = -tap0[s] * (t - 1.0f) * (t - 2.0f) * (t - 3.0f) / 6.0f + tap1[s] * t * (t - 2.0f) * (t - 3.0f) / 2.0f
                   - tap2[s] * t * (t - 1.0f) * (t - 3.0f) / 2.0f + tap3[s] * t * (t - 1.0f) * (t - 2.0f) / 6.0f;
        }

        done += count;
    }

    delayTime = ramp;
    writeIndex = write;
}
