/*
 * Compares model descriptions and translates between the numeric codes and the names used in JSON
 * model text. Equality covers every field, so a new field has to be added to the comparison too,
 * or a difference in it goes unnoticed. Both directions of the activation lookup share one name
 * table, which keeps them in step.
 */
#include "amp/model/ModelData.h"

#include <cstring>

namespace nmdl
{

bool LayerArraySpec::operator== (const LayerArraySpec& other) const
{
    return kind == other.kind && input_size == other.input_size && condition_size == other.condition_size
           && head_size == other.head_size && channels == other.channels && kernel_size == other.kernel_size
           && dilations == other.dilations && activation == other.activation && gated == other.gated
           && head_bias == other.head_bias;
}

namespace
{
// Weights compare by bits so that a round trip through a writer is checked exactly
// (NaN payloads and the sign of zero included).
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // The sizes must match before the bytes are compared, and the empty case is split off because
    // data() may then be null, which memcmp does not accept.
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), sizeof (float) * a.size()) == 0);
}
} // namespace

bool ModelData::operator== (const ModelData& other) const
{
    // Scalar floating-point fields use the ordinary ==, so 0.0 equals -0.0 here, unlike in the
    // weights. Two unset optionals are equal; a set one differs from an unset one.
    return version_major == other.version_major && version_minor == other.version_minor
           && version_patch == other.version_patch && record_version == other.record_version
           && knob_position == other.knob_position && sameBits (weights, other.weights)
           && sample_rate == other.sample_rate && loudness == other.loudness
           && input_level_dbu == other.input_level_dbu && output_level_dbu == other.output_level_dbu
           && architecture == other.architecture && receptive_field == other.receptive_field && bias == other.bias
           && channels == other.channels && batchnorm == other.batchnorm && dilations == other.dilations
           && activation == other.activation && num_layers == other.num_layers && input_size == other.input_size
           && hidden_size == other.hidden_size && head == other.head && head_scale == other.head_scale
           && layers == other.layers;
}

const char* architectureName (int32_t architectureCode) noexcept
{
    switch (architectureCode)
    {
        case 1: return "WaveNet";
        case 4: return "ConvNet";
        case 5: return "LSTM";
        case 6: return "Linear";
        default: return "";
    }
}

namespace
{
// The position is the code minus one: "ReLU" at index 3 is code 4. Reordering the table changes
// the meaning of stored codes.
constexpr const char* activationNames[] { "Tanh", "Hardtanh", "Fasttanh", "ReLU", "LeakyReLU", "Sigmoid" };
} // namespace

const char* activationName (int32_t activationCode) noexcept
{
    return activationCode >= 1 && activationCode <= 6 ? activationNames[activationCode - 1] : "";
}

int32_t activationCodeFromName (const char* name) noexcept
{
    // A null name counts as unknown; strcmp must not be given one.
    if (name == nullptr)
        return 0;
    for (int32_t i = 0; i < 6; ++i)
        if (std::strcmp (name, activationNames[i]) == 0)
            return i + 1;
    return 0;
}

} // namespace nmdl
