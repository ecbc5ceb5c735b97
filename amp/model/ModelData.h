#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace nmdl
{

/** Architecture codes of a model description. Other codes are read and kept but build no model. */
enum class ModelArchitecture : int32_t
{
    waveNet = 1,
    convNet = 4,
    lstm = 5,
    linear = 6
};

/** Activation codes; 0 (or anything outside 1..6) names no function. */
enum class ActivationCode : int32_t
{
    none = 0,
    tanh = 1,
    hardTanh = 2,
    fastTanh = 3,
    relu = 4,
    leakyRelu = 5,
    sigmoid = 6
};

/** One WaveNet layer array as described by a record or by JSON model text. */
struct LayerArraySpec
{
    uint8_t kind = 1;
    int32_t input_size = 0;
    int32_t condition_size = 0;
    int32_t head_size = 0;
    int32_t channels = 0;
    int32_t kernel_size = 0;
    std::vector<int32_t> dilations;
    int32_t activation = 0;
    bool gated = false;
    bool head_bias = false;

    bool operator== (const LayerArraySpec& other) const;
    bool operator!= (const LayerArraySpec& other) const { return ! (*this == other); }
};

/** One model description, decoded from a "VNMB" record, a "VNFW" pack entry or JSON model text.
    Field names follow the file formats. Plain data; lives only while a pack is loaded or written. */
struct ModelData
{
    int32_t version_major = 0;
    int32_t version_minor = 0;
    int32_t version_patch = 0;
    uint8_t record_version = 1;
    float knob_position = 1.0f;
    std::vector<float> weights;
    double sample_rate = -1.0;
    std::optional<double> loudness;
    std::optional<double> input_level_dbu;
    std::optional<double> output_level_dbu;
    int32_t architecture = 0;
    int32_t receptive_field = 0;
    bool bias = false;
    int32_t channels = 0;
    bool batchnorm = false;
    std::vector<int32_t> dilations;
    int32_t activation = 0;
    int32_t num_layers = 0;
    int32_t input_size = 0;
    int32_t hidden_size = 0;
    bool head = false;
    float head_scale = 0.0f;
    std::vector<LayerArraySpec> layers;

    /** Field-by-field equality; weights and floats compare bitwise-equal as values. */
    bool operator== (const ModelData& other) const;
    bool operator!= (const ModelData& other) const { return ! (*this == other); }
};

/** "WaveNet", "ConvNet", "LSTM", "Linear" for the four buildable codes, else an empty text. */
const char* architectureName (int32_t architectureCode) noexcept;

/** "Tanh" ... "Sigmoid" for codes 1..6, else an empty text. */
const char* activationName (int32_t activationCode) noexcept;

/** The code of an activation name (exact, case-sensitive); 0 for any other name. */
int32_t activationCodeFromName (const char* name) noexcept;

} // namespace nmdl
