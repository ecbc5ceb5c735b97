#pragma once

class BrimtorProcessor;

namespace cmn
{
class RackEditor;

/** The product's editor for the processor, sized (the stored size, else the default) and
    initialised: the editor factory the product processor calls. [message thread] */
RackEditor* createBrimtorEditor (BrimtorProcessor& processor);

/** Embedded picture ids of the four view pages: Full rack, Amp, Cab, Stomps. */
constexpr int fullRackPageImageId = 52, ampPageImageId = 47, cabPageImageId = 50, stompsPageImageId = 51;
} // namespace cmn
