#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{
class PropertiesPanel;

/** A page of the settings dialog. A page that answers a properties panel takes part in the
    dialog's search. [message thread] */
class ISettingsDialogPanel : public juce::Component
{
public:
    ~ISettingsDialogPanel() override = default;

    /** The page's properties panel (owned by the page), or null. */
    virtual PropertiesPanel* getPropertiesPanel() = 0;
};
} // namespace cmn
