/*
 * Holds the constant parameter tables that setParameters installs and normalise reads. A row's
 * position is the index passed to setParameter, so reordering rows would hand a value to a
 * different case.
 */
#include "cabfx/fx/EffectParameterDescriptor.h"

namespace korv_effects
{
namespace
{
// Builds a record whose range starts at 0 with a step of 1, so numSteps is maxValue + 1: a maximum
// of 90 gives 91 positions, 0 to 90 inclusive.
constexpr EffectParameterDescriptor record (std::int32_t kind, const char* unit, float maxValue, float defaultValue,
                                            std::uint8_t f1, std::uint8_t f2, std::uint8_t f3)
{
    return { kind, "", unit, maxValue + 1.0f, 1.0f, 0.0f, maxValue, defaultValue, f1, f2, f3 };
}
} // namespace

const EffectParameterDescriptor chorusDescriptors[chorusParameterCount] {
    record (8, "Hz", 100.0f, 18.0f, 1, 1, 1),
    record (0, "", 100.0f, 31.0f, 1, 0, 0),
    record (0, "", 90.0f, 34.0f, 1, 0, 0),
    record (0, "", 100.0f, 40.0f, 1, 0, 0),
    record (1, "", 11.0f, 6.0f, 0, 0, 0),
    record (8, "", 2000.0f, 1493.0f, 0, 0, 0),
};

const EffectParameterDescriptor hallDescriptors[reverbParameterCount] {
    record (0, "", 90.0f, 59.0f, 1, 0, 0),
    record (0, "", 100.0f, 0.0f, 1, 0, 0),
    record (0, "", 100.0f, 17.0f, 1, 0, 0),
    record (4, "", 100.0f, 0.0f, 0, 0, 0),
    record (0, "", 100.0f, 44.0f, 1, 0, 0),
    record (0, "", 100.0f, 100.0f, 1, 0, 0),
};

const EffectParameterDescriptor roomDescriptors[reverbParameterCount] {
    record (0, "", 90.0f, 35.0f, 1, 0, 0),
    record (0, "", 100.0f, 46.0f, 1, 0, 0),
    record (0, "", 100.0f, 25.0f, 1, 0, 0),
    record (4, "", 100.0f, 0.0f, 0, 0, 0),
    record (0, "", 100.0f, 59.0f, 1, 0, 0),
    record (0, "", 100.0f, 100.0f, 1, 0, 0),
};

// The choice comes first, so room record i sits at index i + 1. The records are copied from
// roomDescriptors, which has to stay defined above this table.
const EffectParameterDescriptor roomAndHallDescriptors[roomAndHallParameterCount] {
    { 0, "", "", 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0, 0, 0 },
    roomDescriptors[0], roomDescriptors[1], roomDescriptors[2],
    roomDescriptors[3], roomDescriptors[4], roomDescriptors[5],
};
} // namespace korv_effects
