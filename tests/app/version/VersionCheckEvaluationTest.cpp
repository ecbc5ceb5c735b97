/*
 * Feeds parsed documents and HTTP statuses straight into the evaluation, with no network or
 * message loop. parseVersionDocument() turns text into a value, and evaluateVersionDocument()
 * picks the member named by the platform key, compares its version with the current one and
 * returns an outcome. A missing or null member means up to date, whereas a malformed member,
 * version or address means the check could not be made. The last test covers bodies that the
 * parser itself turns away.
 */
#include "app/version/VersionCheckEvaluation.h"

#include <gtest/gtest.h>

namespace
{
using Outcome = cmn::VersionCheckOutcome;

// The argument is pasted in as raw JSON, so a caller can pass an object, null or a quoted string.
// The OSX member is newer than every Linux version used, which exposes a mix-up of platforms.
juce::var documentFor (const juce::String& platformMember)
{
    return cmn::parseVersionDocument ("{ \"OSX\": { \"version\": \"9.9.9\", \"url\": \"https://h/mac\" }, \"Linux\": "
                                      + platformMember + " }");
}
} // namespace

TEST (VersionCheckEvaluation, OutcomeOfEachDocument)
{
    const cmn::VersionNumbers current { 1, 0, 0 };
    // The evaluation is stricter than parseVersionNumbers(): "1..1" passes there as 1.0.1 but is
    // refused here, as is "1.x.0", because each part needs a number. Signs, spaces and trailing
    // text are still accepted, so " 1. +0. 1" and "1.0.1-beta" both read as 1.0.1 and beat 1.0.0.
    // The 404 row has an otherwise good document, so only its status can cause the refusal.
    const struct { const char* name; int status; juce::var document; Outcome outcome; } cases[] = {
        { "newer", 200, documentFor (R"({ "version": "1.0.1", "url": "https://h/x", "notes": "n", "size": "123" })"), Outcome::updateAvailable },
        { "beta suffix", 200, documentFor (R"({ "version": "1.0.1-beta", "url": "https://h/x" })"), Outcome::updateAvailable },
        { "equal", 200, documentFor (R"({ "version": "1.0.0", "url": "https://h/x" })"), Outcome::upToDate },
        { "older", 200, documentFor (R"({ "version": "0.9.9", "url": "https://h/x" })"), Outcome::upToDate },
        { "no member", 200, cmn::parseVersionDocument (R"({ "OSX": { "version": "9.9.9", "url": "https://h/" } })"), Outcome::upToDate },
        { "null member", 200, documentFor ("null"), Outcome::upToDate },
        { "member not an object", 200, documentFor ("\"1.0.1\""), Outcome::couldNotCheck },
        { "two parts", 200, documentFor (R"({ "version": "2.0", "url": "https://h/x" })"), Outcome::couldNotCheck },
        { "letters for numbers", 200, documentFor (R"({ "version": "a.b.c", "url": "https://h/x" })"), Outcome::couldNotCheck },
        { "a part without a number", 200, documentFor (R"({ "version": "1.x.0", "url": "https://h/x" })"), Outcome::couldNotCheck },
        { "an empty part", 200, documentFor (R"({ "version": "1..1", "url": "https://h/x" })"), Outcome::couldNotCheck },
        { "signed and spaced", 200, documentFor (R"({ "version": " 1. +0. 1", "url": "https://h/x" })"), Outcome::updateAvailable },
        { "four parts", 200, documentFor (R"({ "version": "1.0.0.1", "url": "https://h/x" })"), Outcome::couldNotCheck },
        { "number version", 200, documentFor (R"({ "version": 1.1, "url": "https://h/x" })"), Outcome::couldNotCheck },
        { "empty version", 200, documentFor (R"({ "version": "", "url": "https://h/x" })"), Outcome::couldNotCheck },
        { "empty url", 200, documentFor (R"({ "version": "1.0.1", "url": "" })"), Outcome::couldNotCheck },
        { "file url", 200, documentFor (R"({ "version": "1.0.1", "url": "file:///etc/passwd" })"), Outcome::couldNotCheck },
        { "javascript url", 200, documentFor (R"({ "version": "1.0.1", "url": "javascript:x" })"), Outcome::couldNotCheck },
        { "ftp url", 200, documentFor (R"({ "version": "1.0.1", "url": "ftp://h/x" })"), Outcome::couldNotCheck },
        { "url without host", 200, documentFor (R"({ "version": "1.0.1", "url": "http://" })"), Outcome::couldNotCheck },
        { "status 404", 404, documentFor (R"({ "version": "1.0.1", "url": "https://h/x" })"), Outcome::couldNotCheck },
        { "no answer", -1, juce::var(), Outcome::couldNotCheck },
        { "array document", 200, cmn::parseVersionDocument ("[1, 2]"), Outcome::couldNotCheck },
        { "not JSON", 200, cmn::parseVersionDocument ("<html>moved</html>"), Outcome::couldNotCheck },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = cmn::evaluateVersionDocument (c.document, c.status, "Linux", current);
        EXPECT_EQ (result.outcome, c.outcome);

        if (c.outcome != Outcome::updateAvailable)
        {
            // Holds for "equal" and "older" too, whose documents do contain an address: the result
            // carries one only with an update.
            EXPECT_TRUE (result.downloadUrl.isEmpty());
            EXPECT_TRUE (result.releaseNotes.isEmpty());
        }
    }
}

TEST (VersionCheckEvaluation, AnUpdateCarriesItsAddressNotesSizeAndVersion)
{
    const auto document = cmn::parseVersionDocument (
        R"({ "Linux": { "version": "1.2.3", "url": "https://h/x", "notes": "Faster.\nFixes.", "size": 9876543210 } })");
    const auto result = cmn::evaluateVersionDocument (document, 200, "Linux", { 1, 0, 0 });

    EXPECT_EQ (result.outcome, Outcome::updateAvailable);
    EXPECT_EQ (result.downloadUrl, "https://h/x");
    // The raw literal holds a backslash and an n, which JSON parsing turns into the real line
    // break expected here.
    EXPECT_EQ (result.releaseNotes, "Faster.\nFixes.");
    // Above 4294967295, so the size needs 64 bits on its whole way. It is a JSON number here,
    // while the checker's own tests send a string.
    EXPECT_EQ (result.downloadSize, 9876543210LL);
    EXPECT_TRUE (result.latestVersionRead);
    EXPECT_EQ (result.latestVersion, (cmn::VersionNumbers { 1, 2, 3 }));

    // The platform key picks the member: the same document read as another platform has none.
    EXPECT_EQ (cmn::evaluateVersionDocument (document, 200, "OSX", { 1, 0, 0 }).outcome, Outcome::upToDate);
    EXPECT_EQ (cmn::currentVersionPlatformKey(), "Linux");
}

TEST (VersionCheckEvaluation, DeeplyNestedBodiesAreRefusedUnparsed)
{
    // Far too deep for a parser that recurses once per bracket; the result must be void rather
    // than an exhausted stack.
    EXPECT_TRUE (cmn::parseVersionDocument (juce::String::repeatedString ("[", 100000)).isVoid());
    // Brackets inside a quoted string are text and not nesting, so this body must still parse.
    EXPECT_TRUE (cmn::parseVersionDocument (R"({ "a": "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[" })").isObject());
    EXPECT_TRUE (cmn::parseVersionDocument ("").isVoid());
    // Valid JSON, but a bare string at the top level is no document and gives void like the empty
    // body.
    EXPECT_TRUE (cmn::parseVersionDocument ("\"text\"").isVoid());
}
