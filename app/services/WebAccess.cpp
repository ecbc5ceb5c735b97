/*
 * Decides which web addresses the program may use, then makes streams for them or opens them in a
 * browser. parseWebAddress is the common gate: createWebStream and the default opener both refuse
 * what it does not accept, then apply the loopback-only switch read from the environment. A stream
 * is created unconnected and goes through connectWebStream afterwards. The link opener is the one
 * piece of shared mutable state, guarded by a mutex and replaceable at run time.
 */
#include "app/services/WebAccess.h"

#include "app/services/DetachedProgram.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace cmn
{
namespace
{
bool hasSpaceOrControlCharacter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Covers tab, line feed and the other control codes up to the space, plus DEL. Characters
        // beyond ASCII pass.
        if (c <= 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

bool isValidHostText (const juce::String& host)
{
    if (host.isEmpty())
        return false;

    // A bracketed IPv6 literal, or a name / IPv4 literal without characters that would end or
    // change the authority.
    if (host.startsWithChar ('['))
        return host.endsWithChar (']') && host.length() > 2
               && host.substring (1, host.length() - 1).containsOnly ("0123456789abcdefABCDEF:.");

    return ! host.containsAnyOf ("/\\?#[]@");
}

// Guards currentOpener, where an empty function stands for defaultOpener.
std::mutex openerMutex;
WebLinkOpener currentOpener;

void reportRefusal (const juce::String& line)
{
    std::fprintf (stderr, "%s\n", line.toRawUTF8());
    std::fflush (stderr);
}

bool defaultOpener (const juce::String& address)
{
    if (! isAcceptableWebAddress (address))
    {
        reportRefusal ("Not opening \"" + address + "\": not an http or https address");
        return false;
    }

    if (isLoopbackOnly())
    {
        reportRefusal ("Not opening " + address + " in a browser: " + juce::String (loopbackOnlyVariable) + " is set");
        return false;
    }

    // An accepted address begins with http, so xdg-open cannot mistake it for an option.
    return startDetachedProgram ({ "xdg-open", address });
}
} // namespace

std::optional<WebAddress> parseWebAddress (const juce::String& address)
{
    if (address.isEmpty() || hasSpaceOrControlCharacter (address))
        return std::nullopt;

    const auto schemeEnd = address.indexOf ("://");
    // Zero would be an empty scheme, as in "://h", and a negative index means there is no "://" at
    // all.
    if (schemeEnd <= 0)
        return std::nullopt;

    WebAddress result;
    result.scheme = address.substring (0, schemeEnd).toLowerCase();
    if (result.scheme != "http" && result.scheme != "https")
        return std::nullopt;

    const auto rest = address.substring (schemeEnd + 3);
    auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

    auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);
    if (! authority.containsChar ('@'))
        hostAndPort = authority;

    // The port follows the last ":" that is not inside an IPv6 literal.
    const auto closingBracket = hostAndPort.lastIndexOfChar (']');
    const auto colon = hostAndPort.lastIndexOfChar (':');
    // In "[::1]:8080" the last colon follows the bracket and starts a port; in "[::1]" it lies
    // inside, so the whole text is the host. With neither character both indexes are -1 and the
    // host is again everything.
    if (colon > closingBracket)
    {
        const auto portText = hostAndPort.substring (colon + 1);
        result.host = hostAndPort.substring (0, colon);

        if (portText.isNotEmpty())
        {
            // The limit of five digits comes before the conversion, so the number cannot overflow
            // an int; 99999 gets this far and fails the range check.
            if (! portText.containsOnly ("0123456789") || portText.length() > 5)
                return std::nullopt;
            result.port = portText.getIntValue();
            if (result.port < 1 || result.port > 65535)
                return std::nullopt;
        }
    }
    else
    {
        result.host = hostAndPort;
    }

    if (! isValidHostText (result.host))
        return std::nullopt;

    return result;
}

bool isAcceptableWebAddress (const juce::String& address)
{
    return parseWebAddress (address).has_value();
}

juce::String joinWebAddress (const juce::String& base, const juce::String& tail)
{
    if (base.isEmpty())
        return tail;

    auto left = base;
    while (left.endsWithChar ('/'))
        left = left.dropLastCharacters (1);

    auto right = tail;
    while (right.startsWithChar ('/'))
        right = right.substring (1);

    // A base that was nothing but slashes keeps one.
    return left + "/" + right;
}

bool isLoopbackOnly()
{
    const char* value = std::getenv (loopbackOnlyVariable);
    return value != nullptr && value[0] != '\0' && juce::String (value) != "0";
}

std::unique_ptr<juce::WebInputStream> createWebStream (const juce::String& address, int connectionTimeoutMs,
                                                       int maxRedirects)
{
    const auto parsed = parseWebAddress (address);
    if (! parsed)
    {
        reportRefusal ("Web request refused: \"" + address + "\" is not an http or https address");
        return nullptr;
    }

    if (isLoopbackOnly())
    {
        // Compares the text itself, so "localhost" is refused too, without a name lookup.
        if (parsed->host != "127.0.0.1")
        {
            reportRefusal ("Web request refused: " + address + " (only 127.0.0.1 while "
                           + juce::String (loopbackOnlyVariable) + " is set)");
            return nullptr;
        }
        // A redirect could lead to another host after the check above, so none is followed.
        maxRedirects = 0;
    }

    auto stream = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
    stream->withConnectionTimeout (connectionTimeoutMs);
    stream->withNumRedirectsToFollow (juce::jmax (0, maxRedirects));
    return stream;
}

bool connectWebStream (juce::WebInputStream& stream)
{
    // The order matters: the error flag and status code say something only once connect has been
    // tried.
    return stream.connect (nullptr) && ! stream.isError() && stream.getStatusCode() > 0;
}

bool openWebLink (const juce::String& address)
{
    WebLinkOpener opener;
    {
        // Copies the opener under the lock and calls it outside, so an opener may itself call
        // setWebLinkOpener without deadlock. An installed opener receives the address unchecked,
        // since the checks sit in defaultOpener.
        std::lock_guard<std::mutex> guard (openerMutex);
        opener = currentOpener;
    }
    return opener ? opener (address) : defaultOpener (address);
}

WebLinkOpener setWebLinkOpener (WebLinkOpener opener)
{
    std::lock_guard<std::mutex> guard (openerMutex);
    // Swapping in one step under the lock lets a caller restore exactly what it replaced.
    return std::exchange (currentOpener, std::move (opener));
}
} // namespace cmn
