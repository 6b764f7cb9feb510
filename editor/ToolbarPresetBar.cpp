#include "editor/PluginToolbar.h"

namespace cmn
{

// The toolbar's preset slot stays empty until the program has a preset bar.
std::unique_ptr<juce::Component> PluginToolbar::createPresetBar (PluginEditor&)
{
    return {};
}

} // namespace cmn
