#include "app/version/VersionCheckEvaluation.h"

#include "app/services/WebAccess.h"

namespace cmn
{
namespace
{
constexpr int maxDocumentNesting = 64;

bool isNestedWithin (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return true;
}
} // namespace

juce::String currentVersionPlatformKey()
{
    const auto os = juce::SystemStats::getOperatingSystemType();

    if ((os & juce::SystemStats::MacOSX) != 0)
        return "OSX";
    if ((os & juce::SystemStats::Windows) != 0)
        return "Windows";
    if ((os & juce::SystemStats::Linux) != 0)
        return "Linux";
    return juce::SystemStats::getOperatingSystemName();
}

juce::var parseVersionDocument (const juce::String& text)
{
    if (! isNestedWithin (text, maxDocumentNesting))
        return {};

    juce::var parsed;
    if (juce::JSON::parse (text, parsed).failed())
        return {};

    if (parsed.isObject() || parsed.isArray())
        return parsed;

    return {};
}

VersionCheckEvaluation evaluateVersionDocument (const juce::var& document, int statusCode,
                                                const juce::String& platformKey,
                                                const VersionNumbers& currentVersion)
{
    VersionCheckEvaluation result;

    // (The framework counts an array as an object too.)
    if (statusCode != 200 || ! document.isObject() || document.isArray())
        return result; // could not check

    const auto member = document.getProperty (juce::Identifier (platformKey.isNotEmpty() ? platformKey : "?"), {});

    // A document without a member for this platform (or a null one) says there is nothing for us.
    if (member.isVoid())
    {
        result.outcome = VersionCheckOutcome::upToDate;
        return result;
    }

    const auto versionText = member.getProperty ("version", {}).toString();
    const auto notes = member.getProperty ("notes", {}).toString();
    const auto url = member.getProperty ("url", {}).toString();
    const auto size = member.getProperty ("size", {}).toString().getLargeIntValue();

    if (versionText.isEmpty() || url.isEmpty())
        return result; // could not check: no usable version or address

    VersionNumbers latest;
    if (! parseVersionNumbers (versionText, latest))
        return result;

    // "a.b.c" (or "1..1") has three parts but no number in some: it names no version at all,
    // and reading it as 0 would report "up to date" from a document that says nothing.
    juce::StringArray parts;
    parts.addTokens (versionText, ".", {});
    for (const auto& part : parts)
        if (! versionPartHasNumber (part))
            return result;

    result.latestVersionRead = true;
    result.latestVersion = latest;

    // The address is opened in the browser: only an absolute http(s) address with a host.
    if (! isAcceptableWebAddress (url))
        return result;

    if (! latest.isNewerThan (currentVersion))
    {
        result.outcome = VersionCheckOutcome::upToDate;
        return result;
    }

    result.outcome = VersionCheckOutcome::updateAvailable;
    result.downloadUrl = url;
    result.releaseNotes = notes;
    result.downloadSize = size;
    return result;
}
} // namespace cmn
