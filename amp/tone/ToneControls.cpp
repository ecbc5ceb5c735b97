#include "amp/tone/ToneControls.h"

namespace
{
// Fallback band ranges: +-20 dB bass, +-15 dB middle, +-10 dB treble at the knob's ends (the
// band's dB value doubles at a peak or in a shelf, so these are the band settings, not levels).
constexpr std::array<float, 3> fallbackDbPerKnobStep { 4.0f, 3.0f, 2.0f };
constexpr float middleBoostQ = 0.7f;
constexpr float middleCutQ = 1.5f;
} // namespace

ToneControls::ToneControls() = default;

void ToneControls::setToneControl (int index, float position)
{
    if (index < bassIndex || index > trebleIndex)
        return;

    toneStack.setKnob (index, (double) position);

    const std::lock_guard<std::mutex> lock (bandMutex);
    auto& band = *fallbackBands[(size_t) index];
    const float gainDb = (10.0f * position - 5.0f) * fallbackDbPerKnobStep[(size_t) index];
    band.setGainDb (gainDb);

    if (index == middleIndex)
        band.setQ (gainDb >= 0.0f ? middleBoostQ : middleCutQ);

    band.updateCoefficients();
}

void ToneControls::setAmpType (int type)
{
    toneStack.setAmpType (type);
}

void ToneControls::prepare (int blockSize, double sampleRate)
{
    toneStack.prepare (sampleRate, blockSize);

    for (auto* band : fallbackBands)
        band->prepare (blockSize, sampleRate);
}

void ToneControls::process (float* data, int numSamples) noexcept
{
    toneStack.takeNewCircuits();
    processTaken (data, numSamples, nullptr);
}

void ToneControls::processTaken (float* data, int numSamples, const float* newestWeights, const float* olderInput) noexcept
{
    if (toneStack.getAmpType() != 0)
    {
        toneStack.process (data, numSamples, newestWeights, olderInput);
        return;
    }

    for (auto* band : fallbackBands)
        band->process (data, numSamples);
}
