#pragma once

#include <cstdint>

namespace korv_effects
{
/** One parameter of an effect: its range and its default. Only minValue, maxValue and
    defaultValue steer anything; the rest describes the parameter. Plain constant data. */
struct EffectParameterDescriptor
{
    std::int32_t kind;
    const char* name;
    const char* unit;
    float numSteps;
    float step;
    float minValue;
    float maxValue;
    float defaultValue;
    std::uint8_t flag1, flag2, flag3;
};

constexpr int chorusParameterCount = 6;
constexpr int reverbParameterCount = 6;
constexpr int roomAndHallParameterCount = 7;

/** Chorus: speed, depth, center, dry/wet, a stored-only value, modulation smoothing. */
extern const EffectParameterDescriptor chorusDescriptors[chorusParameterCount];
/** Hall and room: time, low damping, high damping, pre-delay (ms), dry/wet, input level. */
extern const EffectParameterDescriptor hallDescriptors[reverbParameterCount];
extern const EffectParameterDescriptor roomDescriptors[reverbParameterCount];
/** The room/hall switcher: the choice (0 hall, above 0 room), then the room's six records. */
extern const EffectParameterDescriptor roomAndHallDescriptors[roomAndHallParameterCount];
} // namespace korv_effects
