#pragma once

#include "app/version/VersionNumbers.h"

#include <juce_core/juce_core.h>

namespace cmn
{
/** How a version check ended. */
enum class VersionCheckOutcome
{
    notChecked,      // no check has been evaluated yet
    updateAvailable, // the document names a newer version with a usable download address
    upToDate,        // a valid document without a member for this platform, or a version not newer
    couldNotCheck    // no answer, a status other than 200, a body that is no JSON object or too
                     // large, or a platform member without a usable "version" or "url"
};

/** What one version document says, judged against the running version. */
struct VersionCheckEvaluation
{
    VersionCheckOutcome outcome = VersionCheckOutcome::couldNotCheck;
    /** True when the platform member held a "version" of exactly three "."-separated parts. */
    bool latestVersionRead = false;
    VersionNumbers latestVersion;
    /** Filled for updateAvailable only. */
    juce::String downloadUrl, releaseNotes;
    juce::int64 downloadSize = 0;
};

/** The largest version document body read; a larger one is a failed check. */
inline constexpr int maxVersionDocumentBytes = 1024 * 1024;

/** The member name of the running platform: "OSX", "Windows", "Linux", else the system's name. */
juce::String currentVersionPlatformKey();

/** Parses a document body: the JSON value when the text is a JSON object or array, else void.
    Text nested deeper than 64 levels is refused unread (void), so a hostile body cannot exhaust
    the stack of the recursive parser. */
juce::var parseVersionDocument (const juce::String& text);

/** Judges a version document (a pure function): document as parsed by parseVersionDocument,
    statusCode of the request (-1 without an answer), the platform key and the running version. */
VersionCheckEvaluation evaluateVersionDocument (const juce::var& document, int statusCode,
                                                const juce::String& platformKey,
                                                const VersionNumbers& currentVersion);
} // namespace cmn
