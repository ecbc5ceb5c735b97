#pragma once

namespace cmn
{
/** The global setting "native_window" as a boolean, false when absent: true gives the main
    window the system's title bar and frame. Loads the global settings file when it is not
    loaded yet. [message thread] */
bool isNativeWindowEnabled();
} // namespace cmn
