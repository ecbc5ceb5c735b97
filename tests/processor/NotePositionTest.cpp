#include <gtest/gtest.h>

#include "processor/BrimtorProcessor.h"
#include "processor/OfflineRender.h"
#include "tests/processor/ProcessorTestSupport.h"

#include <cmath>

// A live take starts wherever the application happens to be in its stream, `render` always at
// the same point after its preparation. The chorus and reverb run at 44.1 kHz behind a resampler
// (even when both are off), whose interpolation follows the position of a note in its 160-sample
// cycle at 48 kHz (about -70 dB of the note); that, the cabinet convolution's rounding and, for a
// note right after the preparation, the last of the amp's settling (about -75 dB) are all that a
// note's position may change. Anything more (a stage that keeps time of its own, or starts
// differently after a long silence) would make live takes differ from the render and from each
// other.
namespace
{
constexpr double rate = 48000.0;
constexpr int hostBlock = 128;
constexpr double positionLimitDb = -60.0; // of the note's own power, the JACK cases' limit

/** Two notes of 0.3 s after silence, the second 1.5 s after the first. */
juce::AudioBuffer<float> notesAfterSilence (int leadingSamples)
{
    processortest::PluckedNotes notes;
    notes.rateHz = rate;
    notes.seconds = 2.0;
    notes.channels = 2;
    notes.seed = 9;
    notes.amplitude = 0.4f;
    notes.spacingSeconds = 1.5;
    notes.noteSeconds = 0.3;
    const auto phrase = notes.make();

    juce::AudioBuffer<float> b (2, leadingSamples + phrase.getNumSamples());
    b.clear();
    for (int ch = 0; ch < 2; ++ch)
        b.copyFrom (ch, leadingSamples, phrase, ch, 0, phrase.getNumSamples());
    return b;
}

juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input)
{
    cmn::OfflineRenderOptions options;
    options.blockSize = hostBlock;
    auto result = cmn::renderBuffer (input, rate, options, [] { return std::make_unique<BrimtorProcessor>(); },
                                     [] (cmn::PluginProcessor& p) { return static_cast<BrimtorProcessor&> (p).isFullyLoaded(); });
    EXPECT_TRUE (result.ok) << result.error;
    return result.output;
}

/** The worst of the two notes' first 50 ms and whole 0.3 s: difference against the reference
    in dB of the reference's power, other shifted by `shift` samples. */
double worstNoteDifferenceDb (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& other, int shift)
{
    double worst = -300.0;
    for (const double onsetSeconds : { 0.0, 1.5 })
        for (const double lengthSeconds : { 0.05, 0.3 })
        {
            const int from = (int) (onsetSeconds * rate), length = (int) (lengthSeconds * rate);
            double signal = 0.0, difference = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = from; i < from + length; ++i)
                {
                    const double r = reference.getSample (ch, i), d = other.getSample (ch, i + shift) - r;
                    signal += r * r;
                    difference += d * d;
                }
            worst = std::max (worst, 10.0 * std::log10 (std::max (difference, 1.0e-30) / signal));
        }
    return worst;
}
} // namespace

TEST (NotePosition, NotesSoundTheSameWhereverTheyFallInTheStream)
{
    const auto reference = render (notesAfterSilence (0));
    ASSERT_GT (reference.getMagnitude (0, 0, reference.getNumSamples()), 0.01f) << "the render must carry sound";

    // Within the resampler's cycle, a block further, a whole cycle (where only the convolution's
    // rounding is left), and a long way on.
    for (const int shift : { 1, 32, 80, 128, 160, 4321 })
    {
        SCOPED_TRACE ("shifted by " + std::to_string (shift) + " samples");
        const double db = worstNoteDifferenceDb (reference, render (notesAfterSilence (shift)), shift);
        std::printf ("[ figures  ] notes shifted by %d samples: %.1f dB\n", shift, db);
        EXPECT_LT (db, positionLimitDb);
    }
}
