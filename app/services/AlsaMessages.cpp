#include "app/services/AlsaMessages.h"

#include <alsa/asoundlib.h>

namespace cmn
{
namespace
{
void ignoreAlsaMessage (const char*, int, const char*, int, const char*, ...) {}
} // namespace

void quietenAlsaLibraryMessages()
{
    snd_lib_error_set_handler (ignoreAlsaMessage);
}
} // namespace cmn
