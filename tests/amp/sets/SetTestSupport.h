#pragma once

#include "amp/model/Linear.h"
#include "amp/model/NoSoundModel.h"
#include "amp/sets/ModelSet.h"
#include "amp/sets/RenderOffloadPolicy.h"

#include <memory>
#include <vector>

namespace settest
{
/** The silent model followed by one gain-only Linear model per gain (a set of gains 1..4 has
    four pairs). With taps, every model is an FIR filter whose taps are scaled by its gain. */
inline std::vector<std::unique_ptr<nmdl::NeuralModel>> makeGainModels (const std::vector<float>& gains,
                                                                       const std::vector<float>& taps = { 1.0f })
{
    std::vector<std::unique_ptr<nmdl::NeuralModel>> models;
    models.push_back (std::make_unique<nmdl::NoSoundModel>());

    for (const float g : gains)
    {
        std::vector<float> weights;
        for (const float t : taps)
            weights.push_back (t * g);
        models.push_back (std::make_unique<nmdl::Linear> ((int) weights.size(), false, weights));
    }

    return models;
}

inline std::unique_ptr<nmdl::KorvModelFilter::ModelSet> makeGainSet (const std::vector<float>& gains, double hostRateHz,
                                                                     int maxBlockSize, float levelDb = 0.0f,
                                                                     double modelRateHz = 48000.0,
                                                                     const std::vector<float>& taps = { 1.0f })
{
    return std::make_unique<nmdl::KorvModelFilter::ModelSet> (makeGainModels (gains, taps), levelDb, hostRateHz,
                                                              modelRateHz, maxBlockSize);
}

/** Makes every render offer its second model to the workers, however little that pays with the
    tiny test models, so that the parallel path is what a test exercises. */
struct ScopedAlwaysOffer
{
    ScopedAlwaysOffer() { nmdl::RenderOffloadPolicy::setAlwaysOffer (true); }
    ~ScopedAlwaysOffer() { nmdl::RenderOffloadPolicy::setAlwaysOffer (false); }
};

/** A test "pack": the gains of its models as raw floats. */
inline juce::MemoryBlock makeGainPack (const std::vector<float>& gains)
{
    return juce::MemoryBlock (gains.data(), gains.size() * sizeof (float));
}

inline std::vector<float> gainsOf (const juce::MemoryBlock& pack)
{
    const auto* f = static_cast<const float*> (pack.getData());
    return std::vector<float> (f, f + pack.getSize() / sizeof (float));
}
} // namespace settest
