#pragma once

#include "amp/model/NeuralModel.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace nmdl
{

/** The models of one block, ready to become a model set. */
struct LoadedModels
{
    /** The silent model first (expected rate = the first description's rate), then one model
        per buildable description in block order. Empty when the load failed. */
    std::vector<std::unique_ptr<NeuralModel>> models;

    /** The sample_rate of the first description: the rate at which the set runs every model. */
    double modelRateHz = -1.0;

    /** Why the load failed; empty on success. Kept for diagnostics only. */
    std::string failure;

    bool succeeded() const noexcept { return models.size() >= 2; }
};

/** Decodes a "VNFW" pack, a "VNMB" record or JSON model text and builds every model.
    Every failure (bad magic, count, cut-short record, JSON error, a description that cannot be
    built or an absurd size) yields no models at all, so the caller keeps what it plays.
    No exception leaves this function. [loader thread] Allocates; the models are not prepared. */
[[nodiscard]] LoadedModels loadModelPack (const void* data, size_t sizeBytes) noexcept;

} // namespace nmdl
