#pragma once

#include "processor/PluginProcessor.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace processortest
{
/** Lets the message thread deliver the parameter changes a test just made. */
inline void deliverUpdates() { testutil::runMessageLoopFor (20); }

/** Sets a parameter in its own units, as the host does. */
inline void setParam (cmn::PluginProcessor& p, const char* id, float value)
{
    auto* param = p.getParameterTree().getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** A phrase of plucked strings (a delay line of noise, averaged as it recirculates): decaying
    notes with a bright attack, like a DI guitar. The same options give the same samples. */
struct PluckedNotes
{
    double rateHz = 48000.0;
    double seconds = 1.0;
    int channels = 1;                 // every channel carries the same phrase
    unsigned seed = 7;
    float amplitude = 0.3f;           // of the noise each note starts from
    std::vector<double> notesHz { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    double spacingSeconds = 0.25;     // from one note's start to the next
    double noteSeconds = 0.5;         // how long each note sounds

    juce::AudioBuffer<float> make() const
    {
        const int n = (int) (rateHz * seconds);
        juce::AudioBuffer<float> b (channels, n);
        b.clear();
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

        for (int note = 0, start = 0; start < n; ++note, start += (int) (rateHz * spacingSeconds))
        {
            const int period = (int) std::round (rateHz / notesHz[(size_t) note % notesHz.size()]);
            std::vector<float> line ((size_t) period);
            for (auto& s : line)
                s = noise (rng) * amplitude;

            const int length = std::min (n - start, (int) (rateHz * noteSeconds));
            for (int i = 0; i < length; ++i)
            {
                auto& s = line[(size_t) (i % period)];
                s = 0.996f * 0.5f * (s + line[(size_t) ((i + 1) % period)]);
                b.addSample (0, start + i, s);
            }
        }
        for (int ch = 1; ch < channels; ++ch)
            b.copyFrom (ch, 0, b, 0, 0, n);
        return b;
    }
};
} // namespace processortest
