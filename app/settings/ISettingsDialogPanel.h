#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

class PropertiesPanel;

/** One page of the settings dialog: it shows its settings in a properties
    panel, which the dialog's search reads. */
class ISettingsDialogPanel : public juce::Component
{
public:
    ~ISettingsDialogPanel() override = default;

    /** The page's properties panel; it lives as long as the page. */
    virtual PropertiesPanel& getPropertiesPanel() = 0;
};

} // namespace cmn
