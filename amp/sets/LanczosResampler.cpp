/*
 * Converts each host block to a fixed inner rate, runs the callback there and converts its output
 * back, using two rings in series: up goes from host to inner rate, down from inner to host rate.
 * Preparing sizes the buffers, builds the rings and primes them with silence, and has to come
 * before processing. Input that one block leaves unread stays in the rings, so the next call
 * continues from it.
 */
#include "amp/sets/LanczosResampler.h"

#include "amp/sets/LanczosKernel.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

LanczosResampler::LanczosResampler (double innerRateHz, int channels)
    : innerRate (innerRateHz),
      numChannels (channels)
{
    (void) LanczosKernel::get();
}

LanczosResampler::~LanczosResampler() = default;

void LanczosResampler::clearBuffers() noexcept
{
    std::fill (hostBuffer.begin(), hostBuffer.end(), 0.0f);
    std::fill (innerIn.begin(), innerIn.end(), 0.0f);
    std::fill (innerOut.begin(), innerOut.end(), 0.0f);

    // The rings do not exist until the first prepare.
    if (up != nullptr)
        up->clearSamples();

    if (down != nullptr)
        down->clearSamples();
}

void LanczosResampler::prepare (int newMaxBlockSize, double newHostRate)
{
    jassert (newMaxBlockSize > 0 && newHostRate > 0.0);

    // The same format again keeps the buffers, but the rings start over from the primed
    // positions too: the fraction by which output samples fall between input samples would
    // otherwise follow how many samples ran before, and so would the output.
    if (newHostRate == hostRate && newMaxBlockSize == maxBlockSize && up != nullptr)
    {
        up->reset();
        down->reset();
        clearBuffers();
        prime();
        return;
    }

    hostRate = newHostRate;
    hostToInner = hostRate / innerRate;
    innerToHost = innerRate / hostRate;
    maxBlockSize = std::max (newMaxBlockSize, 1);

    // The last bound limits the inner side: with a 24000 Hz host and 48000 Hz inside, a chunk is
    // at most 16384 host samples, which become 32768 inner ones. For 44100 and 48000, a chunk of
    // 512 gives an innerBlockSize of ceil (557.28) = 558.
    chunkSize = std::min ({ maxBlockSize, maxRingChunk, std::max (1, (int) std::floor (maxRingChunk * hostToInner)) });
    innerBlockSize = (int) std::ceil ((double) chunkSize / hostToInner);

    hostBuffer.assign ((size_t) (numChannels * maxBlockSize), 0.0f);
    innerIn.assign ((size_t) (numChannels * innerBlockSize), 0.0f);
    innerOut.assign ((size_t) (numChannels * innerBlockSize), 0.0f);

    innerInPointers.resize ((size_t) numChannels);
    innerOutPointers.resize ((size_t) numChannels);
    chunkInPointers.resize ((size_t) numChannels);
    chunkOutPointers.resize ((size_t) numChannels);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Taken after the assigns above, which may move the storage.
        innerInPointers[(size_t) ch] = innerIn.data() + ch * innerBlockSize;
        innerOutPointers[(size_t) ch] = innerOut.data() + ch * innerBlockSize;
    }

    up = std::make_unique<LanczosRing> (numChannels, (float) hostRate, (float) innerRate);
    down = std::make_unique<LanczosRing> (numChannels, (float) innerRate, (float) hostRate);

    clearBuffers();
    prime();
}

void LanczosResampler::prime()
{
    // Silence is pushed and consumed by count only: the interpolated values of silence are
    // silence, and this way a priming length longer than the block buffers cannot overrun them.
    const auto need = (int) down->required (1);
    // Worked out from the far end: need is what down wants before its first output, latency what
    // up wants to yield that many. With a 96000 Hz host and 48000 Hz inside, need is 14 and
    // latency 14 + 2 * 14 = 42.
    latency = (int) up->required (need);
    up->pushSilence (latency);
    const auto pulled = up->skip (need);
    down->pushSilence (pulled);
}

void LanczosResampler::process (const float* const* inputs, float* const* outputs, int numSamples, Callback callback) noexcept
{
    jassert (up != nullptr && numSamples > 0 && numSamples <= maxBlockSize);

    // Before the first prepare, or for an empty block, the outputs stay untouched.
    if (up == nullptr || numSamples <= 0)
        return;

    for (int offset = 0; offset < numSamples; offset += chunkSize)
        processChunk (inputs, outputs, offset, std::min (chunkSize, numSamples - offset), callback);
}

void LanczosResampler::processChunk (const float* const* inputs, float* const* outputs, int offset, int n, const Callback& callback) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        chunkInPointers[(size_t) ch] = inputs[ch] + offset;

    // The chunk's input is copied into the ring before any output is written, so inputs and
    // outputs can share buffers.
    up->push (chunkInPointers.data(), n);

    const int innerChunk = std::min (innerBlockSize, (int) std::ceil ((double) n / hostToInner));

    // How many inner samples are ready varies between chunks, because the fraction between the
    // rates carries over. All of them go through the callback into down before it is pulled.
    while (up->required (1) == 0)
    {
        const int pulled = up->pull (innerInPointers.data(), innerChunk);
        callback (innerInPointers.data(), innerOutPointers.data(), pulled);
        down->push (innerOutPointers.data(), pulled);
    }

    for (int ch = 0; ch < numChannels; ++ch)
        chunkOutPointers[(size_t) ch] = outputs[ch] + offset;

    const int produced = down->pull (chunkOutPointers.data(), n);

    // If down falls short, each channel repeats its last sample instead of jumping to zero; zeros
    // are used only when nothing was produced.
    if (produced < n)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float hold = produced > 0 ? chunkOutPointers[(size_t) ch][produced - 1] : 0.0f;
            std::fill (chunkOutPointers[(size_t) ch] + produced, chunkOutPointers[(size_t) ch] + n, hold);
        }
    }

    up->renormalise();
    down->renormalise();
}
