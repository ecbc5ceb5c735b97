#pragma once

namespace cmn
{
/** Stops the ALSA library from printing its own diagnostics on standard error (for instance
    "cannot open /dev/snd/seq" on a machine without a sound card). The application reports what
    matters to the user itself: that no audio device could be opened. The benchmarks and the
    render tool call it too. */
void quietenAlsaLibraryMessages();
} // namespace cmn
