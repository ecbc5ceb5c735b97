#pragma once

#include "render/RenderManager.h"
#include "tests/common/TestSupport.h"

namespace rendertest
{
/** Runs the message loop until the manager has drawn no frame for thirty pacing ticks in a row
    (or timeoutMs passes); true once it is quiet. */
inline bool waitUntilNoFrames (cmn::RenderManager& manager, int timeoutMs)
{
    auto frames = manager.getFrameCount();
    auto since = manager.getPacingTicks();
    return testutil::runMessageLoopUntil ([&] {
        if (manager.getFrameCount() != frames)
        {
            frames = manager.getFrameCount();
            since = manager.getPacingTicks();
        }
        return manager.getPacingTicks() - since >= 30;
    }, timeoutMs);
}
} // namespace rendertest
