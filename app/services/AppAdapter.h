#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <memory>

namespace juce
{
class AudioDeviceManager;
}

namespace cmn
{
class SettingsFile;
struct DevicePeakLevels;

/** Set by the application factory and by the audio host before a processor is constructed;
    the processor base then records wrapperTypeStandalone in the adapter. */
extern std::atomic<bool> isStandaloneWrapper;

/** The one application-identity object of the process: product name, version, addresses,
    logo and licence resource numbers, preset file extension. It also shares the global settings
    file, the wrapper type of the running processor and, in the standalone, the audio device
    manager.

    Reach it through getInstance(). The first call builds it and a process-wide reference keeps
    it alive until releaseInstance() (the application's shutdown) or process exit, so every
    caller sees the same object, the wrapper type and device manager recorded in it included.
*/
class IAppAdapter
{
public:
    /** Wrapper types in the framework's numbering. */
    static constexpr int wrapperTypeUndefined = 0;
    static constexpr int wrapperTypeStandalone = 6;

    virtual ~IAppAdapter();

    /** The product's name, for what must be named before the adapter exists (the instance lock). */
    static constexpr const char* productName = "Velunor-Brimtor";

    // Identity: each text is built anew on every call.
    virtual juce::String getProductName() const;
    virtual juce::String getWebSiteUrl() const = 0;
    virtual juce::String getCopyright() const = 0;
    virtual juce::String getVersionString() const = 0;
    virtual int getLogoImageId() const = 0;
    virtual juce::String getContactUrl() const;
    virtual int getEulaResourceId() const = 0;
    virtual juce::String getPresetFileExtension() const = 0;
    virtual juce::String getBundleId() const;

    /** Address of the latest-version document: the site address, the product name with every
        space turned into "_", then ".json", joined with exactly one "/". */
    virtual juce::String getVersionDocumentUrl() const;

    /** The addresses the update command's connectivity probe tries, in order (four). */
    virtual juce::StringArray getProbeUrls() const;

    /** The shared instance; builds an AppAdapterImpl (and with it loads the global settings
        file) when none is alive. Callable from any thread; creation happens once. */
    static std::shared_ptr<IAppAdapter> getInstance();

    /** Drops the process-wide reference: the adapter (and, when it was the last owner, the
        settings file, which then writes a pending save) ends once no one else holds it. The next
        getInstance() builds a new one. For the end of the application and for tests.
        [message thread] */
    static void releaseInstance();

    // Shared data, used directly by its users.

    /** Bound by the audio settings panel used inside a plug-in host; unused by the standalone. */
    juce::Value hostPanelValue;
    /** Taken by writers of wrapperType. */
    juce::CriticalSection lock;
    /** The global settings file, held for the adapter's lifetime. */
    std::shared_ptr<SettingsFile> settingsFile;
    /** Wrapper type of the running processor; written under lock, read from any thread. */
    std::atomic<int> wrapperType { wrapperTypeUndefined };
    /** Number of live processors: each processor's construction adds one, its destruction
        subtracts one; written under lock. */
    std::atomic<int> liveProcessorCount { 0 };
    /** The audio host's device manager while the host exists, else null. Not owned. Whoever
        clears or replaces it sends the old manager a synchronous change message afterwards, so
        that its listeners let go of it. [message thread] */
    juce::AudioDeviceManager* standaloneDeviceManager = nullptr;
    /** The audio host's peak levels of that device (channels 0 and 1 of its input and output),
        published and cleared with standaloneDeviceManager; the meters of the audio settings
        read them. Not owned. [message thread] */
    DevicePeakLevels* standaloneDeviceLevels = nullptr;

protected:
    IAppAdapter();

private:
    // No leak detector: the process-wide reference may outlive the detector's counters.
    JUCE_DECLARE_NON_COPYABLE (IAppAdapter)
};

/** Addresses the product shows and visits. They are configuration: the defaults lie in reserved
    domains and are never contacted by tests. Each one can be replaced by a root attribute of the
    global settings file (not written by default, read whenever the address is used; an empty or
    non-http(s) value is ignored): */
struct AppAddresses
{
    static constexpr int numProbeUrls = 4;

    juce::String webSiteUrl { "https://www.example.com/velunor/" };                // "site_url"
    juce::String contactUrl { "https://www.example.com/velunor/contact" };         // "contact_url"
    juce::String versionDocumentBaseUrl { "https://www.example.com/velunor/versions/" }; // "version_base_url"
    /** Connectivity probe of the update command, tried in order; three plain, one encrypted. */
    std::array<juce::String, numProbeUrls> probeUrls { "http://www.example.com/", "http://www.example.net/",
                                                       "http://www.example.org/", "https://www.example.com/" }; // "probe_url_1" .. "probe_url_4"
};

/** Names of the settings attributes that replace the addresses above. */
namespace addressSettings
{
inline const juce::Identifier webSiteUrl { "site_url" };
inline const juce::Identifier contactUrl { "contact_url" };
inline const juce::Identifier versionDocumentBaseUrl { "version_base_url" };
/** "probe_url_1" .. "probe_url_4" for index 0 .. 3. */
juce::Identifier probeUrl (int index);
} // namespace addressSettings

/** This product's adapter. */
class AppAdapterImpl : public IAppAdapter
{
public:
    /** getInstance() builds it and then gives it the shared global settings file (creating and
        loading that file). Tests may build one directly with a settings file of their own. */
    explicit AppAdapterImpl (std::shared_ptr<SettingsFile> settings = {}, AppAddresses addresses = {});
    ~AppAdapterImpl() override;

    juce::String getWebSiteUrl() const override;
    juce::String getCopyright() const override;
    juce::String getVersionString() const override;
    int getLogoImageId() const override;
    juce::String getContactUrl() const override;
    int getEulaResourceId() const override;
    juce::String getPresetFileExtension() const override;
    juce::String getBundleId() const override;
    juce::String getVersionDocumentUrl() const override;
    juce::StringArray getProbeUrls() const override;

private:
    /** The settings attribute when it holds an http(s) address, else the built-in value. */
    juce::String configured (const juce::Identifier& setting, const juce::String& builtIn) const;

    const AppAddresses addresses;
};
} // namespace cmn
