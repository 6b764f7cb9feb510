/*
 * Gives control panels a scaled background, proportional control layout, a seasonal drawing and
 * mouse handling. A valid picture sets the panel's size, and resized turns the fractions held by
 * each control's strip into pixels. A press goes to the enclosing frame if there is one; otherwise
 * it sets an anchor from which drags are reported to the editor. The pop-up menu is requested by a
 * right click or, with touch, by a timer that movement or release stops.
 */
#include "controls/panels/PluginControlPanel.h"

#include "constants/StateKeys.h"
#include "controls/panels/PluginControlPanelFrame.h"
#include "look/EmbeddedPictures.h"
#include "look/ImageResampling.h"
#include "look/widgets/IEditorContext.h"
#include "presets/UIState.h"
#include "resources/EmbeddedResources.h"

#include <cmath>
#include <limits>

namespace cmn
{

namespace
{
bool mainSourceIsTouch()
{
    // Asked once per process; later calls return the first answer, even if the main input source
    // changes.
    static const bool touch = juce::Desktop::getInstance().getMainMouseSource().isTouch();
    return touch;
}

std::unique_ptr<juce::Drawable> loadDecoration (int resourceId)
{
    if (resourceId == 0)
        return {};

    juce::MemoryBlock svg;
    if (! getResource (resourceId, svg))
        return {};
    return loadSvgDrawable (svg.getData(), svg.getSize());
}
} // namespace

PluginControlPanel::PluginControlPanel (IEditorContext& owner, juce::Image background, float scaleToUse)
    : editor (owner),
      scale (scaleToUse)
{
    // The date is read only here, so a panel left open past midnight keeps the decoration it
    // started with.
    seasonalDecoration = loadDecoration (decorationResourceFor (currentDate()));
    setOpaque (false);

    if (getUIStateInt (editor.getUIState(), StateKeys::viewMode, 0) == 0)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (background.isValid())
    {
        backgroundImage = background;
        nativeWidth = background.getWidth();
        nativeHeight = background.getHeight();
        setSize (juce::roundToInt (scale * (float) nativeWidth), juce::roundToInt (scale * (float) nativeHeight));
    }
}

PluginControlPanel::~PluginControlPanel()
{
    stopTimer();
    // Removing from the back leaves the indices of the remaining controls unchanged.
    for (int i = controls.size(); --i >= 0;)
        controls.remove (i);
    seasonalDecoration.reset();
}

int PluginControlPanel::decorationResourceFor (const juce::Time& localDate)
{
    const auto month = localDate.getMonth(); // 0 = January
    const auto day = localDate.getDayOfMonth();

    // Months count from 0, so this covers 21 to 31 December and the next test 21 to 31 October; 20
    // December gives 0, no decoration.
    if (month == 11 && day >= 21)
        return winterDecorationId;
    if (month == 9 && day >= 21)
        return autumnDecorationId;
    return 0;
}

juce::Rectangle<int> PluginControlPanel::boundsFromRelative (juce::Rectangle<double> r, int w, int h)
{
    auto clampToInt = [] (double v)
    {
        // Converting a double outside the range of int is undefined, so the value is limited
        // before the cast.
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), v);
    };

    // Edges round outwards so that no part of the control is cut off. For x 0.107143 and width
    // 0.225275 on a panel 198 wide, 21.2 becomes 21 and 65.8 becomes 66, a width of 45.
    const auto left = clampToInt (std::floor (r.getX() * w));
    const auto top = clampToInt (std::floor (r.getY() * h));
    const auto right = clampToInt (std::ceil (r.getRight() * w));
    const auto bottom = clampToInt (std::ceil (r.getBottom() * h));
    return { left, top, right - left, bottom - top };
}

void PluginControlPanel::resized()
{
    for (auto* control : controls)
    {
        if (auto* strip = control->getStrip())
            control->setBounds (boundsFromRelative (strip->getRelativeBounds(), getWidth(), getHeight()));
        else
            control->setBounds ({});
    }
}

void PluginControlPanel::paintSeasonalDecoration (juce::Graphics& g) const
{
    if (seasonalDecoration == nullptr)
        return;

    const juce::Rectangle<int> corner (getWidth() - decorationSide - decorationMargin, decorationMargin, decorationSide,
                                       decorationSide);
    seasonalDecoration->drawWithin (g, corner.toFloat(), juce::RectanglePlacement::stretchToFit, 1.0f);
}

void PluginControlPanel::paint (juce::Graphics& g)
{
    const auto area = getBackgroundArea();

    if (! backgroundImage.isValid())
    {
        g.setColour (juce::Colour (noPictureColour));
        g.fillRect (area);
        return;
    }

    if (area.isEmpty())
        return;

    // Resampled once for the pixels it covers, at whatever view scale or zoom:
    // resampled on every paint instead, it made a repaint at 150 % several
    // times slower than at 100 %.
    background.draw (g, area, [this] (int width, int height, float)
                     { return resizeImageHighQuality (backgroundImage, width, height); });
}

juce::AffineTransform PluginControlPanel::getBackgroundPicturePlacement()
{
    const auto area = getBackgroundArea();
    if (nativeWidth < 1 || nativeHeight < 1)
        return getBackgroundPlacement();

    // Scaling precedes the move, so the area's offset is not scaled; the background's own
    // placement is applied last.
    return juce::AffineTransform::scale ((float) area.getWidth() / (float) nativeWidth, (float) area.getHeight() / (float) nativeHeight)
        .translated (area.getPosition().toFloat())
        .followedBy (getBackgroundPlacement());
}

void PluginControlPanel::mouseDown (const juce::MouseEvent& e)
{
    toFront (true);

    // Inside a frame the frame owns the drag; otherwise the editor moves the panel.
    if (auto* frame = getFrame())
        frame->mouseDown (e.getEventRelativeTo (frame));
    else
        dragAnchor = localPointToGlobal (juce::Point<int> (getWidth() / 2, getHeight() / 2));

    if (mainSourceIsTouch())
        startTimer (longPressMs);
    else if (e.mods.isPopupMenu())
        popupMenuRequested();
}

void PluginControlPanel::mouseDrag (const juce::MouseEvent& e)
{
    // A finger that has moved 6 pixels or more is dragging, so the long press no longer counts.
    if (mainSourceIsTouch() && e.getMouseDownPosition().getDistanceFrom (e.getPosition()) >= 6)
        stopTimer();

    if (e.mods.isPopupMenu())
        return;

    if (auto* frame = getFrame())
    {
        frame->mouseDrag (e.getEventRelativeTo (frame));
        return;
    }

    // The offset is the whole movement since the press, which is why the anchor stays fixed during
    // a drag.
    editor.controlPanelDragged (dragAnchor + (e.position - e.mouseDownPosition).roundToInt());
}

void PluginControlPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto* frame = getFrame())
        frame->mouseDoubleClick (e);
}

PluginControlPanelFrame* PluginControlPanel::getFrame() const
{
    return dynamic_cast<PluginControlPanelFrame*> (getParentComponent());
}

void PluginControlPanel::mouseUp (const juce::MouseEvent&)
{
    if (! mainSourceIsTouch())
        return;

    stopTimer();
    // The callback captures nothing, so it can still run after the panel has been deleted.
    juce::Timer::callAfterDelay (250, [] { juce::PopupMenu::dismissAllActiveMenus(); });
}

void PluginControlPanel::timerCallback()
{
    // A timer repeats until stopped; stopping it first gives one menu request per long press.
    stopTimer();
    popupMenuRequested();
}

} // namespace cmn
