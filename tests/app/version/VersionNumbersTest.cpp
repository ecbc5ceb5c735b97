/*
 * Pins two ways of reading a version text and the comparison of the results. PluginVersion is
 * lenient and yields numbers for whatever it is given, while parseVersionNumbers() reports failure
 * unless there are exactly three parts. The two differ on the same text: "1..1" is 1.1.0 to the
 * first and 1.0.1 to the second.
 */
#include "app/version/VersionNumbers.h"

#include <gtest/gtest.h>

TEST (VersionNumbers, PluginVersionSplitsAtCommasAndDotsAndTrims)
{
    // Missing parts become 0, a fourth is ignored, and a number too large for an int stops at
    // 2147483647.
    const struct { const char* text; int major, minor, patch; } cases[] = {
        { "1.0.1", 1, 0, 1 },
        { "2.0", 2, 0, 0 },
        { "1.0.0.1", 1, 0, 0 },
        { "1.0.1-beta", 1, 0, 1 },
        { "1..1", 1, 1, 0 },       // empty parts are dropped
        { " 1 , 2 ", 1, 2, 0 },
        { "", 0, 0, 0 },
        { "-3.+4.x5", -3, 4, 0 },  // a sign is read; no leading digit gives 0
        { "99999999999.1.1", 2147483647, 1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const cmn::PluginVersion version (c.text);
        EXPECT_EQ (version.versionText, juce::String (c.text));
        EXPECT_EQ (version.getNumbers(), (cmn::VersionNumbers { c.major, c.minor, c.patch }));
    }
}

TEST (VersionNumbers, ParseTakesExactlyThreeDotSeparatedParts)
{
    const struct { const char* text; bool parsed; int major, minor, patch; } cases[] = {
        { "1.0.1", true, 1, 0, 1 },
        { "2.0", false, 0, 0, 0 },
        { "1.0.0.1", false, 0, 0, 0 },
        { "1.0.1-beta", true, 1, 0, 1 },
        { "1..1", true, 1, 0, 1 },  // empty parts count here
        { " 1 , 2 ", false, 0, 0, 0 },
        { "", false, 0, 0, 0 },
        { "..", true, 0, 0, 0 },
        { " 3. 4 .5x", true, 3, 4, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Starts at values that no row yields, to show that a failed parse leaves the output
        // untouched.
        cmn::VersionNumbers numbers { 7, 7, 7 };
        EXPECT_EQ (cmn::parseVersionNumbers (c.text, numbers), c.parsed);
        const cmn::VersionNumbers expected = c.parsed ? cmn::VersionNumbers { c.major, c.minor, c.patch }
                                                      : cmn::VersionNumbers { 7, 7, 7 };
        EXPECT_EQ (numbers, expected);
    }
}

TEST (VersionNumbers, NewerComparesMajorThenMinorThenPatch)
{
    const cmn::VersionNumbers current { 1, 0, 0 };
    EXPECT_TRUE ((cmn::VersionNumbers { 1, 0, 1 }).isNewerThan (current));
    // The first differing part decides: major 2 wins despite the negative rest, and in the last
    // case minor -1 loses before patch 9 is looked at.
    EXPECT_TRUE ((cmn::VersionNumbers { 2, -5, -5 }).isNewerThan (current));
    EXPECT_FALSE ((cmn::VersionNumbers { 1, 0, 0 }).isNewerThan (current));
    EXPECT_FALSE ((cmn::VersionNumbers { 0, 9, 9 }).isNewerThan (current));
    EXPECT_FALSE ((cmn::VersionNumbers { 1, -1, 9 }).isNewerThan (current));
}
