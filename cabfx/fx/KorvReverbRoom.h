#pragma once

#include "cabfx/fx/KorvReverbBase.h"

namespace korv_effects
{
/** The room voicing: shorter delays, decay 0.125..0.5. */
class KorvReverbRoom final : public KorvReverbBase
{
public:
    static const ReverbVoicing voicing;

    KorvReverbRoom (int numInputs, int numOutputs, float sampleRateHz);

    /** Built as the product builds it (44100 Hz image, its blob and table, delay memory at byte
        400, its delay lengths); null (after a message on standard error) when the embedded blobs
        cannot be read. Allocates. [message thread] */
    static std::unique_ptr<KorvReverbRoom> create();
};
} // namespace korv_effects
