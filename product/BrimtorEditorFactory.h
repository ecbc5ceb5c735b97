#pragma once

class BrimtorProcessor;

namespace cmn
{
class RackEditor;

/** The product's editor for the processor, sized (the stored size, else the default) and
    initialised: the editor factory the product processor calls. [message thread] */
RackEditor* createBrimtorEditor (BrimtorProcessor& processor);
} // namespace cmn
