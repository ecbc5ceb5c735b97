#pragma once

#include "amp/tone/EqSection.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

/** One amp type's passive tone network at one set of knob positions: the third-order analog
    network discretised with the bilinear transform, the type's level and its EQ sections,
    blended with the dry input by two gain ramps (fade in over 5 ms after prepare, fade out when
    a newer circuit replaces it).

    Threading: built, set and prepared on one thread (the message thread), then handed whole to
    the audio thread, which alone runs it from then on; prepare() again only while audio is
    stopped. prepare() allocates; process() never does (a block longer than the prepared size is
    run in pieces). */
class ToneStackCircuit
{
public:
    /** Digital network coefficients: H(z) = (B0 + B1 z^-1 + B2 z^-2 + B3 z^-3) / (A0 + ...). */
    struct Network
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0;
        double a0 = -1.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;

        /** Magnitude of the network alone at a frequency, in dB. */
        double gainDb (double frequencyHz, double sampleRate) const noexcept;
    };

    /** Builds the circuit of an amp type (1..25; any other type is an inert circuit) at a rate. */
    ToneStackCircuit (int type, double sampleRate);

    /** Knob positions 0..1 (clamped); call updateNetwork() afterwards. */
    void setKnobs (double bass, double middle, double treble) noexcept;

    /** Recomputes the analog and digital coefficients and clears the network memory. */
    void updateNetwork() noexcept;

    /** Stores the format, recomputes the network, restarts the 5 ms fade-in (dry 1 -> 0,
        wet 0.1 -> 1) and prepares the sections. May allocate. */
    void prepare (int blockSize, double sampleRate);

    /** [audio thread] Starts fading this circuit out (dry -> 1, wet -> 0) from where it is. */
    void startFadeOut() noexcept;

    /** [audio thread] Starts fading in from where it is (dry -> 0, wet -> 1). */
    void startFadeIn() noexcept;

    /** [audio thread] out = wet * circuit(in) + dry * in, in place. */
    void process (float* data, int numSamples) noexcept;

    /** [audio thread] out = circuit(in), in place, leaving the fade gains alone: for an owner
        that mixes several circuits itself. */
    void processFullyWet (float* data, int numSamples) noexcept;

    int getType() const noexcept { return type; }
    int getBlockSize() const noexcept { return blockSize; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getWetGain() const noexcept { return wetGain.getCurrentValue(); }
    float getDryGain() const noexcept { return dryGain.getCurrentValue(); }
    float getLevel() const noexcept { return level; }
    const Network& getNetwork() const noexcept { return network; }
    int getNumSections() const noexcept { return (int) sections.size(); }
    const EqSection& getSection (int index) const { return *sections[(size_t) index]; }

    /** Tag the owner uses to tell circuits built for an older format from current ones. */
    std::uint32_t formatGeneration = 0;

private:
    void runNetwork (float* data, int numSamples) noexcept;

    juce::LinearSmoothedValue<float> dryGain, wetGain;
    std::vector<float> scratch;
    int type = 0;
    int blockSize = 0;
    double sampleRate = 44100.0;
    double w1 = 0.0, w2 = 0.0, w3 = 0.0;
    double K = 0.0, K2 = 0.0, K3 = 0.0;
    double bassPot = 0.5, middlePot = 0.5, treblePot = 0.5;
    Network network;
    float level = 1.0f;
    std::vector<std::unique_ptr<EqSection>> sections;
    const struct ToneStackType* entry = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ToneStackCircuit)
};
