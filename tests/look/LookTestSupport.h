#pragma once

#include "app/services/SettingsFile.h"
#include "look/Themes.h"
#include "look/themes/ThemeColours.h"
#include "tests/common/TestSupport.h"

#include <memory>

namespace looktest
{
/** A settings store of this test's own (fresh HOME), optionally started from a given file text,
    with the desktop scale left alone, the look's theme repair in place and the fallback theme
    names at their start values. */
class SettingsFixture
{
public:
    explicit SettingsFixture (const juce::String& fileText = {})
    {
        cmn::SettingsFile::setScaleApplier ([] (float) {});
        cmn::installThemeSettingsRepair();
        cmn::defaultThemeNames() = juce::StringArray { "Default", "Dark" };
        if (fileText.isNotEmpty())
        {
            const auto file = cmn::SettingsFile::getDefaultLocation();
            file.getParentDirectory().createDirectory();
            file.replaceWithText (fileText);
        }
        settings = cmn::SettingsFile::getInstance();
    }

    ~SettingsFixture() { cmn::SettingsFile::setScaleApplier (nullptr); }

    testutil::ScopedFreshHome home;
    std::shared_ptr<cmn::SettingsFile> settings;
};

/** A settings file text with the given root attributes, Colours content and active themes. */
inline juce::String settingsText (const juce::String& rootAttributes, const juce::String& colours,
                                  const juce::String& first = "Default", const juce::String& second = "Dark")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GlobalSettings " + rootAttributes + "><RecentPaths/><Colours>"
           + colours + "</Colours><ActiveThemes first=\"" + first + "\" second=\"" + second + "\"/></GlobalSettings>";
}
} // namespace looktest
