#pragma once

#include <array>
#include <cstddef>

/** One EQ section that follows a tone network: the EqSection constructor arguments in order. */
struct ToneStackSection
{
    int eqType = 0;
    int slopeDbPerOctave = 12;
    double frequencyHz = 1000.0;
    double q = 1.0;
    double gainDb = 0.0;
};

/** The fixed data of one amp type's tone stack: treble pot R1, bass pot R2, middle pot R3,
    slope resistor R4 (ohms), capacitors C1..C3 (farads), the level after the network (dB) and
    the EQ sections that follow it, in processing order. */
struct ToneStackType
{
    static constexpr int maxSections = 4;

    int type = 0;
    double r1 = 0.0, r2 = 0.0, r3 = 0.0, r4 = 0.0;
    double c1 = 0.0, c2 = 0.0, c3 = 0.0;
    double levelDb = 0.0;
    int numSections = 0;
    std::array<ToneStackSection, maxSections> sections {};
};

constexpr int toneStackFirstType = 1;
constexpr int toneStackLastType = 25;
/** The amp type this product selects. */
constexpr int toneStackProductType = 23;

/** The entry of an amp type 1..25, or nullptr for any other number (0 means "no type"). */
const ToneStackType* findToneStackType (int type) noexcept;
