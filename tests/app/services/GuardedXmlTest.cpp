/*
 * Tests cmn::GuardedXml, which parses XML under limits and refuses what it does not accept with a
 * reason. Well-formed texts must give the same tree as juce::parseXML, while hostile texts, excess
 * size, depth or attributes, mixed content and anything that is not a regular file must give null.
 * Most tests go through parseBytes, and the file tests use a temporary folder that they delete at
 * the end. The closing fuzz test mutates the texts of both groups and checks that parse, check,
 * the framework's parser and a write and read round trip agree.
 */
#include "app/services/GuardedXml.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/common/HostileXml.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// The length is passed separately, so a zero byte inside the string reaches the parser instead of
// ending the text.
std::unique_ptr<juce::XmlElement> parseBytes (const std::string& bytes, juce::String* why = nullptr,
                                              const cmn::XmlReadLimits& limits = {})
{
    return cmn::GuardedXml::parse (bytes.data(), bytes.size(), why, limits);
}

// The framework's parser as the properties file meets it: the text as read from a file (a
// leading byte-order mark removed).
std::unique_ptr<juce::XmlElement> frameworkParse (const char* bytes, size_t numBytes)
{
    juce::MemoryInputStream in (bytes, numBytes, false);
    return juce::parseXML (in.readEntireStreamAsString());
}

// Leaves out the XML header and line layout, so that two trees can be compared as plain strings.
juce::String flat (const juce::XmlElement& xml)
{
    return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

// The depth includes the root: nested (2) is <a><a></a></a>.
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// Texts the program writes or a user may reasonably hand-edit: the guarded reader must give
// the same tree as the framework's parser.
const char* const wellFormed[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<GlobalSettings view_mode=\"0\">\r\n  <RecentPaths/>\r\n</GlobalSettings>\r\n",
    "<a x=\"1\" y=\"&lt;b&gt; &amp; &quot;q&quot; &apos;s&apos;\" z=\"line&#10;two&#x9;tab\"/>",
    "<state><PARAMETERS><PARAM id=\"amp_gain\" value=\"9.0\"/><PARAM id=\"amp_bass\" value=\"5\"/></PARAMETERS><other preset_uid=\"u\"/></state>",
    "<a>text &amp; more<!-- a comment --> after</a>",
    "<a><![CDATA[raw <text> & more]]></a>",
    "\xef\xbb\xbf<a name=\"B\xc3\xa4ss \xe2\x82\xac \xf0\x9f\x8e\xb8\">\xe2\x9c\x93</a>",
    "<?xml version=\"1.0\"?>\n<!-- leading comment -->\n<?pi something?>\n<root>\n  <child a=\"1\">\n  </child>\n  <child a=\"2\"/>\n</root>\n",
    "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP deviceType=&quot;ALSA&quot;/&gt;\"/><VALUE name=\"x\"><inner k=\"v\"/></VALUE></PROPERTIES>",
    "<a>\r\nline one\r\nline two\r\n</a>",
};
} // namespace

TEST (GuardedXml, GivesTheSameTreeAsTheFrameworkParserForWellFormedText)
{
    for (const auto* text : wellFormed)
    {
        SCOPED_TRACE (text);
        juce::String why;
        const auto guarded = cmn::GuardedXml::parse (text, std::strlen (text), &why);
        ASSERT_NE (guarded, nullptr) << why;
        const auto framework = frameworkParse (text, std::strlen (text));
        ASSERT_NE (framework, nullptr);
        EXPECT_EQ (flat (*guarded), flat (*framework));
        // With false the order of attributes counts too, so the guarded reader has to keep them as
        // written.
        EXPECT_TRUE (guarded->isEquivalentTo (framework.get(), false));
    }
}

TEST (GuardedXml, RefusesEveryHostileTextWithAReason)
{
    const auto folder = testutil::makeTempFolder ("guarded-xml");
    for (const auto& c : testutil::hostileXmlCases())
    {
        SCOPED_TRACE (c.name);
        juce::String why;
        EXPECT_EQ (parseBytes (c.bytes, &why), nullptr);
        EXPECT_TRUE (why.isNotEmpty());
        // check has to come to the same verdict as parse, here and in the fuzz test, or a caller
        // could accept a text that parse then refuses.
        EXPECT_FALSE (cmn::GuardedXml::check (c.bytes.data(), c.bytes.size()));

        const auto file = folder.getChildFile ("case.xml");
        // Written as raw bytes, since some cases are not valid text and a conversion through
        // juce::String could change them.
        ASSERT_TRUE (testutil::writeWholeFile (file.getFullPathName().toRawUTF8(), c.bytes));
        EXPECT_EQ (cmn::GuardedXml::parseFile (file), nullptr);
    }
    folder.deleteRecursively();
}

TEST (GuardedXml, NestingIsAcceptedUpToTheLimitAndRefusedBeyond)
{
    cmn::XmlReadLimits limits;
    limits.maxDepth = 64;
    // The limit is inclusive: 64 levels pass and 65 are refused.
    EXPECT_NE (parseBytes (nested (64), nullptr, limits), nullptr);
    juce::String why;
    EXPECT_EQ (parseBytes (nested (65), &why, limits), nullptr);
    EXPECT_TRUE (why.contains ("nested")) << why;
    EXPECT_NE (parseBytes (nested (200)), nullptr) << "the default limit leaves room for any real document";
}

TEST (GuardedXml, SizeAndAttributeLimits)
{
    cmn::XmlReadLimits limits;
    limits.maxBytes = 100;
    // 3 + 120 + 4 = 127 bytes, over the limit of 100. The first 3 and the last 4 bytes joined give
    // <a></a>, 7 bytes, which shows that the same limit lets a short text through.
    const std::string small = "<a>" + std::string (120, 'x') + "</a>";
    EXPECT_NE (parseBytes (small.substr (0, 3) + small.substr (small.size() - 4), nullptr, limits), nullptr);
    EXPECT_EQ (parseBytes (small, nullptr, limits), nullptr);

    // A file larger than the limit is refused without reading it all.
    const auto folder = testutil::makeTempFolder ("guarded-xml");
    const auto file = folder.getChildFile ("big.xml");
    ASSERT_TRUE (file.replaceWithText (juce::String (small)));
    juce::MemoryBlock bytes;
    juce::String why;
    // The limit is an argument of its own here; the file holds the same 127 bytes.
    EXPECT_FALSE (cmn::GuardedXml::readFileBytes (file, 100, bytes, &why));
    EXPECT_TRUE (why.contains ("larger")) << why;
    EXPECT_EQ (cmn::GuardedXml::parseFile (folder.getChildFile ("missing.xml")), nullptr);
    EXPECT_EQ (cmn::GuardedXml::parseFile (folder), nullptr) << "a folder is no file";
    folder.deleteRecursively();

    std::string manyAttributes = "<a";
    // All names differ, from n0 to n4999, so the refusal cannot come from the check for
    // duplicates.
    for (int i = 0; i < 5000; ++i)
        manyAttributes += " n" + std::to_string (i) + "=\"\"";
    manyAttributes += "/>";
    EXPECT_EQ (parseBytes (manyAttributes), nullptr);

    EXPECT_EQ (parseBytes ("<a b=\"1\" b=\"2\"/>"), nullptr) << "duplicate attribute";
    EXPECT_EQ (parseBytes ("<a>&unknown;</a>"), nullptr);
    EXPECT_EQ (parseBytes ("<a/><b/>"), nullptr) << "two roots";
}

// Only regular files are read: opening a FIFO for reading waits for a writer (for ever at
// start-up) and a device may hand out bytes without end. Each is refused at once; a watchdog
// releases a reader stuck on the FIFO, so a regression fails here instead of hanging.
TEST (GuardedXml, OnlyRegularFilesAreReadAndAFifoNeverWaits)
{
    const auto folder = testutil::makeTempFolder ("guarded-xml-special");
    const auto fifo = folder.getChildFile ("settings.xml");
    ASSERT_TRUE (testutil::makeFifo (fifo.getFullPathName().toStdString()));
    const auto good = folder.getChildFile ("good.xml");
    ASSERT_TRUE (good.replaceWithText ("<a/>"));
    const auto linkToFifo = folder.getChildFile ("link.xml");
    ASSERT_TRUE (fifo.createSymbolicLink (linkToFifo, false));

    // Links are judged by what they lead to, so a link to a FIFO gets the same reason as the FIFO
    // itself. A folder is told apart by a different text, and the reasons are compared word for
    // word.
    const struct { const char* name; juce::File file; const char* reason; } cases[] = {
        { "FIFO", fifo, "not a regular file" },
        { "link to a FIFO", linkToFifo, "not a regular file" },
        { "character device that never ends", juce::File ("/dev/zero"), "not a regular file" },
        { "empty character device", juce::File ("/dev/null"), "not a regular file" },
        { "folder", folder, "not a file" },
    };

    // Has to exist before the first read, because a read that blocks would never get as far as
    // starting it.
    testutil::FifoWatchdog watchdog ({ fifo.getFullPathName().toStdString() }, std::chrono::seconds (10));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryBlock bytes;
        juce::String why;
        EXPECT_FALSE (cmn::GuardedXml::readFileBytes (c.file, 1024, bytes, &why));
        EXPECT_EQ (why, c.reason);
        // A refused read must hand back no bytes, which matters for /dev/zero, where a reader
        // could have collected some before giving up.
        EXPECT_EQ (bytes.getSize(), 0u);
        EXPECT_EQ (cmn::GuardedXml::parseFile (c.file), nullptr);
        EXPECT_FALSE (cmn::GuardedXml::isRegularFile (c.file));
        // Asked after each case, so the trace names the file on which the reader waited.
        EXPECT_FALSE (watchdog.fired()) << "the reader waited on the FIFO";
    }

    // The counterpart to the table: an ordinary file in the same folder is accepted, so the
    // refusals do not come from the folder or from refusing everything.
    EXPECT_TRUE (cmn::GuardedXml::isRegularFile (good));
    EXPECT_NE (cmn::GuardedXml::parseFile (good), nullptr);
    folder.deleteRecursively();
}

TEST (GuardedXml, ManySiblingsKeepTheirOrder)
{
    // XmlElement keeps its children in a linked list. A reader that walked the list from the start
    // for every new child would need about 100000 * 100000 / 2, or 5 billion, steps, so this size
    // also brings out slow appending.
    std::string text = "<list>";
    for (int i = 0; i < 100000; ++i)
        text += "<i n=\"" + std::to_string (i) + "\"/>";
    text += "</list>";
    const auto xml = parseBytes (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 100000);
    EXPECT_EQ (xml->getChildElement (0)->getIntAttribute ("n"), 0);
    EXPECT_EQ (xml->getChildElement (99999)->getIntAttribute ("n"), 99999);
}

TEST (GuardedXml, TextMixedWithElementsIsRefused)
{
    // The framework's single-line writer (used for nested property values) crashes on the last.
    for (const char* text : { "<a>one<b/></a>", "<a><b/>two</a>", "<a><b/><![CDATA[x]]></a>", "<V><a>t<b><c/></b></a></V>" })
    {
        juce::String why;
        EXPECT_EQ (parseBytes (text, &why), nullptr) << text;
        EXPECT_TRUE (why.contains ("mixed")) << why;
    }
    EXPECT_NE (parseBytes ("<a>  <b/>\n  <c/>\n</a>"), nullptr) << "white space between elements is layout";
}

TEST (GuardedXml, StringOverloadAndTagCheck)
{
    EXPECT_NE (cmn::GuardedXml::parse (juce::String ("<x a=\"\xc3\xa4\"/>")), nullptr);
    const std::string state = "<STATE/>";
    // The tag is compared without regard to case, so "state" accepts <STATE/>.
    EXPECT_NE (cmn::GuardedXml::parseIfTagMatches (state.data(), state.size(), "state"), nullptr);
    juce::String why;
    // The text is well formed here, so only the tag can be the cause, and the reason has to name
    // the tag that was expected.
    EXPECT_EQ (cmn::GuardedXml::parseIfTagMatches (state.data(), state.size(), "PROPERTIES", &why), nullptr);
    EXPECT_TRUE (why.contains ("PROPERTIES")) << why;
}

TEST (GuardedXml, StrictUtf8)
{
    struct Case { const char* bytes; bool valid; };
    // The cases sit on the edges of the encoding. f4 8f bf bf is the last code point and f4 90 80
    // 80 would be U+110000, one past it; e0 80 af spells the slash, 2f, in three bytes instead of
    // one; ed a0 80 would be U+D800. In e2 28 a1 the second byte is no continuation byte. No case
    // contains a zero byte, as the length comes from strlen.
    const Case cases[] = {
        { "plain", true }, { "\xc3\xa4", true }, { "\xe2\x82\xac", true }, { "\xf0\x9f\x8e\xb8", true },
        { "\xf4\x8f\xbf\xbf", true },                          // U+10FFFF
        { "\xc0\x80", false }, { "\xc1\xbf", false },          // overlong
        { "\xe0\x80\xaf", false }, { "\xf0\x80\x80\xaf", false },
        { "\xed\xa0\x80", false },                             // surrogate
        { "\xf4\x90\x80\x80", false }, { "\xf5\x80\x80\x80", false },
        { "\xc3", false }, { "\xe2\x82", false }, { "\xf0\x9f\x8e", false }, // cut off
        { "\x80", false }, { "\xff", false }, { "\xe2\x28\xa1", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cmn::GuardedXml::isValidUtf8 (c.bytes, std::strlen (c.bytes)), c.valid) << juce::String::toHexString (c.bytes, (int) std::strlen (c.bytes));
}

// Mutated documents: the reader never crashes, and whatever it accepts the framework's own
// parser also takes without harm (the standalone properties file relies on that), and gives
// back the same tree after a round trip.
TEST (GuardedXmlFuzz, MutatedDocumentsAreRefusedOrReadConsistently)
{
    // A fixed seed repeats the same 20000 documents on every run, so a failing one can be found
    // again.
    juce::Random random (29);
    std::vector<std::string> seeds;
    for (const auto* text : wellFormed)
        seeds.emplace_back (text);
    // Long cases stay out, because every round copies, edits and parses a whole seed.
    for (const auto& c : testutil::hostileXmlCases())
        if (c.bytes.size() < 4096)
            seeds.push_back (c.bytes);

    const char* const tokens[] = { "<", ">", "</", "/>", "&", "&amp;", ";", "\"", "'", "=", "<!--", "-->", "<?", "?>",
                                   "<![CDATA[", "]]>", "<!DOCTYPE a [", "<!ENTITY e \"x\">", "&#x", "&#", "\xc3", "\xe2\x82",
                                   "\xf0", "\0", "\r\n", " ", "<a>", "</a>" };

    int accepted = 0;
    for (int iteration = 0; iteration < 20000; ++iteration)
    {
        auto text = seeds[(size_t) random.nextInt ((int) seeds.size())];
        const auto edits = 1 + random.nextInt (4);
        for (int e = 0; e < edits; ++e)
        {
            // The position may equal the length, so text can be added at the very end. insert,
            // erase, resize and substr all allow that position; only the overwrite in case 1 needs
            // its own check.
            const auto at = text.empty() ? 0 : (size_t) random.nextInt ((int) text.size() + 1);
            switch (random.nextInt (5))
            {
                case 0: text.insert (at, tokens[random.nextInt ((int) std::size (tokens))]); break;
                // Can write any byte value, zero included, which is why the parsers below are
                // given the length.
                case 1: if (at < text.size()) text[at] = (char) random.nextInt (256); break;
                case 2: text.erase (at, (size_t) random.nextInt (8)); break;
                // Since at is never beyond the end, this only cuts the text off, like a write that
                // stopped halfway.
                case 3: text.resize (at); break;
                default: text.insert (at, text.substr (at, (size_t) random.nextInt (32))); break;
            }
        }

        const auto xml = parseBytes (text);
        // Holds for refused texts as well, so it comes before they are skipped.
        EXPECT_EQ (xml != nullptr, cmn::GuardedXml::check (text.data(), text.size()));
        if (xml == nullptr)
            continue;

        ++accepted;
        const auto framework = frameworkParse (text.data(), text.size());
        EXPECT_NE (framework, nullptr) << text;

        const auto written = xml->toString (juce::XmlElement::TextFormat().singleLine());   // as the state blob is written
        const auto again = cmn::GuardedXml::parse (written);
        // Stops the test here, because the tree is dereferenced on the next line.
        ASSERT_NE (again, nullptr) << written;
        EXPECT_TRUE (again->isEquivalentTo (xml.get(), false)) << text;
    }
    // Without a minimum the loop could pass while refusing everything, and the comparisons after
    // the continue would never have run.
    EXPECT_GT (accepted, 100) << "the mutations should leave some documents well formed";
}
