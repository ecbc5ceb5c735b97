/*
 * Checks how web addresses are joined, parsed, fetched, opened and overridden from the settings.
 * The parser's verdict on an address is tested first, then the loopback-only mode, in which
 * requests and links to other hosts are refused with one line each on standard error. Those tests
 * redirect the process's standard error to a temporary file and count the lines. The last test
 * changes the settings tree under a live adapter, so each getter has to look its address up when
 * called.
 */
#include "app/services/AppAdapter.h"
#include "app/services/SettingsFile.h"
#include "app/services/WebAccess.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace
{
/** Collects what the calling code writes to standard error while it lives. */
class StderrCapture
{
public:
    // The pending text is flushed before the switch so that it goes to the old destination and not
    // into the captured file.
    StderrCapture() : file (juce::File::createTempFile ("stderr"))
    {
        std::fflush (stderr);
        // The duplicate keeps the original destination open while freopen closes the stream's own
        // descriptor.
        saved = ::dup (2);
        std::freopen (file.getFullPathName().toRawUTF8(), "w", stderr);
    }

    // Call this exactly once, before the object goes away: the stream is restored and the
    // temporary file deleted here, not in a destructor. The flush comes first so that buffered
    // text reaches the file before descriptor 2 points back to the old destination.
    juce::String finish()
    {
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        std::clearerr (stderr);
        auto text = file.loadFileAsString();
        file.deleteFile();
        return text;
    }

private:
    juce::File file;
    int saved = -1;
};
} // namespace

TEST (WebAccess, AddressesJoinWithExactlyOneSlash)
{
    const struct { const char* base; const char* tail; const char* joined; } cases[] = {
        { "https://h/v/", "Velunor-Brimtor.json", "https://h/v/Velunor-Brimtor.json" },
        { "https://h/v", "Velunor-Brimtor.json", "https://h/v/Velunor-Brimtor.json" },
        { "https://h/v//", "/Velunor-Brimtor.json", "https://h/v/Velunor-Brimtor.json" },
        { "https://h", "contact", "https://h/contact" },
        { "", "x.json", "x.json" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.base) + " + " + c.tail);
        EXPECT_EQ (cmn::joinWebAddress (c.base, c.tail), juce::String (c.joined));
    }
}

TEST (WebAccess, OnlyAbsoluteHttpAddressesWithAHostAreAccepted)
{
    const struct { const char* address; bool accepted; const char* host; int port; } cases[] = {
        { "https://h/x", true, "h", -1 },
        { "HTTP://Example.com:8080/a?b=c#d", true, "Example.com", 8080 },
        { "http://user@127.0.0.1:99/", true, "127.0.0.1", 99 },
        { "http://127.0.0.1@evil.example/", true, "evil.example", -1 },
        { "http://[::1]:80/", true, "[::1]", 80 },
        { "file:///etc/passwd", false, "", 0 },
        { "javascript:x", false, "", 0 },
        { "ftp://h/x", false, "", 0 },
        { "http://", false, "", 0 },
        { "http:///x", false, "", 0 },
        { "http://h:0/", false, "", 0 },
        { "http://h:70000/", false, "", 0 },
        { "http://h:1x/", false, "", 0 },
        { "https://h/a b", false, "", 0 },
        { "https://h/\"$(touch${IFS}x)\"", true, "h", -1 }, // opened without a shell, so harmless
        { "//h/x", false, "", 0 },
        { "", false, "", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        const auto parsed = cmn::parseWebAddress (c.address);
        ASSERT_EQ (parsed.has_value(), c.accepted);
        if (parsed)
        {
            EXPECT_EQ (parsed->host, juce::String (c.host));
            EXPECT_EQ (parsed->port, c.port);
        }
    }
}

TEST (WebAccess, UnderTheLoopbackVariableOtherHostsAreRefusedBeforeAnyLookup)
{
    // A fatal check, because without this mode the calls below could go out to real hosts.
    ASSERT_TRUE (cmn::isLoopbackOnly()); // the test main sets it

    StderrCapture capture;
    // None of these may produce a stream: the refusal comes from the address text alone.
    const auto refused = cmn::createWebStream ("http://example.com/", 2000, 5);
    const auto userTrick = cmn::createWebStream ("http://127.0.0.1@example.com/", 2000, 5);
    // Even localhost is refused, since it is a name that would need a lookup; the literal address
    // is required.
    const auto named = cmn::createWebStream ("http://localhost:1/", 2000, 5);
    const auto notWeb = cmn::createWebStream ("file:///etc/passwd", 2000, 5);
    const auto text = capture.finish();

    EXPECT_EQ (refused, nullptr);
    EXPECT_EQ (userTrick, nullptr);
    EXPECT_EQ (named, nullptr);
    EXPECT_EQ (notWeb, nullptr);
    EXPECT_TRUE (text.contains ("Web request refused: http://example.com/ (only 127.0.0.1 while BRIMTOR_LOOPBACK_ONLY is set)"))
        << text;
    // One line for each of the four refusals, so none is silent or reported twice.
    EXPECT_EQ (juce::StringArray::fromLines (text.trim()).size(), 4) << text;

    // The literal loopback address still gets a stream object; only its existence is checked, not
    // a connection.
    EXPECT_NE (cmn::createWebStream ("http://127.0.0.1:1/x", 2000, 5), nullptr);
}

TEST (WebAccess, LinksGoThroughTheInstalledOpenerAndTheDefaultStartsNoBrowserInTests)
{
    juce::StringArray opened;
    {
        // The inner block ends the opener's life, so the calls further down meet the default
        // again. The lambda holds a reference to the list, which is declared outside and outlives
        // it.
        cmn::ScopedWebLinkOpener opener ([&] (const juce::String& a) { opened.add (a); return true; });
        EXPECT_TRUE (cmn::openWebLink ("https://h/x"));
    }
    EXPECT_EQ (opened, juce::StringArray ("https://h/x"));

    StderrCapture capture;
    EXPECT_FALSE (cmn::openWebLink ("https://h/x"));         // loopback-only: refused
    EXPECT_FALSE (cmn::openWebLink ("file:///etc/passwd"));  // never an http address
    const auto text = capture.finish();
    EXPECT_EQ (juce::StringArray::fromLines (text.trim()).size(), 2) << text;
}

namespace
{
class AddressSettingsTest : public ::testing::Test
{
protected:
    // The scale applier is replaced by one that does nothing, and TearDown takes it out again so
    // that it does not carry over into other tests.
    void SetUp() override { cmn::SettingsFile::setScaleApplier ([] (float) {}); }
    void TearDown() override { cmn::SettingsFile::setScaleApplier (nullptr); }

    // As a member, the fresh home exists before SetUp runs and lasts until after TearDown.
    testutil::ScopedFreshHome home;
};
} // namespace

TEST_F (AddressSettingsTest, ASettingsAttributeReplacesEachAddressWhenItIsUsed)
{
    auto settings = cmn::SettingsFile::getInstance();
    cmn::AppAdapterImpl adapter (settings);

    // A default-constructed set serves as the reference for the built-in addresses, both here and
    // for the fallback at the end.
    const cmn::AppAddresses builtIn;
    EXPECT_EQ (adapter.getWebSiteUrl(), builtIn.webSiteUrl);
    EXPECT_EQ (adapter.getProbeUrls().size(), 4);
    EXPECT_EQ (adapter.getProbeUrls()[3], "https://www.example.com/");
    int plain = 0;
    // Three of the four probes use plain http; the last, checked above, uses https.
    for (const auto& u : adapter.getProbeUrls())
        plain += u.startsWith ("http://") ? 1 : 0;
    EXPECT_EQ (plain, 3);

    // Not written by default.
    for (const auto& id : { cmn::addressSettings::webSiteUrl, cmn::addressSettings::contactUrl,
                            cmn::addressSettings::versionDocumentBaseUrl, cmn::addressSettings::probeUrl (0) })
        EXPECT_FALSE (settings->tree.hasProperty (id)) << id.toString();

    // The adapter already exists and has answered once, so these changes show only if it reads the
    // tree on each call and caches nothing.
    auto& tree = settings->tree;
    tree.setProperty (cmn::addressSettings::webSiteUrl, "http://127.0.0.1:1/site/", nullptr);
    tree.setProperty (cmn::addressSettings::contactUrl, "http://127.0.0.1:1/contact", nullptr);
    tree.setProperty (cmn::addressSettings::versionDocumentBaseUrl, "http://127.0.0.1:1/v", nullptr);
    for (int i = 0; i < 4; ++i)
        tree.setProperty (cmn::addressSettings::probeUrl (i), "http://127.0.0.1:1/p" + juce::String (i), nullptr);

    EXPECT_EQ (adapter.getWebSiteUrl(), "http://127.0.0.1:1/site/");
    EXPECT_EQ (adapter.getContactUrl(), "http://127.0.0.1:1/contact");
    // The base was stored without a trailing slash; the getter adds the slash and the document
    // name.
    EXPECT_EQ (adapter.getVersionDocumentUrl(), "http://127.0.0.1:1/v/Velunor-Brimtor.json");
    EXPECT_EQ (adapter.getProbeUrls(), juce::StringArray ({ "http://127.0.0.1:1/p0", "http://127.0.0.1:1/p1",
                                                            "http://127.0.0.1:1/p2", "http://127.0.0.1:1/p3" }));

    // A value that is no web address is ignored.
    tree.setProperty (cmn::addressSettings::webSiteUrl, "file:///etc/", nullptr);
    // Only probe 2 is spoiled, and its default is compared at the same index, so the fallback
    // works per entry and not for the whole list.
    tree.setProperty (cmn::addressSettings::probeUrl (2), "", nullptr);
    EXPECT_EQ (adapter.getWebSiteUrl(), builtIn.webSiteUrl);
    EXPECT_EQ (adapter.getProbeUrls()[2], builtIn.probeUrls[2]);
}
