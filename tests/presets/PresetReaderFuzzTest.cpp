/*
 * Checks that the preset XML reader returns either a usable element or null for damaged and
 * hostile text. The first test derives thousands of inputs from a small valid corpus with a seeded
 * random generator, so a given seed and round count repeats the same run. The second feeds shapes
 * that must be refused, as text in memory and partly as files, and the third covers reading from
 * disk and the size cap. The tests share only the parse helper and the corpus.
 */
#include <gtest/gtest.h>

#include "app/services/GuardedXml.h"
#include "presets/PresetXmlReader.h"
#include "tests/common/HostileXml.h"
#include "tests/common/TestSupport.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Passes the length along with the pointer, so a zero byte inside the text reaches the reader
// instead of ending the input early.
std::unique_ptr<juce::XmlElement> parse (const std::string& text) { return cmn::parsePresetXml (text.data(), text.size()); }

const std::vector<std::string>& seeds()
{
    // Each entry must parse as it stands, because the first test checks that before mutating.
    // Together they cover a declaration, entities, CDATA, a comment, a byte order mark, multi-byte
    // characters and nesting.
    static const std::vector<std::string> corpus = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Velunor-Brimtor in_level=\"0.740818202495575\" bypass=\"0.0\"\r\n"
        "                 amp_gain=\"0.5\" uid=\"{04C6D348-F041-D486-003F-DD970C58DE41}\" preset_name=\"Clean\"\r\n"
        "                 is_user=\"1\"/>\r\n",
        "<Velunor-Brimtor preset_name=\"A &amp; B &lt;&gt; &#233; &#x1F3B8;\"><child a='1'><![CDATA[x<y]]></child>"
        "<!-- note --><child b=\"2\">text</child></Velunor-Brimtor>",
        "\xef\xbb\xbf<?xml version=\"1.0\"?><p uid=\"{5e1c0b1a-0000-0000-0000-000000000000}\" preset_name=\"\xc3\xa9\xe2\x82\xac\"/>",
        "<a><b><c><d><e/></d></c></b></a>",
    };
    return corpus;
}

// Works on its own copy and applies one to eight edits in sequence, so a later edit can hit what
// an earlier one inserted.
std::string mutate (std::string s, juce::Random& random)
{
    // The last fragment is built with an explicit length because a plain "\0" literal would
    // convert to an empty string.
    static const std::string fragments[] = { "<", ">", "/>", "</a>", "<a>", "&", "&amp;", "&#", "&#x110000;", "\"", "'",
                                             "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "<!DOCTYPE x>", "=",
                                             "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf", std::string (1, '\0') };
    const int edits = 1 + random.nextInt (8);
    for (int e = 0; e < edits; ++e)
    {
        // The position may equal the size, so inserts can append at the end. Overwriting and
        // erasing need an existing character and therefore test for pos < size.
        const size_t pos = s.empty() ? 0 : (size_t) random.nextInt ((int) s.size() + 1);
        switch (random.nextInt (6))
        {
            case 0: if (! s.empty() && pos < s.size()) s[pos] = (char) random.nextInt (256); break;
            case 1: s.insert (pos, 1, (char) random.nextInt (256)); break;
            case 2: if (pos < s.size()) s.erase (pos, (size_t) random.nextInt (16) + 1); break;
            case 3: s.insert (pos, fragments[random.nextInt ((int) std::size (fragments))]); break;
            // Cuts the text off at the position. Position 0 leaves it empty, which is why the
            // other edits cope with an empty string.
            case 4: s.resize (pos); break;
            default:
            {
                // Repeat a stretch: nesting, long names and long values.
                if (s.empty())
                    break;
                // The length is clamped to what follows the start: with 10 characters and a start
                // of 7, at most 3 are repeated. One such edit adds at most 32 x 64 = 2048
                // characters.
                const size_t from = (size_t) random.nextInt ((int) s.size());
                const size_t length = std::min ((size_t) random.nextInt (32) + 1, s.size() - from);
                const auto piece = s.substr (from, length);
                const int times = 1 + random.nextInt (64);
                std::string repeated;
                for (int t = 0; t < times; ++t)
                    repeated += piece;
                s.insert (pos, repeated);
                break;
            }
        }
    }
    return s;
}
} // namespace

// BRIMTOR_FUZZ_SEED and BRIMTOR_FUZZ_ROUNDS run a longer search by hand; the suite's own run is fixed.
TEST (PresetReaderFuzz, MutatedCorpusNeverCrashes)
{
    for (const auto& seed : seeds())
        EXPECT_NE (parse (seed), nullptr) << seed;

    juce::Random random (std::getenv ("BRIMTOR_FUZZ_SEED") ? juce::String (std::getenv ("BRIMTOR_FUZZ_SEED")).getLargeIntValue() : 0x5eed1234);
    int parsed = 0;
    const int rounds = std::getenv ("BRIMTOR_FUZZ_ROUNDS") ? juce::String (std::getenv ("BRIMTOR_FUZZ_ROUNDS")).getIntValue() : 20000;
    for (int round = 0; round < rounds; ++round)
    {
        const auto& seed = seeds()[(size_t) random.nextInt ((int) seeds().size())];
        const auto text = mutate (seed, random);
        if (auto root = parse (text))
        {
            ++parsed;
            // What parses is a usable element: it can be copied and written again.
            juce::XmlElement copy (*root);
            EXPECT_FALSE (copy.toString().isEmpty());
        }
    }
    // Keeps the loop meaningful: if every mutated text were refused, the copy and write check
    // above would never run.
    EXPECT_GT (parsed, 0);
}

TEST (PresetReaderFuzz, HostileShapesAreRefusedOrBounded)
{
    const auto nested = [] (int depth)
    {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<a>";
        for (int i = 0; i < depth; ++i)
            s += "</a>";
        return s;
    };

    // Nesting the reader accepts parses without exhausting the stack; deeper text is refused
    // before anything is built.
    EXPECT_NE (parse (nested (cmn::XmlReadLimits().maxDepth)), nullptr);
    // One level past the limit must already fail, which together with the line above pins the
    // exact boundary.
    EXPECT_EQ (parse (nested (cmn::XmlReadLimits().maxDepth + 1)), nullptr);
    EXPECT_EQ (parse (nested (100000)), nullptr);
    // Half the cap in size, so the refusal cannot come from the size limit.
    EXPECT_EQ (parse (std::string (cmn::maxPresetFileBytes / 2, '<')), nullptr);

    const struct { const char* why; std::string text; } refused[] = {
        { "empty", "" },
        { "doctype", "<!DOCTYPE p [<!ENTITY e \"x\">]><p a=\"&e;\"/>" },
        { "doctype any case", "<!doCTypE p><p/>" },
        { "cut sequence", "<p a=\"\xc3\"/>" },
        { "overlong slash", "<p a=\"\xc0\xaf\"/>" },
        { "surrogate", "<p a=\"\xed\xa0\x80\"/>" },
        { "above U+10FFFF", "<p a=\"\xf4\x90\x80\x80\"/>" },
        { "embedded zero", std::string ("<p a=\"x\"/>\0<q/>", 15) },
        { "unclosed", "<p><q></p>" },
        { "no root", "<?xml version=\"1.0\"?>" },
        { "garbage", "this is not xml" },
        { "instruction without a target", "<c><?" "?>>" },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.why);
        EXPECT_EQ (parse (c.text), nullptr);
    }

    EXPECT_EQ (cmn::parsePresetXml (nullptr, 10), nullptr);

    // The shared table of texts other XML readers must refuse, written as preset files too.
    testutil::ScopedFreshHome home;
    for (const auto& c : testutil::hostileXmlCases())
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parse (c.bytes), nullptr);
        const auto file = home.getHome().getChildFile ("hostile.bt_preset");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (cmn::readPresetXml (file), nullptr);
    }

    // A processing instruction followed by text inside an element makes the framework's own
    // parser loop for ever; read here it simply parses.
    auto withInstruction = parse ("<?xml version=\"1.0\"?><a><?pi x?>text</a>");
    ASSERT_NE (withInstruction, nullptr);
    EXPECT_EQ (withInstruction->getTagName(), juce::String ("a"));
}

TEST (PresetReaderFuzz, FilesAreReadFromTheirBytesWithinTheCap)
{
    testutil::ScopedFreshHome home;
    const auto file = home.getHome().getChildFile ("p.bt_preset");

    ASSERT_TRUE (file.replaceWithText ("<p preset_name=\"ok\"/>"));
    auto root = cmn::readPresetXml (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("preset_name"), juce::String ("ok"));

    // Just over the cap: refused, even though it is well formed.
    std::string big = "<p a=\"";
    // The payload alone fills the cap, and the 9 characters of markup around it push the file
    // over.
    big += std::string (cmn::maxPresetFileBytes, 'x');
    big += "\"/>";
    ASSERT_TRUE (file.replaceWithData (big.data(), big.size()));
    EXPECT_EQ (cmn::readPresetXml (file), nullptr);

    EXPECT_EQ (cmn::readPresetXml (home.getHome()), nullptr);
    EXPECT_EQ (cmn::readPresetXml (home.getHome().getChildFile ("missing.bt_preset")), nullptr);
}
