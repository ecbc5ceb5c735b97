#include "app/services/AppAdapter.h"

#include "app/services/SettingsFile.h"
#include "app/services/WebAccess.h"

#include <mutex>

namespace cmn
{
std::atomic<bool> isStandaloneWrapper { false };

namespace
{
constexpr int logoResourceId = 18;
constexpr int licenceAgreementResourceId = 14;

// The holder keeps the process-wide reference (so the adapter lives from its first use to
// releaseInstance or process exit) and a weak reference, so that after a release an adapter
// that someone still holds is handed out again rather than duplicated.
struct AdapterHolder
{
    std::recursive_mutex mutex;
    std::shared_ptr<IAppAdapter> processReference;
    std::weak_ptr<IAppAdapter> instance;
};

AdapterHolder& adapterHolder()
{
    static AdapterHolder holder;
    return holder;
}
} // namespace

IAppAdapter::IAppAdapter() = default;
IAppAdapter::~IAppAdapter() = default;

juce::String IAppAdapter::getProductName() const { return productName; }
juce::String IAppAdapter::getContactUrl() const { return joinWebAddress (getWebSiteUrl(), "contact"); }
juce::String IAppAdapter::getBundleId() const { return "com.example.velunor.brimtor"; }

juce::String IAppAdapter::getVersionDocumentUrl() const
{
    return joinWebAddress (getWebSiteUrl(), getProductName().replace (" ", "_") + ".json");
}

juce::StringArray IAppAdapter::getProbeUrls() const
{
    const AppAddresses builtIn;
    return juce::StringArray (builtIn.probeUrls.data(), (int) builtIn.probeUrls.size());
}

juce::Identifier addressSettings::probeUrl (int index)
{
    return juce::Identifier ("probe_url_" + juce::String (index + 1));
}

std::shared_ptr<IAppAdapter> IAppAdapter::getInstance()
{
    auto& holder = adapterHolder();
    std::lock_guard<std::recursive_mutex> guard (holder.mutex);

    if (holder.processReference != nullptr)
        return holder.processReference;

    if (auto existing = holder.instance.lock())
    {
        holder.processReference = existing;
        return existing;
    }

    // The adapter is recorded before the settings file is loaded: a callback of that load
    // (the desktop scale change) that asks for the adapter again on this thread then gets this
    // one instead of waiting on itself or building a second adapter. Other threads wait.
    auto created = std::make_shared<AppAdapterImpl>();
    holder.instance = created;
    holder.processReference = created;
    created->settingsFile = SettingsFile::getInstance();
    return created;
}

void IAppAdapter::releaseInstance()
{
    std::shared_ptr<IAppAdapter> released;
    {
        auto& holder = adapterHolder();
        std::lock_guard<std::recursive_mutex> guard (holder.mutex);
        released = std::move (holder.processReference);
    }
    // Dropped outside the lock: the adapter's end may write the settings file.
}

AppAdapterImpl::AppAdapterImpl (std::shared_ptr<SettingsFile> settings, AppAddresses addressesToUse)
    : addresses (std::move (addressesToUse))
{
    settingsFile = std::move (settings);
}

AppAdapterImpl::~AppAdapterImpl()
{
    settingsFile.reset();
}

juce::String AppAdapterImpl::configured (const juce::Identifier& setting, const juce::String& builtIn) const
{
    if (settingsFile != nullptr)
    {
        const auto value = settingsFile->tree[setting].toString().trim();
        if (isAcceptableWebAddress (value))
            return value;
    }
    return builtIn;
}

juce::String AppAdapterImpl::getWebSiteUrl() const { return configured (addressSettings::webSiteUrl, addresses.webSiteUrl); }
juce::String AppAdapterImpl::getCopyright() const { return juce::CharPointer_UTF8 ("\xc2\xa9 Velunor. Free software under the GNU GPL v3."); }
juce::String AppAdapterImpl::getVersionString() const { return "1.0.0"; }
int AppAdapterImpl::getLogoImageId() const { return logoResourceId; }
juce::String AppAdapterImpl::getContactUrl() const { return configured (addressSettings::contactUrl, addresses.contactUrl); }
int AppAdapterImpl::getEulaResourceId() const { return licenceAgreementResourceId; }
juce::String AppAdapterImpl::getPresetFileExtension() const { return ".bt_preset"; }
juce::String AppAdapterImpl::getBundleId() const { return "com.example.velunor.brimtor"; }

juce::String AppAdapterImpl::getVersionDocumentUrl() const
{
    return joinWebAddress (configured (addressSettings::versionDocumentBaseUrl, addresses.versionDocumentBaseUrl),
                           getProductName().replace (" ", "_") + ".json");
}

juce::StringArray AppAdapterImpl::getProbeUrls() const
{
    juce::StringArray urls;
    for (int i = 0; i < AppAddresses::numProbeUrls; ++i)
        urls.add (configured (addressSettings::probeUrl (i), addresses.probeUrls[(size_t) i]));
    return urls;
}
} // namespace cmn
