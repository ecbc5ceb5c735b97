#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

namespace cmn
{
/** An absolute web address split into the parts the program checks. */
struct WebAddress
{
    juce::String scheme; // "http" or "https", lower case
    juce::String host;   // as written (user information and port removed)
    int port = -1;       // -1 when the address names none
};

/** Reads an absolute http or https address with a host: "http://h/", "https://h:8080/x?y".
    Anything else (another scheme, no host, a bad port, spaces or control characters) gives
    nothing. The host is the part after the last "@" of the authority, so "http://a@b/" is b. */
std::optional<WebAddress> parseWebAddress (const juce::String& address);

/** True when parseWebAddress accepts the address. */
bool isAcceptableWebAddress (const juce::String& address);

/** base and tail with exactly one "/" between them: "http://h/v" + "x.json" and
    "http://h/v/" + "/x.json" both give "http://h/v/x.json". An empty base gives the tail. */
juce::String joinWebAddress (const juce::String& base, const juce::String& tail);

/** Name of the environment variable that keeps the process off the network: when it is set (to
    anything but "" or "0"), createWebStream refuses every host but 127.0.0.1, and no request
    follows a redirect. The test main and the end-to-end tests set it. */
inline constexpr const char* loopbackOnlyVariable = "BRIMTOR_LOOPBACK_ONLY";

/** True when loopbackOnlyVariable is set. */
bool isLoopbackOnly();

/** The one place that makes web streams. Returns an unconnected stream for address with the
    given connection time-out and redirect limit (none under loopbackOnlyVariable), or null when
    the address is refused: not an acceptable web address, or, under loopbackOnlyVariable, a
    host other than the literal 127.0.0.1 (refused before any name lookup, with one line on
    standard error). The caller connects it (connect may block; cancel() from another thread
    ends it). Any thread. */
std::unique_ptr<juce::WebInputStream> createWebStream (const juce::String& address, int connectionTimeoutMs,
                                                       int maxRedirects);

/** Connects a stream made by createWebStream: true only when an HTTP answer arrived (the
    framework's connect also reports true for a refused or failed connection whose error it
    records). Blocks until then, the time-out, or cancel() from another thread. */
bool connectWebStream (juce::WebInputStream& stream);

/** Opens a web page in the user's browser. The default opener accepts only acceptable web
    addresses and starts xdg-open with the address as its own argument (no shell, detached,
    startDetachedProgram); under
    loopbackOnlyVariable it refuses with one line on standard error, so tests never start a
    browser. Returns false when the address was refused or nothing could be started.
    [message thread] */
bool openWebLink (const juce::String& address);

/** Replaces the opener used by openWebLink (tests, and anything that shows links); an empty
    function restores the default. Returns the previous opener (empty when it was the default). */
using WebLinkOpener = std::function<bool (const juce::String& address)>;
WebLinkOpener setWebLinkOpener (WebLinkOpener opener);

/** Installs an opener for its lifetime, then puts the previous one back. */
class ScopedWebLinkOpener
{
public:
    explicit ScopedWebLinkOpener (WebLinkOpener opener) : previous (setWebLinkOpener (std::move (opener))) {}
    ~ScopedWebLinkOpener() { setWebLinkOpener (std::move (previous)); }

private:
    WebLinkOpener previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedWebLinkOpener)
};
} // namespace cmn
