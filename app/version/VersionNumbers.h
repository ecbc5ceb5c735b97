#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/** A version as three signed numbers. */
struct VersionNumbers
{
    int major = 0;
    int minor = 0;
    int patch = 0;

    bool operator== (const VersionNumbers& other) const noexcept
    {
        return major == other.major && minor == other.minor && patch == other.patch;
    }
    bool operator!= (const VersionNumbers& other) const noexcept { return ! operator== (other); }

    /** Compares major, then minor, then patch. */
    bool isNewerThan (const VersionNumbers& other) const noexcept
    {
        if (major != other.major)
            return major > other.major;
        if (minor != other.minor)
            return minor > other.minor;
        return patch > other.patch;
    }
};

/** Decimal value of a version part: leading white space and a sign are skipped, conversion stops
    at the first character that is not a digit, a part without leading digits gives 0, and a value
    beyond the 32-bit range is held at its end. */
int versionPartValue (const juce::String& part);

/** True when a version part starts with a decimal digit (after leading white space and a sign):
    one that versionPartValue reads as a number rather than as 0 for want of digits. */
bool versionPartHasNumber (const juce::String& part);

/** Splits text at every "." (no trimming; empty parts count). With exactly three parts, stores
    their values (versionPartValue) in numbers and returns true; otherwise leaves numbers as they
    were and returns false. "1.0.1-beta" gives 1, 0, 1; "1..1" gives 1, 0, 1; "2.0" and "1.0.0.1"
    are refused. */
bool parseVersionNumbers (const juce::String& text, VersionNumbers& numbers);

/** A version record built from a version text: split at every "," and ".", each part trimmed,
    empty parts dropped; the first three parts give major, minor and patch (0 when missing).
    The application's current version is its adapter's version text read this way. */
class PluginVersion
{
public:
    explicit PluginVersion (const juce::String& text);
    virtual ~PluginVersion() = default;

    VersionNumbers getNumbers() const noexcept { return { major, minor, patch }; }

    juce::String versionText;
    int major = 0;
    int minor = 0;
    int patch = 0;
};
} // namespace cmn
