#pragma once

#include "amp/sets/KorvModelFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Knob settings of an offline amp render, in the units of the amp's parameters. */
struct AmpRenderSettings
{
    float gain = 5.0f;     ///< "amp_gain" 0..10
    float bass = 5.0f;     ///< "amp_bass" 0..10
    float middle = 5.0f;   ///< "amp_middle" 0..10
    float treble = 5.0f;   ///< "amp_treble" 0..10
    float presence = 5.0f; ///< "amp_presence" 0..10
    float master = 5.0f;   ///< "amp_master" 0..10
    float levelDb = 0.0f;  ///< "amp_level" -18..18 dB
    int ampType = 23;
    float packLevelDb = -15.6f; ///< the level the product loads its packs with
    int blockSize = 512;
};

struct AmpRenderResult
{
    bool ok = false;
    juce::String message;
};

/** Renders audio through a whole amp block offline, in place, at the given rate: the channels
    are folded into one (their average), the amp runs on it, and every
    channel receives the result. With a non-empty pack the block first runs on silence until the
    pack's model set is loaded and faded in; with an empty pack the filters run alone.

    The calling thread acts as the message thread (the tone-stack circuit is built on it), so
    call it where no message loop runs the amp's updates, e.g. from a command-line tool or a test.
    builder: see KorvModelFilter (empty for the real pack decoder). Allocates; blocks while the
    loader thread builds the set (at most about 20 s). */
[[nodiscard]] AmpRenderResult renderThroughAmp (juce::AudioBuffer<float>& audio, double sampleRate,
                                                const juce::MemoryBlock& pack, const AmpRenderSettings& settings,
                                                nmdl::KorvModelFilter::SetBuilder builder = {});
