/*
 * Runs each block through the pedals in place, and after the rack through chorus and reverb in
 * pieces no longer than the prepared size. prepare() comes first, since it sets the host rate and
 * sizes the mono scratch buffer; before it, processPostEffects() returns without touching the
 * audio. postEffects() is the shared core of that second half, called directly or as the
 * resampler's callback, and it compares each effect's switch with the flag from the block before
 * to catch a switch-on. handleParameter() turns knob positions into the units each stage's setter
 * takes.
 */
#include "cabfx/fx/BrimtorEffectChain.h"

#include "app/services/RackParameterIds.h"
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

BrimtorEffectChain::BrimtorEffectChain()
{
    chorus = std::make_unique<ChorusHolder> (korv_effects::KorvChorusStereo::create());
    reverb = BtRoomAndHallReverb::create();
}

BrimtorEffectChain::~BrimtorEffectChain() = default;

void BrimtorEffectChain::prepare (double sampleRateHz, int maxBlockSize)
{
    hostRate = sampleRateHz;
    preparedBlockSize = std::max (maxBlockSize, 1);

    gate.reset();
    overdrive.prepare (sampleRateHz, preparedBlockSize);
    booster.prepare (sampleRateHz);
    postResampler.prepare (preparedBlockSize, sampleRateHz);
    monoPartner.assign ((size_t) preparedBlockSize, 0.0f);

    // Their modulation phase, delay lines and tails start again from the state as built, so a
    // preparation is a defined starting point for every time-varying part of the chain.
    if (chorus != nullptr)
        chorus->reset();
    if (reverb != nullptr)
        reverb->reset();
    // With both flags down, an effect that is on in the next block counts as newly switched on and
    // is reset once more there.
    chorusWasOn = reverbWasOn = false;
}

void BrimtorEffectChain::processPedals (float* const* channels, int numChannels, int count) noexcept
{
    if (numChannels < 1 || count <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;
    // Gate and overdrive get this pair, with null standing for the second channel of a mono block.
    // The booster gets the caller's own array and channel count instead.
    float* const pair[2] { channels[0], numChannels > 1 ? channels[1] : nullptr };

    const int pairChannels = numChannels > 1 ? 2 : 1;
    using cmn::signalguard::runGuarded;

    // A switched-off stage passes its input on untouched (the next one guards it), but still
    // runs: the gate keeps following the playing, the overdrive and booster fade in and out on
    // their own.
    if (gate.isAudible())
        runGuarded (pair, pairChannels, count, faults.gate,
                    [&] { gate.process (pair, pair, count); }, [&] { gate.reset(); });
    else
        gate.process (pair, pair, count);

    if (overdrive.isAudible())
        runGuarded (pair, pairChannels, count, faults.overdrive,
                    [&] { overdrive.process (pair, pair, count); }, [&] { overdrive.reset(); });
    else
        overdrive.process (pair, pair, count);

    if (booster.isAudible())
        runGuarded (channels, numChannels, count, faults.booster,
                    [&] { booster.process (channels, numChannels, count); }, [&] { booster.reset(); });
    else
        booster.process (channels, numChannels, count);
}

bool BrimtorEffectChain::postEffectsRunDirectly() const noexcept
{
    // Compares whole hertz: 44100.4 rounds to 44100 and runs directly, 44101 takes the resampler.
    // The latency query and the processing share this test, so the reported delay fits the path in
    // use.
    return std::lround (hostRate) == std::lround (postEffectsRateHz);
}

int BrimtorEffectChain::getPostEffectsLatencySamples() const noexcept
{
    return postEffectsRunDirectly() ? 0 : postResampler.getLatencySamples();
}

void BrimtorEffectChain::postEffects (const float* const* input, float* const* output, int count) noexcept
{
    // Run in place on the output, so each stage can be guarded the same way.
    for (int ch = 0; ch < 2; ++ch)
        if (input[ch] != output[ch])
            std::copy (input[ch], input[ch] + count, output[ch]);

    // A chorus or reverb switched on starts from silence. Its delay lines still hold what it
    // played the last time it was on, any number of presets ago and perhaps far louder, and
    // would replay it over the quieter playing of now.
    const bool chorusOn = chorus != nullptr && chorus->isOn();
    if (chorusOn && ! chorusWasOn)
        chorus->reset();
    // Stored while off as well: after blocks with the chorus on, off and on again the flag reads
    // true, false, true, so the third block sees the edge and resets. clearTails() forces the same
    // by lowering the flag.
    chorusWasOn = chorusOn;

    const bool reverbOn = reverb != nullptr && reverb->isReverbOn();
    if (reverbOn && ! reverbWasOn)
        reverb->reset();
    reverbWasOn = reverbOn;

    using cmn::signalguard::runGuarded;
    if (chorus != nullptr && chorus->isOn())
        runGuarded (output, 2, count, faults.chorus,
                    [&] { chorus->process (output, output, count); }, [&] { chorus->reset(); });
    else if (chorus != nullptr)
        chorus->process (output, output, count);

    if (reverb != nullptr && reverb->isReverbOn())
        runGuarded (output, 2, count, faults.reverb,
                    [&] { reverb->processActive (output, count); }, [&] { reverb->reset(); });
    else if (reverb != nullptr)
        reverb->processActive (output, count);
}

void BrimtorEffectChain::processPostEffects (float* const* channels, int numChannels, int count) noexcept
{
    if (numChannels < 1 || count <= 0 || preparedBlockSize <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    // A host block may exceed the prepared size: with 512 prepared, 1200 samples run as 512, 512
    // and 176.
    for (int offset = 0; offset < count; offset += preparedBlockSize)
    {
        const int n = std::min (preparedBlockSize, count - offset);
        float* right = numChannels > 1 ? channels[1] + offset : monoPartner.data();

        // Both effects work on two channels, so a mono piece is doubled first. The processed copy
        // stays in the scratch buffer and is dropped.
        if (numChannels == 1)
            std::copy (channels[0] + offset, channels[0] + offset + n, right);

        float* const pair[2] { channels[0] + offset, right };

        // The resampler in front of the effects keeps history too: nothing bad may enter it.
        if (cmn::signalguard::clearBadSamples (pair, 2, n))
            faults.postInput.note();

        // The callback takes its own length, as the inner rate holds a different number of
        // samples: 480 at 48000 Hz last as long as 441 at 44100 Hz.
        if (postEffectsRunDirectly())
            postEffects (pair, pair, n);
        else
            postResampler.process (pair, pair, n,
                                   [this] (const float* const* in, float* const* out, int innerCount)
                                   { postEffects (in, out, innerCount); });
    }
}

bool BrimtorEffectChain::handleParameter (juce::StringRef id, float value) noexcept
{
    namespace ids = cmn::rackIds;
    const auto isId = [&id] (const char* name) { return id == juce::StringRef (name); };

    // Switches count as on above 0.5, so NaN turns them off. Knob 5 gives a drive of 0.5, a tone
    // of 10 * 5 * 900 / 100 + 100 = 550 Hz and a level of 10 * 5 * 24 / 100 - 20 = -8 dB.
    if (isId (ids::ngateOn))             gate.setOn (value > 0.5f);
    else if (isId (ids::ngateSens))
    {
        // The check comes before std::lround, whose result for NaN is unspecified; std::clamp
        // would not filter it out. Sensitivity moves in steps of 0.01: 3.14 becomes 31.4, rounds
        // to 31 and sets 0.31.
        if (std::isfinite (value))
            gate.setSensitivity ((float) std::lround (10.0f * std::clamp (value, 0.0f, 10.0f)) / 100.0f);
    }
    else if (isId (ids::odrvOn))         overdrive.setOn (value > 0.5f);
    else if (isId (ids::odrvDrive))      overdrive.setDrive (10.0f * value / 100.0f);
    else if (isId (ids::odrvTone))       overdrive.setToneHz (10.0f * value * 900.0f / 100.0f + 100.0f);
    else if (isId (ids::odrvLevel))      overdrive.setLevelDb (10.0f * value * 24.0f / 100.0f - 20.0f);
    else if (isId (ids::boostOn))        booster.setOn (value > 0.5f);
    else if (isId (ids::boostLevel))     booster.setLevel (10.0f * value / 100.0f);
    else if (isId (ids::chorusOn))       { if (chorus != nullptr) chorus->setOn (value > 0.5f); }
    else if (isId (ids::chorusSpeed))    { if (chorus != nullptr) chorus->setSpeed (value / 10.0f); }
    else if (isId (ids::chorusDepth))    { if (chorus != nullptr) chorus->setDepth (value / 10.0f); }
    else if (isId (ids::chorusCenter))   { if (chorus != nullptr) chorus->setCenter (value / 10.0f); }
    else if (isId (ids::chorusDryWet))   { if (chorus != nullptr) chorus->setDryWet (value / 10.0f); }
    else if (isId (ids::reverbOn))       { if (reverb != nullptr) reverb->setReverbOn (value > 0.5f); }
    else if (isId (ids::reverbHall))     { if (reverb != nullptr) reverb->setHallMode (value); }
    else if (isId (ids::reverbTime))     { if (reverb != nullptr) reverb->setTime (value / 10.0f); }
    else if (isId (ids::reverbLowDamp))  { if (reverb != nullptr) reverb->setLowDamping (value / 10.0f); }
    else if (isId (ids::reverbHighDamp)) { if (reverb != nullptr) reverb->setHighDamping (value / 10.0f); }
    else if (isId (ids::reverbPreDelay)) { if (reverb != nullptr) reverb->setPreDelay (value / 10.0f); }
    else if (isId (ids::reverbDryWet))   { if (reverb != nullptr) reverb->setDryWet (value / 10.0f); }
    else
        return false;

    // True says that the id is known, even when the value was ignored or the effect is null.
    return true;
}
