/*
 * Turns a model block into models ready to play. The decoded descriptions come first, then a check
 * of the first one's rate, then one createModel call per description. Models gather in a local
 * vector and reach the result last, so an early return carries only a failure text.
 */
#include "amp/model/ModelPack.h"

#include "amp/model/ModelFactory.h"
#include "amp/model/ModelFormats.h"
#include "amp/model/NoSoundModel.h"

#include <exception>

namespace nmdl
{

LoadedModels loadModelPack (const void* data, size_t sizeBytes) noexcept
{
    LoadedModels result;
    try
    {
        auto decoded = decodeModelBlock (data, sizeBytes);
        if (! decoded.succeeded())
        {
            result.failure = decoded.failure;
            return result;
        }
        if (decoded.descriptions.empty())
        {
            result.failure = "No model in the block";
            return result;
        }

        std::vector<std::unique_ptr<NeuralModel>> models;
        result.modelRateHz = decoded.descriptions.front().sample_rate;
        // The set runs every model at this rate, even when this description builds nothing.
        if (! isAcceptedModelRate (result.modelRateHz))
        {
            result.failure = "Sample rate out of range";
            return result;
        }
        auto silent = std::make_unique<NoSoundModel>();
        silent->setExpectedSampleRate (result.modelRateHz);
        models.push_back (std::move (silent));

        // A description that gives null is skipped and later models move up, so a model's index
        // need not match its description's.
        for (const auto& description : decoded.descriptions)
            if (auto model = createModel (description))
                models.push_back (std::move (model));

        // The silent model is already counted: one built description gives size 2 and passes, none
        // gives 1 and fails.
        if (models.size() < 2)
        {
            result.failure = "No description gave a model";
            return result;
        }
        result.models = std::move (models);
    }
    catch (const std::exception& e)
    {
        result.models.clear();
        result.failure = e.what();
    }
    catch (...)
    {
        result.models.clear();
        result.failure = "Unknown failure while loading models";
    }
    return result;
}

} // namespace nmdl
