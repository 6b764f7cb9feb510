#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn
{

class PluginEditor;

/**
    The plain opaque panel of the editor's content area. The editor gives its main
    panel, on every layout, the area that its bars and side panels leave.

    Message thread only.
*/
class PluginPanel : public juce::Component
{
public:
    explicit PluginPanel (PluginEditor& owner);
    ~PluginPanel() override;

    /** Called once by the editor after it made the panel; the result is not used. */
    virtual bool initialise() { return true; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Told the panel and its local bounds on every resize, when set. */
    std::function<void (PluginPanel&, juce::Rectangle<int>)> resizeCallback;

protected:
    PluginEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPanel)
};

/**
    The main panel of the compact view: the background around and below the
    compact control panel; every child it holds covers it wholly.
*/
class CompactViewMainPanel : public PluginPanel
{
public:
    using PluginPanel::PluginPanel;

    void resized() override;
};

} // namespace cmn
