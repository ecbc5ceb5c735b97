/*
 * Runs an overdrive circuit sample by sample: a gain filter lifts the input, a table lookup limits
 * how far the result may part from that input, and a low-pass and a gliding level follow.
 * process() splits a host block into chunks and mixes the switch fade, processChunk() converts to
 * 96000 Hz and back where needed, and processStage() does the arithmetic. wetShare decides whether
 * the circuit runs at all, and state carries the filter memories between chunks. prepare() has to
 * come first, since it sets the coefficients and buffer sizes the others rely on.
 */
#include "cabfx/fx/TubeScreamerImpl.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace korv_effects
{
namespace
{
// Diode pair: saturation current x series resistance over the thermal voltage scale.
constexpr double diodeScale = 1.102e-5;
constexpr double diodeVoltage = 0.03;

// Drive stage: 500 kOhm pot in series with 55.7 kOhm; 2 x 47 nF; 2 x 4.7 kOhm x 47 nF.
constexpr double drivePotOhms = 500000.0;
constexpr double driveSeriesOhms = 55700.0;
constexpr double twoCapFarads = 9.4e-8;
constexpr double feedbackTimeConstant = 0.0004418;

// Paired with the factor 0.001 in processStage(): the two have to add up to 1.
constexpr double levelSmoothing = 0.999;
constexpr double pi = 3.141592653589793;

// Expects a drop of 0 or more. Both asymptotes lie at or above the root there and the function
// curves upward, so Newton descends from the start value towards the root and sinh gets no larger
// argument than at the start. A drop of 0 starts on the root and returns 0.
double solveDiodeVoltage (double drop)
{
    // Newton on v + a sinh (v / vt) = drop, started from the smaller of the two asymptotes.
    double v = std::min (drop, diodeVoltage * std::asinh (drop / diodeScale));
    for (int iteration = 0; iteration < 100; ++iteration)
    {
        const double f = v + diodeScale * std::sinh (v / diodeVoltage) - drop;
        const double slope = 1.0 + diodeScale / diodeVoltage * std::cosh (v / diodeVoltage);
        const double next = v - f / slope;
        // Below 1 V the bound is an absolute 1e-17, finer than the spacing of doubles around 0.3,
        // so there the loop ends only when a step changes nothing. Should rounding make it flip
        // between neighbours, the limit of 100 rounds ends it with the last value.
        if (std::abs (next - v) <= 1e-17 * std::max (1.0, std::abs (v)))
            return next;
        v = next;
    }
    return v;
}

std::array<double, 100> makeClipTable()
{
    std::array<double, 100> table {};
    for (int i = 0; i < 100; ++i)
    {
        // The inverse of q = m / (m + 3) in clip(), so row i belongs to a difference of m = 3q /
        // (1 - q): 0 in row 0 and 100 in row 99, where q = 99 / 101.97 = 100 / 103. The divisor
        // has to equal clipTableScale, or lookups would mix the wrong rows.
        const double q = i / 101.97;
        table[(size_t) i] = -solveDiodeVoltage (3.0 * q / (1.0 - q));
    }
    return table;
}
} // namespace

template <typename SampleType, int NumChannels>
TubeScreamerImpl<SampleType, NumChannels>::TubeScreamerImpl()
    : clipTable (getClipTable()),
      resampler ((double) innerRateHz, NumChannels)
{
}

template <typename SampleType, int NumChannels>
const std::array<double, 100>& TubeScreamerImpl<SampleType, NumChannels>::getClipTable() noexcept
{
    // Built on the first call; the language makes concurrent first calls wait for it. The
    // constructor triggers this and copies the rows into the object, so process() meets neither
    // the wait nor the Newton loops.
    static const auto table = makeClipTable();
    return table;
}

template <typename SampleType, int NumChannels>
void TubeScreamerImpl<SampleType, NumChannels>::setDrive (float newDrive) noexcept
{
    // Tested before clamping because std::clamp passes a NaN through, and a NaN drive would enter
    // the filter memories and stay there.
    if (std::isfinite (newDrive))
        drive.store (std::clamp (newDrive, 0.0f, 1.0f), std::memory_order_relaxed);
}

template <typename SampleType, int NumChannels>
void TubeScreamerImpl<SampleType, NumChannels>::setLevelDb (float newLevelDb) noexcept
{
    // Finite levels are stored unclamped; decibelsToGain later turns -100 dB and below into a gain
    // of exactly 0.
    if (std::isfinite (newLevelDb))
        levelDb.store (newLevelDb, std::memory_order_relaxed);
}

template <typename SampleType, int NumChannels>
void TubeScreamerImpl<SampleType, NumChannels>::setToneHz (float newToneHz) noexcept
{
    // The tangent in processStage() needs an angle above 0 and below pi / 2. 40000 Hz gives 1.309
    // at the inner rate, short of the pole at 48000 Hz, and 1 Hz keeps 1 / e finite.
    if (std::isfinite (newToneHz))
        toneHz.store (std::clamp (newToneHz, 1.0f, 40000.0f), std::memory_order_relaxed);
}

template <typename SampleType, int NumChannels>
void TubeScreamerImpl<SampleType, NumChannels>::prepare (double hostRateHz, int maxBlockSize)
{
    hostRate = hostRateHz;
    preparedBlockSize = std::max (maxBlockSize, 1);
    resampler.prepare (preparedBlockSize, hostRate);

    // At 96000 Hz driveFactor is 0.009024 and f is 42.4128, so feedbackKeep is negative (-41.4128)
    // and the gain stage feeds back 41.4128 / 43.4128 = 0.954 of its last output.
    const double rate = innerRateHz;
    driveFactor = twoCapFarads * rate;
    const double f = feedbackTimeConstant * rate;
    feedbackKeep = 1.0 - f;
    feedbackNorm = 1.0 / (1.0 + f);
    toneWarp = pi / rate;

    // Each channel owns a run of preparedBlockSize samples in scratch and dry, which is why
    // process() hands on no longer chunk. spareInput has to stay zero from here on, as it is read
    // in place of missing channels.
    scratch.assign ((size_t) (NumChannels * preparedBlockSize), SampleType (0));
    spareInput.assign ((size_t) preparedBlockSize, SampleType (0));
    spareOutput.assign ((size_t) preparedBlockSize, SampleType (0));
    dry.assign ((size_t) (NumChannels * preparedBlockSize), SampleType (0));

    // This sets the level to 0, so a pedal that is already on glides up to its level, whereas
    // startFromSilence() puts the level at its target at once.
    state.fill (ChannelState {});
    wetShare = on.load (std::memory_order_relaxed) ? 1.0 : 0.0;
    // At 48000 Hz the fade lasts 480 samples, a step of 1/480. The inner max caps the step at 1, a
    // switch within a single sample.
    wetShareStep = 1.0 / std::max (1.0, std::round (switchFadeSeconds * hostRate));
}

template <typename SampleType, int NumChannels>
void TubeScreamerImpl<SampleType, NumChannels>::startFromSilence() noexcept
{
    // The circuit and the rings still hold whatever played when the pedal was last on (a
    // prepare with the same values only silences the rings, no allocation). Left as they were,
    // the drive stage's memory of an old loud sample meets the new input and the first samples
    // clip hard: a burst the amp behind multiplies. The level starts where it is set: the fade
    // in brings the pedal in, not a glide of its level from wherever it was left.
    const double level = juce::Decibels::decibelsToGain ((double) levelDb.load (std::memory_order_relaxed));
    state.fill (ChannelState {});
    for (auto& s : state)
        s.level = level;

    // At 96000 Hz processChunk() goes past the resampler, so its rings hold no audio to clear.
    if (! runsAtInnerRate())
        resampler.prepare (preparedBlockSize, hostRate);
}

template <typename SampleType, int NumChannels>
bool TubeScreamerImpl<SampleType, NumChannels>::runsAtInnerRate() const noexcept
{
    // Rounded to whole hertz, so a host reporting 95999.7 also counts as 96000. The audio path,
    // the latency and the clearing of the rings all ask here and so cannot disagree.
    return std::lround (hostRate) == innerRateHz;
}

template <typename SampleType, int NumChannels>
int TubeScreamerImpl<SampleType, NumChannels>::getLatencySamples() const noexcept
{
    return runsAtInnerRate() ? 0 : resampler.getLatencySamples();
}

template <typename SampleType, int NumChannels>
double TubeScreamerImpl<SampleType, NumChannels>::clip (double x, double o) const noexcept
{
    // q squeezes differences from 0 to infinity into 0..1, which gives small differences the finer
    // rows. For x = 0 and o = 3, q is 0.5 and the position 50.985, so rows 50 and 51 are mixed
    // with weights 0.015 and 0.985.
    const double difference = o - x;
    const double magnitude = std::abs (difference);
    const double q = magnitude / (magnitude + 3.0);
    const double position = (q - clipTableStart) * clipTableScale;

    // Written so that a NaN position (from a non-finite sample) takes the last row instead of
    // reaching the integer conversion.
    double voltage;
    // The bound is one less than the row count because the interpolation reads row i + 1.
    // Differences from 100 up take the last row, so the result parts from x by about 0.5 at most.
    if (position >= 0.0 && position < (double) (clipTableSize - 1))
    {
        const int i = (int) position;
        const double fraction = position - i;
        voltage = (1.0 - fraction) * clipTable[(size_t) i] + fraction * clipTable[(size_t) i + 1];
    }
    else
    {
        voltage = clipTable[clipTableSize - 1];
    }

    // The side follows the sign of the difference, which changes all the time: chosen by a mask
    // rather than a branch that would be mispredicted about as often as not. x + (-v) is x - v.
    const double drop = std::abs (voltage);
#if defined(__SSE2__)
    const __m128d positive = _mm_cmpge_sd (_mm_set_sd (difference), _mm_setzero_pd());
    return x + _mm_cvtsd_f64 (_mm_or_pd (_mm_and_pd (positive, _mm_set_sd (drop)),
                                         _mm_andnot_pd (positive, _mm_set_sd (-drop))));
#else
    return difference >= 0.0 ? x + drop : x - drop;
#endif
}

template <typename SampleType, int NumChannels>
void TubeScreamerImpl<SampleType, NumChannels>::processStage (const SampleType* const* input, SampleType* const* output, int count) noexcept
{
    // Each sample keeps 0.999 of the level and adds 0.001 of the target gain, so it settles
    // exactly on the target. For -16 dB that is 0.1585, approached with a time constant of about
    // 1000 inner samples, or 10.4 ms.
    const double levelStep = juce::Decibels::decibelsToGain ((double) levelDb.load (std::memory_order_relaxed)) * 0.001;
    // Steady input passes the gain stage at gain 1, while the fastest signals get d / f, with f
    // from prepare(). Drive 0 gives d = 502.6 and a gain of 11.9; drive 1 gives 5014.6 and 118.
    const double d = ((double) drive.load (std::memory_order_relaxed) * drivePotOhms + driveSeriesOhms) * driveFactor;
    // Prewarps the corner so the bilinear low-pass has it at the set frequency: 400 Hz gives e =
    // 0.01309 and k = 76.4. toneNorm keeps steady signals at gain 1 whatever the tone.
    const double e = std::tan ((double) toneHz.load (std::memory_order_relaxed) * toneWarp);
    const double k = 1.0 / e;
    const double toneNorm = 1.0 / (1.0 + k);

#if defined(__SSE2__)
    if constexpr (NumChannels == 2 && std::is_same_v<SampleType, float>)
    {
        // Both channels at once, one per lane: the circuit's recurrences are chains of dependent
        // operations, and two independent channels side by side halve the waits. Each lane does
        // the scalar loop's operations in the same order (no fused multiply-adds), so the
        // results are the same bits.
        const auto both = [] (double v) { return _mm_set1_pd (v); };
        const __m128d smoothing = both (levelSmoothing), step = both (levelStep);
        const __m128d inputGain = both (d + 1.0), previousInputGain = both (1.0 - d);
        const __m128d keep = both (feedbackKeep), norm = both (feedbackNorm);
        const __m128d toneKeep = both (1.0 - k), toneScale = both (toneNorm);
        const __m128d tableStart = both (clipTableStart), tableScale = both (clipTableScale);
        const __m128d lastRow = both (clipTable[clipTableSize - 1]), lastIndex = both ((double) (clipTableSize - 1));
        const __m128d zero = _mm_setzero_pd(), one = both (1.0), three = both (3.0);
        const __m128d signBit = both (-0.0);

        // Lane 0 is the left channel and lane 1 the right. _mm_set_pd takes the high lane first,
        // hence state[1] before state[0]; the samples and table rows below follow the same order.
        const auto pair = [this] (double ChannelState::*field)
        { return _mm_set_pd (state[1].*field, state[0].*field); };
        __m128d level = pair (&ChannelState::level), previousInput = pair (&ChannelState::previousInput);
        __m128d previousStage = pair (&ChannelState::previousStage), previousClip = pair (&ChannelState::previousClip);
        __m128d previousTone = pair (&ChannelState::previousTone);

        const float* left = input[0];
        const float* right = input[1];

        for (int i = 0; i < count; ++i)
        {
            // Both inputs are read before either output is written, which lets the buffers be the
            // same.
            const __m128d x = _mm_set_pd ((double) right[i], (double) left[i]);
            level = _mm_add_pd (_mm_mul_pd (smoothing, level), step);

            // Has to stay term for term the scalar formula further down; regrouping the sums would
            // change the rounding.
            const __m128d o = _mm_mul_pd (_mm_sub_pd (_mm_add_pd (_mm_mul_pd (inputGain, x), _mm_mul_pd (previousInputGain, previousInput)),
                                                      _mm_mul_pd (keep, previousStage)),
                                          norm);

            // The clipper, as clip() does it per channel.
            const __m128d difference = _mm_sub_pd (o, x);
            const __m128d magnitude = _mm_andnot_pd (signBit, difference);
            const __m128d q = _mm_div_pd (magnitude, _mm_add_pd (magnitude, three));
            const __m128d position = _mm_mul_pd (_mm_sub_pd (q, tableStart), tableScale);
            const __m128d inTable = _mm_and_pd (_mm_cmpge_pd (position, zero), _mm_cmplt_pd (position, lastIndex));
            // Lanes outside the table, NaN included, become 0 before the integer conversion. Both
            // row numbers thus stay within 0..98 and the reads of row + 1 inside the array;
            // lastRow replaces those lanes' results afterwards.
            const __m128d safePosition = _mm_and_pd (inTable, position);
            const __m128i row = _mm_cvttpd_epi32 (safePosition);
            const __m128d fraction = _mm_sub_pd (safePosition, _mm_cvtepi32_pd (row));
            const int row0 = _mm_cvtsi128_si32 (row), row1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (row, 1));
            const __m128d lower = _mm_set_pd (clipTable[(size_t) row1], clipTable[(size_t) row0]);
            const __m128d upper = _mm_set_pd (clipTable[(size_t) row1 + 1], clipTable[(size_t) row0 + 1]);
            const __m128d interpolated = _mm_add_pd (_mm_mul_pd (_mm_sub_pd (one, fraction), lower), _mm_mul_pd (fraction, upper));
            const __m128d voltage = _mm_or_pd (_mm_and_pd (inTable, interpolated), _mm_andnot_pd (inTable, lastRow));
            const __m128d drop = _mm_andnot_pd (signBit, voltage);
            const __m128d positive = _mm_cmpge_pd (difference, zero);
            const __m128d clipped = _mm_add_pd (x, _mm_or_pd (_mm_and_pd (positive, drop), _mm_andnot_pd (positive, _mm_xor_pd (drop, signBit))));

            const __m128d tone = _mm_mul_pd (_mm_sub_pd (_mm_add_pd (clipped, previousClip), _mm_mul_pd (toneKeep, previousTone)), toneScale);
            const __m128d out = _mm_mul_pd (level, tone);
            output[0][i] = (float) _mm_cvtsd_f64 (out);
            output[1][i] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (out, out));

            previousInput = x;
            previousStage = o;
            previousClip = clipped;
            previousTone = tone;
        }

        const auto store = [this] (double ChannelState::*field, __m128d v)
        {
            state[0].*field = _mm_cvtsd_f64 (v);
            state[1].*field = _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
        };
        store (&ChannelState::level, level);
        store (&ChannelState::previousInput, previousInput);
        store (&ChannelState::previousStage, previousStage);
        store (&ChannelState::previousClip, previousClip);
        store (&ChannelState::previousTone, previousTone);
        return;
    }
#endif

    // Used without SSE2 and for other sample types or channel counts. Each channel works on a
    // local copy of its state, written back once its samples are done.
    for (int ch = 0; ch < NumChannels; ++ch)
    {
        auto s = state[(size_t) ch];
        const SampleType* in = input[ch];
        SampleType* out = output[ch];

        for (int i = 0; i < count; ++i)
        {
            const double x = (double) in[i];
            s.level = levelSmoothing * s.level + levelStep;

            // Bilinear form of the non-inverting gain stage.
            const double o = ((d + 1.0) * x + (1.0 - d) * s.previousInput - feedbackKeep * s.previousStage) * feedbackNorm;
            // Only the tone filter sees the clipped value: previousStage keeps the unclipped o, so
            // the diodes do not act back on the gain stage's memory.
            const double clipped = clip (x, o);
            const double tone = (clipped + s.previousClip - (1.0 - k) * s.previousTone) * toneNorm;

            out[i] = (SampleType) (s.level * tone);

            s.previousInput = x;
            s.previousStage = o;
            s.previousClip = clipped;
            s.previousTone = tone;
        }

        state[(size_t) ch] = s;
    }
}

template <typename SampleType, int NumChannels>
void TubeScreamerImpl<SampleType, NumChannels>::processChunk (const SampleType* const* input, SampleType* const* output, int count) noexcept
{
    if (runsAtInnerRate())
    {
        processStage (input, output, count);
        return;
    }

    SampleType* scratchPointers[NumChannels];
    for (int ch = 0; ch < NumChannels; ++ch)
        scratchPointers[ch] = scratch.data() + (size_t) ch * (size_t) preparedBlockSize;

    // The lambda's n counts 96000 Hz samples and can differ from count, while scratch receives
    // count samples at the host rate.
    resampler.process (input, scratchPointers, count,
                       [this] (const float* const* in, float* const* out, int n) { processStage (in, out, n); });

    for (int ch = 0; ch < NumChannels; ++ch)
        std::copy (scratchPointers[ch], scratchPointers[ch] + count, output[ch]);
}

template <typename SampleType, int NumChannels>
void TubeScreamerImpl<SampleType, NumChannels>::process (const SampleType* const input[NumChannels], SampleType* const output[NumChannels], int count) noexcept
{
    if (count <= 0)
        return;

    // Read once, so a switch arriving during the block cannot turn the fade round halfway; it
    // takes effect with the next block.
    const bool isOnNow = on.load (std::memory_order_relaxed);

    if (! isOnNow && wetShare <= 0.0)
    {
        // In-place channels are skipped because std::copy does not allow a target that starts
        // inside its source. A channel with a null side is left alone.
        for (int ch = 0; ch < NumChannels; ++ch)
            if (input[ch] != nullptr && output[ch] != nullptr && input[ch] != output[ch])
                std::copy (input[ch], input[ch] + count, output[ch]);
        return;
    }

    // Before prepare() the size is 0, and the loop below would never advance.
    if (preparedBlockSize <= 0)
        return;

    // Clears only when the fade-out has finished. A pedal switched back on during the fade keeps
    // its circuit running and fades up from the share it had reached.
    if (isOnNow && wetShare <= 0.0)
        startFromSilence();

    const double wantedShare = isOnNow ? 1.0 : 0.0;
    const double step = isOnNow ? wetShareStep : -wetShareStep;

    for (int offset = 0; offset < count; offset += preparedBlockSize)
    {
        const int n = std::min (preparedBlockSize, count - offset);
        const SampleType* in[NumChannels];
        SampleType* out[NumChannels];

        for (int ch = 0; ch < NumChannels; ++ch)
        {
            // A channel needs both sides. Otherwise it runs on silence into a buffer nobody reads,
            // and an output without an input stays unwritten. The spare buffers are one chunk
            // long, so offset is not added to them.
            const bool present = input[ch] != nullptr && output[ch] != nullptr;
            in[ch] = present ? input[ch] + offset : spareInput.data();
            out[ch] = present ? output[ch] + offset : spareOutput.data();
        }

        // Exact comparison works because the clamp below ends each fade on precisely 0 or 1. The
        // share can arrive there in the middle of a host block, and later chunks of that block
        // then take this path.
        if (wetShare == wantedShare)
        {
            if (wantedShare > 0.0)
                processChunk (in, out, n);
            else // faded out within this block
                for (int ch = 0; ch < NumChannels; ++ch)
                    if (in[ch] != out[ch])
                        std::copy (in[ch], in[ch] + n, out[ch]);
            continue;
        }

        // A switch is fading: keep the input, run the pedal, and mix the two.
        for (int ch = 0; ch < NumChannels; ++ch)
            std::copy (in[ch], in[ch] + n, dry.data() + (size_t) ch * (size_t) preparedBlockSize);

        // With in-place buffers this overwrites the input, hence the mix below reads it from dry.
        processChunk (in, out, n);

        double share = wetShare;
        for (int i = 0; i < n; ++i)
        {
            // Stepped before use, so at 48000 Hz the first sample of a fade-in is already 1/480
            // wet. All channels share the value and stay in step.
            share = std::clamp (share + step, 0.0, 1.0);
            for (int ch = 0; ch < NumChannels; ++ch)
            {
                const double d = dry[(size_t) ch * (size_t) preparedBlockSize + (size_t) i];
                out[ch][i] = (SampleType) (d + share * ((double) out[ch][i] - d));
            }
        }
        wetShare = share;
    }
}

// The member definitions live in this source file and the header declares this instance extern, so
// another sample type or channel count needs its own line here.
template class TubeScreamerImpl<float, 2>;
} // namespace korv_effects
