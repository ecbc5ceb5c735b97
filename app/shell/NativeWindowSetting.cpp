/*
 * Looks the flag up in the shared settings on each call, keeping no copy.
 */
#include "app/shell/NativeWindowSetting.h"

#include "app/services/SettingsFile.h"

namespace cmn
{
bool isNativeWindowEnabled()
{
    auto settings = SettingsFile::getInstance();

    // Must come before the lookup, which would otherwise read an unloaded tree.
    if (! settings->isLoaded())
        settings->load();

    return static_cast<bool> (settings->tree.getProperty ("native_window", false));
}
} // namespace cmn
