#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace cmn
{
/** What a JACK server said when it was asked for its ports. */
struct JackServerAnswer
{
    enum class Kind
    {
        listed,   // a server answered: the lists below are its clients
        noServer, // nothing listens under the server's name (the JACK library said so at once)
        noAnswer  // no whole answer within the time limit (a stopped or stuck server), or the
                  // asking process could not be started
    };

    Kind kind = Kind::noAnswer;
    /** Clients with output ports (what the framework lists as input devices) and clients with
        input ports (output devices), each once, in the server's order; the application's own
        client is left out, as the framework leaves it out. */
    juce::StringArray inputs, outputs;

    bool operator== (const JackServerAnswer& other) const
    {
        return kind == other.kind && inputs == other.inputs && outputs == other.outputs;
    }
    bool operator!= (const JackServerAnswer& other) const { return ! operator== (other); }
};

/** Asks the JACK server (the one the JACK library would connect to: JACK_DEFAULT_SERVER or
    "default") for its clients, the way the framework's JACK scan does (a client that never
    starts a server), but in a short-lived process of its own: this executable started afresh
    (posix_spawn, nothing forked), recognised before main() by an argument only this file passes.
    A server that accepts the connection and never answers (stopped with SIGSTOP, or hung) holds
    only that process, which is killed when timeLimitMs has passed since it began to ask (its own
    start may take up to 10 s more on a loaded machine), or as soon as cancelled()
    returns true (asked every few milliseconds). Nothing of the JACK library runs in this
    process, so no thread of it can be left waiting on a server, and the process never ends up
    behind a lock the library holds.

    The asking process dies with the thread that started it (it cannot outlive this process when
    that ends abruptly). What it reports is bounded (names, their number and length) and checked
    as text; anything else counts as no answer.

    Blocks the calling thread for at most about timeLimitMs (plus the asking process's start).
    [any thread but the audio thread] */
[[nodiscard]] JackServerAnswer askJackServer (int timeLimitMs, const std::function<bool()>& cancelled = {});

/** The application's own JACK client name (the framework's devices register under it). */
inline constexpr const char* ownJackClientName = "Velunor-Brimtor";
} // namespace cmn
