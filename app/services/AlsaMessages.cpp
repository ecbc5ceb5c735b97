/*
 * Swaps the message callbacks of the ALSA and JACK libraries for empty functions, reaching ALSA
 * through its linked API and JACK through symbols looked up at run time.
 */
#include "app/services/AlsaMessages.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <mutex>

namespace cmn
{
namespace
{
void ignoreAlsaMessage (const char*, int, const char*, int, const char*, ...) {}
void ignoreJackMessage (const char*) {}

using JackMessageSetter = void (*) (void (*) (const char*));
} // namespace

void quietenAlsaLibraryMessages()
{
    snd_lib_error_set_handler (ignoreAlsaMessage);
}

void quietenJackLibraryMessages()
{
    static std::once_flag once;
    std::call_once (once, [] {
        // The names the framework loads; the handle is never closed, so the handlers stay.
        void* jack = ::dlopen ("libjack.so.0", RTLD_LAZY);
        if (jack == nullptr)
            jack = ::dlopen ("libjack.so", RTLD_LAZY);
        // The once flag is spent even when no library is found, so later calls do not search
        // again.
        if (jack == nullptr)
            return;

        // A setter the library does not export is skipped.
        for (auto* name : { "jack_set_error_function", "jack_set_info_function" })
            if (auto setter = reinterpret_cast<JackMessageSetter> (::dlsym (jack, name)))
                setter (ignoreJackMessage);
    });
}
} // namespace cmn
