#pragma once

#include "cabfx/fx/KorvReverbHall.h"
#include "cabfx/fx/KorvReverbRoom.h"

#include <memory>

namespace korv_effects
{
/** Holds the room and the hall reverb and picks the active one.

    Parameter 0 chooses (above 0 the room, else the hall); parameters 1 to 6 go to both reverbs
    as their parameters 0 to 5. Like every effect it does not synchronise: one thread at a time
    calls setParameter and process (BtRoomAndHallReverb hands values over to the audio thread). */
class KorvRoomAndHallReverb : public KorvEffectDsp
{
public:
    enum class Active
    {
        none,
        room,
        hall
    };

    KorvRoomAndHallReverb (int numInputs, int numOutputs, float sampleRateHz);
    ~KorvRoomAndHallReverb() override;

    /** Installs the two reverbs (either may be null) and makes the room active. */
    void setReverbs (std::unique_ptr<KorvReverbRoom> newRoom, std::unique_ptr<KorvReverbHall> newHall);

    /** Only when both reverbs exist; out-of-table indexes and non-finite values are ignored. */
    void setParameter (int index, float value) noexcept override;

    /** Runs the active reverb, or copies the inputs to the outputs when there is none. */
    void process (const float* const* inputs, float* const* outputs, int count) noexcept override;

    /** Stores the rate and forwards it to both reverbs. */
    void setSampleRate (float sampleRateHz) override;

    KorvReverbRoom* getRoom() const noexcept { return room.get(); }
    KorvReverbHall* getHall() const noexcept { return hall.get(); }
    KorvReverbBase* getActiveReverb() const noexcept { return active; }
    Active getActive() const noexcept;

protected:
    /** Makes the room (true) or the hall the active reverb; nothing when it is absent. */
    void selectRoom (bool room) noexcept;

private:
    std::unique_ptr<KorvReverbRoom> room;
    std::unique_ptr<KorvReverbHall> hall;
    KorvReverbBase* active = nullptr;
};
} // namespace korv_effects
