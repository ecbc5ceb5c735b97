#include "app/services/AppAdapter.h"

#include "app/services/SettingsFile.h"

#include <mutex>

namespace cmn
{
std::atomic<bool> isStandaloneWrapper { false };

namespace
{
constexpr int logoResourceId = 18;
constexpr int licenceAgreementResourceId = 14;

// The weak-singleton holder: the adapter lives while someone holds it, and the next
// getInstance after the last owner let go builds a new one.
struct AdapterHolder
{
    std::recursive_mutex mutex;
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

juce::String IAppAdapter::getProductName() const { return "Velunor-Brimtor"; }
juce::String IAppAdapter::getContactUrl() const { return getWebSiteUrl() + "contact"; }
juce::String IAppAdapter::getBundleId() const { return "com.example.velunor.brimtor"; }

juce::String IAppAdapter::getVersionDocumentUrl() const
{
    return getWebSiteUrl() + getProductName().replace (" ", "_") + ".json";
}

std::shared_ptr<IAppAdapter> IAppAdapter::getInstance()
{
    auto& holder = adapterHolder();
    std::lock_guard<std::recursive_mutex> guard (holder.mutex);

    if (auto existing = holder.instance.lock())
        return existing;

    // The adapter is recorded before the settings file is loaded: a callback of that load
    // (the desktop scale change) that asks for the adapter again on this thread then gets this
    // one instead of waiting on itself or building a second adapter. Other threads wait.
    auto created = std::make_shared<AppAdapterImpl>();
    holder.instance = created;
    created->settingsFile = SettingsFile::getInstance();
    return created;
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

juce::String AppAdapterImpl::getWebSiteUrl() const { return addresses.webSiteUrl; }
juce::String AppAdapterImpl::getCopyright() const { return juce::CharPointer_UTF8 ("Copyright \xc2\xa9 Velunor. Free software under the GNU GPL v3."); }
juce::String AppAdapterImpl::getVersionString() const { return "1.0.0"; }
int AppAdapterImpl::getLogoImageId() const { return logoResourceId; }
juce::String AppAdapterImpl::getContactUrl() const { return addresses.contactUrl; }
int AppAdapterImpl::getEulaResourceId() const { return licenceAgreementResourceId; }
juce::String AppAdapterImpl::getPresetFileExtension() const { return ".bt_preset"; }
juce::String AppAdapterImpl::getBundleId() const { return "com.example.velunor.brimtor"; }

juce::String AppAdapterImpl::getVersionDocumentUrl() const
{
    return addresses.versionDocumentBaseUrl + getProductName().replace (" ", "_") + ".json";
}
} // namespace cmn
