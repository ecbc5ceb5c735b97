/*
 * Checks the process-wide adapter: how it is built, shared and released, which names, addresses
 * and file places it reports, and that concurrent or re-entrant requests for it reach one object.
 * Building the adapter also loads the settings file, and that load calls the scale applier. The
 * fixture therefore brackets each test with a release of the instance and a change of applier. One
 * test constructs an adapter directly, beside the shared one, to pass in its own addresses.
 */
#include "app/services/AppAdapter.h"
#include "app/services/ProgramFiles.h"
#include "app/services/SettingsFile.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Adapter and scale applier are process-wide state, so whatever a test leaves in them would reach
// the next one.
class AppAdapterTest : public ::testing::Test
{
protected:
    // Every test starts with no adapter, so its first getInstance() builds one against this
    // test's fresh HOME.
    void SetUp() override
    {
        cmn::IAppAdapter::releaseInstance();
        // Must be in place before the first getInstance(), whose settings load calls it; the empty
        // function keeps that load from scaling anything.
        cmn::SettingsFile::setScaleApplier ([] (float) {});
    }

    void TearDown() override
    {
        cmn::IAppAdapter::releaseInstance();
        // A test's applier may capture its locals by reference, and those are gone once the body
        // returns.
        cmn::SettingsFile::setScaleApplier (nullptr);
    }

    // Constructed before SetUp() and destroyed after TearDown(), so the adapter is released while
    // this HOME is still in place.
    testutil::ScopedFreshHome home;
};
} // namespace

TEST_F (AppAdapterTest, OneSharedInstanceHoldingTheLoadedSettingsFile)
{
    auto adapter = cmn::IAppAdapter::getInstance();
    auto again = cmn::IAppAdapter::getInstance();

    EXPECT_EQ (adapter, again);
    ASSERT_NE (adapter->settingsFile, nullptr);
    EXPECT_TRUE (adapter->settingsFile->isLoaded());
    EXPECT_EQ (adapter->settingsFile, cmn::SettingsFile::getInstance());
    // HOME starts out fresh, so the one write counted here is the first load creating the file.
    EXPECT_EQ (adapter->settingsFile->getWriteCount(), 1) << "the settings file is loaded once";
    EXPECT_TRUE (home.getHome().getChildFile ("Velunor/Velunor-Brimtor_plugin.config").existsAsFile());
}

TEST_F (AppAdapterTest, LivesUntilReleasedEvenWhenNoCallerHoldsIt)
{
    {
        // The temporary pointer dies at the end of this statement, so the lock stays valid only
        // because the adapter is also held elsewhere.
        const juce::ScopedLock sl (cmn::IAppAdapter::getInstance()->lock);
        cmn::IAppAdapter::getInstance()->wrapperType = cmn::IAppAdapter::wrapperTypeStandalone;
    }
    EXPECT_EQ (cmn::IAppAdapter::getInstance()->wrapperType.load(), cmn::IAppAdapter::wrapperTypeStandalone);

    // A weak pointer adds no owner, so its expiry shows that the release dropped the last one.
    const std::weak_ptr<cmn::IAppAdapter> watcher = cmn::IAppAdapter::getInstance();
    cmn::IAppAdapter::releaseInstance();
    EXPECT_TRUE (watcher.expired());
    EXPECT_EQ (cmn::IAppAdapter::getInstance()->wrapperType.load(), cmn::IAppAdapter::wrapperTypeUndefined);
}

TEST_F (AppAdapterTest, IdentityOfThisProduct)
{
    auto adapter = cmn::IAppAdapter::getInstance();

    EXPECT_EQ (adapter->getProductName(), "Velunor-Brimtor");
    EXPECT_EQ (adapter->getVersionString(), "1.0.0");
    EXPECT_EQ (adapter->getLogoImageId(), 18);
    EXPECT_EQ (adapter->getEulaResourceId(), 14);
    EXPECT_EQ (adapter->getPresetFileExtension(), ".bt_preset");
    EXPECT_TRUE (adapter->getCopyright().isNotEmpty());
    EXPECT_TRUE (adapter->getBundleId().isNotEmpty());
    EXPECT_EQ (adapter->wrapperType.load(), cmn::IAppAdapter::wrapperTypeUndefined);
    EXPECT_EQ (adapter->standaloneDeviceManager, nullptr);

    // Addresses are placeholders in a reserved domain, never a real site.
    for (const auto& url : { adapter->getWebSiteUrl(), adapter->getContactUrl(), adapter->getVersionDocumentUrl() })
    {
        SCOPED_TRACE (url);
        // The leading dots make the suffix match whole labels: "notexample.com" would fail.
        const auto host = juce::URL (url).getDomain();
        EXPECT_TRUE (host == "example.com" || host.endsWith (".example.com") || host.endsWith (".invalid"));
    }
    EXPECT_TRUE (adapter->getVersionDocumentUrl().endsWith ("/Velunor-Brimtor.json"));
}

TEST_F (AppAdapterTest, AddressesAreConfiguration)
{
    cmn::AppAddresses addresses;
    addresses.webSiteUrl = "http://127.0.0.1:8080/";
    addresses.contactUrl = "http://127.0.0.1:8080/contact";
    addresses.versionDocumentBaseUrl = "http://127.0.0.1:8080/v/";
    cmn::AppAdapterImpl adapter ({}, addresses);

    EXPECT_EQ (adapter.getWebSiteUrl(), "http://127.0.0.1:8080/");
    EXPECT_EQ (adapter.getContactUrl(), "http://127.0.0.1:8080/contact");
    EXPECT_EQ (adapter.getVersionDocumentUrl(), "http://127.0.0.1:8080/v/Velunor-Brimtor.json");
}

TEST_F (AppAdapterTest, ConcurrencyGetInstanceFromManyThreadsBuildsOne)
{
    // Held here first so the worker threads never build (and load) one themselves.
    auto adapter = cmn::IAppAdapter::getInstance();
    // Sized up front: each thread writes only its own element, so the vector needs no lock.
    std::vector<std::shared_ptr<cmn::IAppAdapter>> seen (8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back ([&seen, i]
        {
            seen[i] = cmn::IAppAdapter::getInstance();
            const juce::ScopedLock sl (seen[i]->lock);
            // Odd threads store wrapperTypeStandalone and even ones 0; the last writer wins, so
            // either value may remain.
            seen[i]->wrapperType = static_cast<int> (i % 2) * cmn::IAppAdapter::wrapperTypeStandalone;
        });
    for (auto& t : threads)
        t.join();

    for (const auto& s : seen)
        EXPECT_EQ (s, adapter);
    const auto type = adapter->wrapperType.load();
    EXPECT_TRUE (type == 0 || type == 6);
}

TEST_F (AppAdapterTest, FilesLiveUnderTheMakerFolderInHome)
{
    EXPECT_EQ (cmn::getApplicationNameForFiles(), "Velunor-Brimtor");
    EXPECT_EQ (cmn::SettingsFile::getDefaultLocation(), home.getHome().getChildFile ("Velunor/Velunor-Brimtor_plugin.config"));

    juce::PropertiesFile::Options options;
    // The suffix is passed without a dot and comes back with one.
    cmn::makePropertiesFileOptions (options, "", "settings");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.getDefaultFile(), home.getHome().getChildFile ("Velunor/Velunor-Brimtor.settings"));

    const auto presets = cmn::getPresetsFolder();
    EXPECT_TRUE (presets.isAChildOf (home.getHome()));
    EXPECT_TRUE (presets.getFullPathName().endsWith ("/Velunor/Plugin_Presets/Velunor-Brimtor"));
    EXPECT_FALSE (presets.exists()) << "the presets folder is created by the preset code, not here";
}

TEST_F (AppAdapterTest, SettingsLoadCallbackThatAsksForTheAdapterDoesNotDeadlock)
{
    std::shared_ptr<cmn::IAppAdapter> seenFromCallback;
    // Runs inside the getInstance() below, on the same thread, while the adapter is still being
    // built.
    cmn::SettingsFile::setScaleApplier ([&] (float) { seenFromCallback = cmn::IAppAdapter::getInstance(); });

    auto adapter = cmn::IAppAdapter::getInstance();
    // Also fails if the applier was never called, as the pointer would still be null.
    EXPECT_EQ (seenFromCallback, adapter) << "the adapter being built is handed out, not a second one";
    seenFromCallback.reset();
}
