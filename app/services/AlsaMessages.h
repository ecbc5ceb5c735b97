#pragma once

namespace cmn
{
/** Stops the ALSA library from printing its own diagnostics on standard error (for instance
    "cannot open /dev/snd/seq" on a machine without a sound card). The application reports what
    matters to the user itself: that no audio device could be opened. The benchmarks and the
    render tool call it too. */
void quietenAlsaLibraryMessages();

/** The same for the JACK library, which prints several lines ("Cannot connect to server
    socket ...") every time the device list is scanned while no JACK server runs. Loads the
    library (when it is installed) and keeps it loaded, so the framework's own loading of it
    finds the quiet handlers in place. Call it before a device manager scans its devices; once is
    enough, further calls do nothing. */
void quietenJackLibraryMessages();
} // namespace cmn
