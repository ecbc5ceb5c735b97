#pragma once

#include "amp/sets/LanczosRing.h"

#include <memory>
#include <type_traits>
#include <vector>

/** Runs DSP that needs a fixed inner sample rate inside a host running at another rate.

    For every host block, process() converts the input to the inner rate with a 24-tap Lanczos
    interpolator, hands the converted samples to a callback in one or more inner blocks, converts
    the callback's output back to the host rate and returns exactly as many samples as it was
    given. The conversion adds a fixed delay; getLatencySamples() gives the priming length.

    Threading: one thread at a time (the audio thread, or the loader thread for a model set that
    is still being built). prepare() allocates; process() never allocates, locks or logs.
    The shared kernel tables are built by the constructor if nobody has built them yet. */
class LanczosResampler
{
public:
    /** A non-owning reference to the inner processing callback
        void (const float* const* innerInput, float* const* innerOutput, int numInnerSamples),
        which must write numInnerSamples samples to every inner output channel.
        The callable must outlive the process() call it is passed to. */
    class Callback
    {
    public:
        template <typename Fn, typename = std::enable_if_t<! std::is_same_v<std::decay_t<Fn>, Callback>>>
        Callback (Fn&& fn) noexcept // NOLINT: implicit on purpose, so a lambda can be passed directly
            : object ((void*) std::addressof (fn)),
              invoke ([] (void* o, const float* const* in, float* const* out, int n) {
                  (*static_cast<std::remove_reference_t<Fn>*> (o)) (in, out, n);
              })
        {
        }

        void operator() (const float* const* in, float* const* out, int n) const { invoke (object, in, out, n); }

    private:
        void* object;
        void (*invoke) (void*, const float* const*, float* const*, int);
    };

    /** innerRateHz is the fixed rate of the callback; numChannels is 1 or 2. */
    LanczosResampler (double innerRateHz, int numChannels);
    ~LanczosResampler();

    /** Sizes every buffer for maxBlockSize host samples at hostRateHz, builds both rings and
        primes them with silence so that the first process() returns converted audio with no gap.
        Called again with the same values, it keeps its buffers, silences them and primes the
        rings again from their starting positions: the same delay, and the same output for the
        same input from then on, whatever ran before. Allocates: never call it from process(). */
    void prepare (int maxBlockSize, double hostRateHz);

    /** Converts numSamples (1..maxBlockSize) frames of every input channel and writes as many to
        every output channel; inputs and outputs may be the same buffers. [audio thread] */
    void process (const float* const* inputs, float* const* outputs, int numSamples, Callback callback) noexcept;

    /** Priming length in host samples: the silent host frames pushed by prepare(). */
    int getLatencySamples() const noexcept { return latency; }

    /** Largest number of inner samples one callback receives. */
    int getInnerBlockSize() const noexcept { return innerBlockSize; }

    double getInnerRate() const noexcept { return innerRate; }
    double getHostRate() const noexcept { return hostRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    int getNumChannels() const noexcept { return numChannels; }

private:
    void processChunk (const float* const* inputs, float* const* outputs, int offset, int numSamples, const Callback& callback) noexcept;
    void prime();
    void clearBuffers() noexcept;

    // Host blocks longer than this are converted in pieces so that neither ring ever holds more
    // than a fraction of its 131072 samples.
    static constexpr int maxRingChunk = 32768;

    std::vector<float> hostBuffer, innerIn, innerOut;
    std::vector<float*> innerInPointers;
    std::vector<float*> innerOutPointers;
    std::vector<const float*> chunkInPointers;
    std::vector<float*> chunkOutPointers;

    double hostToInner = 0.0;
    double innerToHost = 0.0;
    double hostRate = 0.0;
    int maxBlockSize = 0;
    int innerBlockSize = 0;
    int chunkSize = 0;
    int latency = 0;
    double innerRate;
    int numChannels;

    std::unique_ptr<LanczosRing> up, down;
};
