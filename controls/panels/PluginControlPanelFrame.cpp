/*
 * Draws a dark, draggable frame around a control panel that is owned elsewhere, and switches
 * between the full panel and a small logo tile. The constructor, the header button and a
 * double-click all change state through setCollapsed, which stores the flag, shows or hides the
 * panel and resizes the frame; the resize then lays out the header in resized. The frame's size is
 * derived from the panel's, so the panel needs its size beforehand. Dragging does not move the
 * frame here: the wanted centre, in screen coordinates, goes to the editor.
 */
#include "controls/panels/PluginControlPanelFrame.h"

#include "constants/StateKeys.h"
#include "controls/panels/PluginControlPanel.h"
#include "look/EmbeddedPictures.h"
#include "look/Fonts.h"
#include "look/ImageResampling.h"
#include "look/widgets/IEditorContext.h"
#include "presets/UIState.h"
#include "resources/EmbeddedResources.h"

#include <cmath>

namespace cmn
{
namespace
{
// Gives null when the resource is missing or does not load as a drawable, so the paint code tests
// each icon before using it.
std::unique_ptr<juce::Drawable> svgResource (int id, bool blackToWhite)
{
    juce::MemoryBlock data;
    if (! getResource (id, data))
        return {};
    auto drawable = loadSvgDrawable (data.getData(), data.getSize());
    if (drawable != nullptr && blackToWhite)
        drawable->replaceColour (juce::Colours::black, juce::Colours::white);
    return drawable;
}

constexpr float labelFontHeight = 14.0f;
} // namespace

//==============================================================================
PluginControlPanelFrame::CollapseButton::CollapseButton (PluginControlPanelFrame& owner)
    : frame (owner), collapseIcon (svgResource (64009, true)), expandIcon (svgResource (64010, true))
{
}

PluginControlPanelFrame::CollapseButton::~CollapseButton() = default;

// A press wins over a hover, so a button that is both is drawn fully opaque.
float PluginControlPanelFrame::CollapseButton::opacityFor (bool highlighted, bool down) noexcept
{
    return down ? 1.0f : highlighted ? 0.75f : 0.5f;
}

void PluginControlPanelFrame::CollapseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto inner = getLocalBounds().reduced (contentInset);
    const auto iw = inner.getWidth();
    const auto ih = inner.getHeight();
    const auto& label = currentLabel();
    auto* icon = collapsed ? expandIcon.get() : collapseIcon.get();
    // Integer arithmetic: a 20 px high button leaves ih = 12 after the inset, so the icon is 3 *
    // 12 / 5 = 7 px. Without an icon its width counts as 0 and the label centres alone.
    const auto iconSize = icon != nullptr ? 3 * ih / 5 : 0;

    const auto font = Fonts::getFont (0).withHeight (labelFontHeight);
    const auto textBox = (int) std::ceil (font.getStringWidthFloat (label)) + 2 * ih / 3;
    // Space left once half a height of padding at each end, the icon and the text box are taken.
    // Half of it goes before the label, which centres label and icon as one group.
    const auto free = juce::jmax (iw - 2 * (ih / 2), 0) - iconSize - textBox;
    const auto left = inner.getX() + ih / 2 + free / 2;

    const auto a = opacityFor (highlighted, down);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) juce::roundToInt (a * 255.0f)));
    g.setFont (font);
    g.drawText (label, left, inner.getY(), textBox, ih, juce::Justification::centredLeft, false);

    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<int> (left + textBox, inner.getY() + (ih - iconSize) / 2, iconSize, iconSize).toFloat(),
                          juce::RectanglePlacement::centred, a);
}

//==============================================================================
PluginControlPanelFrame::PluginControlPanelFrame (IEditorContext& owner, PluginControlPanel& panel)
    : editor (owner), controlPanel (panel), logoImage (loadEmbeddedImage (owner.getLogoImageId()))
{
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    gripIcon = svgResource (64011, false);
    addAndMakeVisible (controlPanel);

    // The button has to exist before setCollapsed runs below, which dereferences it directly and
    // through getLabelWidth.
    collapseButton = std::make_unique<CollapseButton> (*this);
    collapseButton->onClick = [this] { setCollapsed (! collapsed); };
    addAndMakeVisible (*collapseButton);

    auto* ui = editor.getUIState();
    const auto tree = ui != nullptr ? ui->getTree() : juce::ValueTree();
    // Called even when nothing is stored, because this call also gives the frame its first size.
    // The frame is not showing yet, so the editor gets no drag message from it.
    setCollapsed (tree.isValid() && tree.hasProperty (StateKeys::frameCollapsed) ? (bool) tree.getProperty (StateKeys::frameCollapsed) : false);

    // The frame may be deleted within the second, so the callback holds a weak reference; a
    // deleted frame yields null and nothing happens. A collapsed frame has hidden its panel, which
    // then takes no focus.
    juce::WeakReference<juce::Component> self (this);
    juce::Timer::callAfterDelay (1000, [self]
    {
        if (auto* frame = dynamic_cast<PluginControlPanelFrame*> (self.get()))
            if (frame->controlPanel.isVisible())
                frame->controlPanel.grabKeyboardFocus();
    });
}

PluginControlPanelFrame::~PluginControlPanelFrame()
{
    removeChildComponent (&controlPanel);
}

// Measures both labels, not just the current one, so the button keeps its width when the label
// flips.
int PluginControlPanelFrame::getLabelWidth() const
{
    const auto font = Fonts::getFont (1).withHeight (labelFontHeight);
    float widest = 0.0f;
    for (auto& label : collapseButton->labels)
        widest = juce::jmax (widest, font.getStringWidthFloat (label));
    return (int) std::ceil (widest);
}

juce::Point<int> PluginControlPanelFrame::screenCentre() const
{
    return localPointToGlobal (getLocalBounds().getCentre());
}

void PluginControlPanelFrame::setCollapsed (bool c)
{
    collapsed = c;
    setUIStateProperty (editor.getUIState(), StateKeys::frameCollapsed, c);

    controlPanel.setVisible (! c);
    dragAnchor = screenCentre();

    // Read before setBounds: the new x is worked out from the old right edge, so the left edge is
    // the one that moves.
    const auto right = getRight();
    int w, h;
    if (c)
    {
        // The four header heights are the grip square, two for padding inside the button and the
        // free square at the right end. A 50 px label gives 50 + 80 = 130, which beats 120 + 4 =
        // 124.
        w = juce::jmax (getCollapsedWidth() + 4, getLabelWidth() + 4 * headerHeight);
        h = getCollapsedHeight() + 4 + headerHeight;
    }
    else
    {
        w = controlPanel.getWidth() + 4;
        h = headerHeight + controlPanel.getHeight() + 4;
    }
    setBounds (right - w, getY(), w, h);

    collapseButton->collapsed = c;
    collapseButton->repaint();

    // The centre has shifted with the new size, so the editor is told of it as if the frame had
    // been dragged there.
    if (isShowing())
        editor.controlPanelDragged (localAreaToGlobal (getLocalBounds()).getCentre());
}

void PluginControlPanelFrame::resized()
{
    auto header = getLocalBounds().removeFromTop (headerHeight);
    if (collapseButton != nullptr)
    {
        // A header-high square stays free at the right end.
        header.removeFromRight (headerHeight);
        collapseButton->setBounds (header.removeFromRight (getLabelWidth() + 2 * headerHeight));
    }
    controlPanel.setTopLeftPosition (0, juce::jmin (getHeight(), headerHeight));
}

void PluginControlPanelFrame::paint (juce::Graphics& g)
{
    shadow.drawForRectangle (g, getLocalBounds());

    auto r = getLocalBounds();
    // The content stops short of the right and bottom edges, so the shadow drawn first stays
    // visible there.
    r.removeFromRight (shadowMargin);
    r.removeFromBottom (shadowMargin);
    const auto header = r.removeFromTop (juce::jmin (r.getHeight(), headerHeight));
    const auto body = r;

    g.setColour (juce::Colour (headerColour));
    g.fillRect (header);

    if (gripIcon != nullptr)
    {
        gripIcon->drawWithin (g, header.withWidth (header.getHeight()).reduced (gripInset).toFloat(),
                              juce::RectanglePlacement::fillDestination, 0.5f);
    }

    // While expanded the panel itself, a child component, fills the area below the header.
    if (! collapsed)
        return;

    g.setColour (juce::Colour (tileColour));
    g.fillRect (body);

    if (! logoImage.isValid())
        return;

    const auto logoArea = body.reduced (logoMargin);
    // With the default collapsed size the body is 100 px high, so the side is 100 - 2 * 10 = 80.
    const auto side = juce::jmin (logoArea.getWidth(), logoArea.getHeight());
    if (side <= 0)
        return;
    if (logoImage.getWidth() != side || logoImage.getHeight() != side)
    {
        auto resized = resizeImageHighQuality (logoImage, side, side);
        if (! resized.isValid())
            return;
        // The scaled copy replaces the member, so later paints at the same size skip the
        // resampling.
        logoImage = resized;
    }

    if (! g.getClipBounds().isEmpty())
        g.drawImageAt (logoImage, body.getX() + (body.getWidth() - side) / 2, body.getY() + (body.getHeight() - side) / 2);
}

void PluginControlPanelFrame::mouseDown (const juce::MouseEvent&)
{
    toFront (true);
    dragAnchor = screenCentre();
}

void PluginControlPanelFrame::mouseDrag (const juce::MouseEvent& e)
{
    // Drags do nothing while the stored view mode is above 0, or when the popup-menu button is
    // held.
    if (getUIStateInt (editor.getUIState(), StateKeys::viewMode, 0) > 0 || e.mods.isPopupMenu())
        return;
    // Adds the pointer's travel to the centre saved in mouseDown: an anchor of (500, 300) and a
    // travel of (10, -5) ask for (510, 295).
    editor.controlPanelDragged (dragAnchor + (e.position - e.mouseDownPosition).roundToInt());
}

void PluginControlPanelFrame::mouseDoubleClick (const juce::MouseEvent&)
{
    setCollapsed (! collapsed);
}

} // namespace cmn
