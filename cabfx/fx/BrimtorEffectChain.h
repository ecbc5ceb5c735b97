#pragma once

#include "amp/sets/LanczosResampler.h"
#include "app/services/SignalGuard.h"
#include "cabfx/fx/BoosterCircuit.h"
#include "cabfx/fx/BtRoomAndHallReverb.h"
#include "cabfx/fx/ChorusHolder.h"
#include "cabfx/fx/NoiseGate.h"
#include "cabfx/fx/TubeScreamerImpl.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** The product's effect chain around the rack: in front of it the noise gate, the overdrive
    (96000 Hz inside, with its own resampler) and the booster; behind it the chorus and the room
    or hall reverb, which run at 44100 Hz behind the post-effects resampler.

    Construction builds everything the product needs in this order: gate (on, sensitivity 0.5),
    overdrive, booster, post-effects resampler, chorus (off), reverb (off, hall active). The
    product processor owns one, calls prepare() from its own preparation, processPedals() before
    the rack and processPostEffects() after it; the cabinet bank is the processor's.

    Threading: construction and prepare() on the message/preparing thread while audio is
    stopped (they allocate); setters and handleParameter() from any thread (atomic hand-overs,
    never blocking the audio thread); processPedals()/processPostEffects() on the audio thread:
    no allocation, no lock, no I/O. */
class BrimtorEffectChain
{
public:
    static constexpr double postEffectsRateHz = 44100.0;

    BrimtorEffectChain();
    ~BrimtorEffectChain();

    /** Clears the gate, prepares the overdrive, the booster and the post-effects resampler for
        blocks of up to maxBlockSize samples at sampleRateHz, and resets the chorus and the
        reverb to their state as built (values set since kept). Allocates. */
    void prepare (double sampleRateHz, int maxBlockSize);
    void prepare (int, double) = delete; // rate first: a swapped call does not compile

    /** Gate (when on), overdrive (checks its own switch) and booster (when on), in place on
        channel 0 and, when present, channel 1. [audio thread] */
    void processPedals (float* const* channels, int numChannels, int count) noexcept;

    /** Chorus then reverb, in place: directly when the host rate rounds to 44100 Hz, else
        through the post-effects resampler. A one-channel block is processed as its own mono
        pair and only channel 0 is written. [audio thread] */
    void processPostEffects (float* const* channels, int numChannels, int count) noexcept;

    /** The post-effects stage itself at 44100 Hz: chorus (or a copy) from input to output, then
        the active reverb in place on the output. A chorus or reverb that was off in the block
        before is reset first, so it never replays what it held from the last time it was on.
        [audio thread] */
    void postEffects (const float* const* input, float* const* output, int count) noexcept;

    /** The chorus and the reverb start clean in the next post-effects block (as after being
        switched on), whatever they still hold. [audio thread] */
    void clearTails() noexcept { chorusWasOn = reverbWasOn = false; }

    /** Converts and forwards a pedal or effect parameter ("ngate_on", "ngate_sens", "odrv_*",
        "boost_*", "chorus_*", "reverb_*") given as its real value (knobs 0..10). Returns false
        for any other id. [any thread] */
    bool handleParameter (juce::StringRef parameterId, float value) noexcept;

    /** Host samples of delay added by the post-effects resampling (0 at 44100 Hz). */
    int getPostEffectsLatencySamples() const noexcept;

    /** Each stage that is on runs guarded: a non-finite or absurd sample at its input is
        replaced by 0, and when its output still holds one the stage's state is cleared and the
        block silenced (see cmn::signalguard::runGuarded). These count the events per stage;
        postInput counts bad samples cleared in front of the post-effects resampler. */
    struct StageFaults
    {
        cmn::signalguard::FaultCounter gate, overdrive, booster, chorus, reverb, postInput;
    };
    const StageFaults& getFaults() const noexcept { return faults; }

    NoiseGate& getGate() noexcept { return gate; }
    korv_effects::TubeScreamerImpl<float, 2>& getOverdrive() noexcept { return overdrive; }
    BoosterCircuit& getBooster() noexcept { return booster; }
    ChorusHolder* getChorus() noexcept { return chorus.get(); }
    BtRoomAndHallReverb* getReverb() noexcept { return reverb.get(); }

private:
    bool postEffectsRunDirectly() const noexcept;

    // Declared in building order; destroyed in reverse (reverb first, overdrive last).
    NoiseGate gate;
    korv_effects::TubeScreamerImpl<float, 2> overdrive;
    BoosterCircuit booster;
    LanczosResampler postResampler { postEffectsRateHz, 2 };
    std::unique_ptr<ChorusHolder> chorus;
    std::unique_ptr<BtRoomAndHallReverb> reverb;

    // Whether the chorus and the reverb ran in the last post-effects block. [audio thread]
    bool chorusWasOn = false, reverbWasOn = false;

    double hostRate = 44100.0;
    int preparedBlockSize = 0;
    std::vector<float> monoPartner; // the second channel of a one-channel block
    StageFaults faults;

    JUCE_DECLARE_NON_COPYABLE (BrimtorEffectChain)
};
