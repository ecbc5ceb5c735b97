/*
 * Fills the output with zeros whatever the input; nonpositive frames write nothing.
 */
#include "amp/model/NoSoundModel.h"

#include <algorithm>

namespace nmdl
{

void NoSoundModel::process (const float*, float* output, int32_t frames) noexcept
{
    if (frames > 0)
        std::fill (output, output + frames, 0.0f);
}

} // namespace nmdl
