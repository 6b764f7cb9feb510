#pragma once

#include "look/widgets/ShellButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class PluginEditor;
class SettingsFile;

/**
    A 400 x 60 strip along the editor's bottom edge that shows the maker's
    banners in turn, one every 5 s with a 1.5-s cross-fade. A click on a banner
    opens its page in the desktop's browser; the close button removes the bar
    for the rest of the editor's life.

    The editor makes it at most once every 12 hours (passGate). A settings store
    without "pb" (a fresh install) shows none and is not written, so a new user
    never sees the bar until something else records a first time.

    Message thread only.
*/
class PluginPromoBar : public juce::Component,
                       public juce::Timer,
                       public juce::ChangeListener
{
public:
    /** One banner: its picture fitted into the bar, and the page it opens. */
    class PromoComponent : public juce::Component
    {
    public:
        PromoComponent (PluginPromoBar& owner, int resourceId, const juce::String& link);
        ~PromoComponent() override;

        PluginPromoBar* bar;
        const int resourceId;
        juce::Image image;
        const juce::String link;

        void mouseDown (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override {}
    };

    static constexpr int width = 400;
    static constexpr int height = 60;
    static constexpr int rotationMs = 5000;
    static constexpr int fadeMs = 1500;
    static constexpr double gateHours = 12.0;

    /** Settings key of the time (ms since 1970) the bar was last shown. */
    static constexpr const char* shownAtKey = "pb";

    /** True when the bar is due at nowMs: "pb" is present and at least 12 hours
        old. A due gate records nowMs in "pb" (not saved here). */
    static bool passGate (SettingsFile& settings, double nowMs);

    /** The current time in ms since 1970. */
    static double nowMs();

    explicit PluginPromoBar (PluginEditor& editor);
    ~PluginPromoBar() override;

    /** Banner resource ids in rotation order. */
    static const std::array<int, 7>& bannerIds();

    const juce::OwnedArray<PromoComponent>& getItems() const noexcept { return items; }
    PromoComponent* getCurrent() const noexcept { return current; }
    PromoComponent* getIncoming() const noexcept { return incoming; }
    DismissButton& getCloseButton() noexcept { return *closeButton; }
    juce::ComponentAnimator& getAnimator() noexcept { return animator; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    PluginEditor& editor;
    std::unique_ptr<DismissButton> closeButton;
    juce::OwnedArray<PromoComponent> items;
    PromoComponent* current = nullptr;
    PromoComponent* incoming = nullptr;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPromoBar)
};

} // namespace cmn
