/*
 * Rotates embedded banner pictures with a cross-fade and decides from a stored time whether the
 * strip may appear. The timer picks incoming as the banner after current and starts both fades;
 * once the animator is idle, changeListenerCallback() makes incoming the new current. The close
 * button only posts a message, and the editor then removes the bar.
 */
#include "editor/PluginPromoBar.h"

#include "constants/ThemeColourTable.h"
#include "editor/PluginEditor.h"
#include "look/EmbeddedPictures.h"
#include "look/ExternalOpener.h"
#include "look/ImageResampling.h"
#include "processor/SettingsFile.h"

namespace cmn
{

const std::array<int, 7>& PluginPromoBar::bannerIds()
{
    static const std::array<int, 7> ids { 64040, 64039, 64038, 64037, 64034, 64036, 64035 };
    return ids;
}

namespace
{
juce::String linkFor (int index)
{
    // The page number is the banner's place in bannerIds() counted from 1 (index 0 gives page 1),
    // so reordering the ids also changes which page each picture opens.
    return "https://www.corvane.com/offers/" + juce::String (index + 1) + "/";
}
} // namespace

bool PluginPromoBar::passGate (SettingsFile& settings, double now)
{
    // With no stored time the default is now itself, so the age is 0 and the gate refuses. An age
    // of exactly 12 hours, 43200000 ms, passes because the comparison is strict.
    const auto last = settings.getDoubleSetting (shownAtKey, now);
    if ((now - last) * 0.001 / 3600.0 < gateHours)
        return false;

    settings.getSettingsTree().setProperty (shownAtKey, now, nullptr);
    return true;
}

double PluginPromoBar::nowMs()
{
    return (double) juce::Time::currentTimeMillis();
}

//==============================================================================
PluginPromoBar::PromoComponent::PromoComponent (PluginPromoBar& owner, int id, const juce::String& page)
    : bar (&owner), resourceId (id), image (loadEmbeddedImage (id)), link (page)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PluginPromoBar::PromoComponent::~PromoComponent() = default;

void PluginPromoBar::PromoComponent::mouseDown (const juce::MouseEvent&)
{
    ExternalOpener::openUrl (link);
}

void PluginPromoBar::PromoComponent::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto background = findColour (ThemeColours::toolbarBackground);

    g.fillAll (background);
    g.setColour (background.contrasting (0.1f));
    g.fillRect (0, 0, w, juce::jmin (h, 1));

    if (! image.isValid() || image.getWidth() < 1 || image.getHeight() < 1)
        return;

    // Fits the picture to the height first, then to the width if that came out too wide. In 400 x
    // 60 an 800 x 100 picture would be 480 wide, so it becomes 400 x 50, drawn at y = 5.
    auto fw = (double) image.getWidth() * h / image.getHeight();
    auto fh = (double) h;
    if (fw > w)
    {
        fw = w;
        fh = (double) w * image.getHeight() / image.getWidth();
    }

    if (image.getWidth() != juce::roundToInt (fw) || image.getHeight() != juce::roundToInt (fh))
    {
        auto resized = resizeImageHighQuality (image, juce::roundToInt (fw), juce::roundToInt (fh));
        if (! resized.isValid())
            return;
        // The scaled picture replaces the loaded one, so further paints at this size skip the
        // resampling.
        image = resized;
    }

    if (! g.getClipBounds().isEmpty())
        g.drawImageAt (image, juce::roundToInt ((w - fw) / 2.0), juce::roundToInt ((h - fh) / 2.0));
}

//==============================================================================
PluginPromoBar::PluginPromoBar (PluginEditor& owner) : editor (owner)
{
    setOpaque (true);

    for (size_t i = 0; i < bannerIds().size(); ++i)
        items.add (new PromoComponent (*this, bannerIds()[i], linkFor ((int) i)));

    for (auto* item : items)
    {
        item->setAlpha (item == items.getFirst() ? 1.0f : 0.0f);
        addChildComponent (item);
    }

    closeButton = std::make_unique<DismissButton>();
    addAndMakeVisible (*closeButton);

    // The editor removes and deletes the bar: from the queue, never from inside
    // the button's own click.
    closeButton->onClick = [this]
    {
        juce::Component::SafePointer<PluginPromoBar> self (this);
        juce::MessageManager::callAsync ([self]
        {
            if (auto* bar = self.getComponent())
                bar->editor.removePromoBar();
        });
    };

    animator.addChangeListener (this);

    current = items.getFirst();
    if (current != nullptr)
        current->setVisible (true);

    // Sizing calls resized(), which uses closeButton unchecked, so the button must exist by now.
    setSize (width, height);
    startTimer (rotationMs);
}

PluginPromoBar::~PluginPromoBar()
{
    stopTimer();
    animator.removeChangeListener (this);
    animator.cancelAllAnimations (false);
}

void PluginPromoBar::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::toolbarBackground));
}

void PluginPromoBar::resized()
{
    // A running fade holds the bounds it began with. Ending it first keeps it from setting them
    // over the new ones.
    animator.cancelAllAnimations (true);

    for (auto* item : { current, incoming })
        if (item != nullptr)
            item->setBounds (getLocalBounds());

    closeButton->setBounds (getWidth() - 30, 2, 28, 28);
}

void PluginPromoBar::timerCallback()
{
    animator.cancelAllAnimations (true);

    if (! items.isEmpty())
    {
        const auto at = items.indexOf (current);
        // Wraps from the last banner to the first: (6 + 1) % 7 is 0. An unknown current, index -1,
        // also starts at 0.
        auto* next = items[at < 0 ? 0 : (at + 1) % items.size()];
        incoming = next;
        next->setBounds (getLocalBounds());
        next->setVisible (true);
        next->toFront (false);
        closeButton->toFront (false);
        animator.fadeIn (next, fadeMs);
    }
    else
    {
        incoming = nullptr;
    }

    if (current != nullptr && current != incoming)
    {
        if (current->isShowing())
            animator.fadeOut (current, fadeMs);
        current->setVisible (false);
    }
}

void PluginPromoBar::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Messages that come while a fade still runs are ignored, so incoming takes over only when
    // both fades are done.
    if (source != &animator || animator.isAnimating())
        return;

    if (current != nullptr && current != incoming)
        current->setVisible (false);
    if (incoming != nullptr)
    {
        current = incoming;
        incoming = nullptr;
    }
}

} // namespace cmn
