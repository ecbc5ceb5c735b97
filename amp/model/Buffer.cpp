#include "amp/model/Buffer.h"

#include <algorithm>
#include <cstring>

namespace nmdl
{

namespace
{
// The history holds this many receptive fields (and block lengths) so rewinds stay rare.
constexpr int64_t historyRoomFactor = 32;
} // namespace

Buffer::Buffer (int32_t receptiveFieldSamples)
    : receptiveField (std::max (receptiveFieldSamples, 0)),
      writeOffset (receptiveField),
      history ((size_t) (historyRoomFactor * receptiveField), 0.0f)
{
}

void Buffer::pushInput (const float* input, int32_t frames)
{
    if (frames <= 0)
        return;

    const int64_t minimumSize = (int64_t) receptiveField + historyRoomFactor * frames;
    if ((int64_t) history.size() < minimumSize)
    {
        int64_t newSize = 2;
        while (newSize < minimumSize)
            newSize *= 2;

        // Keep what was recorded up to writeOffset (the new history is larger, so the indices
        // stay valid); only the room after it starts as zeros.
        std::vector<float> grown ((size_t) newSize, 0.0f);
        std::copy (history.begin(), history.begin() + writeOffset, grown.begin());
        history.swap (grown);
        historyGrew();
    }

    if (writeOffset + frames > (int64_t) history.size())
        rewindHistory();

    std::memcpy (history.data() + writeOffset, input, sizeof (float) * (size_t) frames);
}

void Buffer::rewindHistory()
{
    if (receptiveField > 0)
        std::memmove (history.data(), history.data() + (writeOffset - receptiveField), sizeof (float) * (size_t) receptiveField);
    writeOffset = receptiveField;
}

} // namespace nmdl
