#pragma once

#include "controls/ParamControlBase.h"
#include "look/PhysicalPixelImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{

class IEditorContext;
class PluginControlPanelFrame;

/**
    Base of the panels that show a product's controls (the pedal face, the
    compact plate). It draws the panel's background picture resampled to the
    size it is painted at, owns the panel's controls and places them by the
    relative bounds of their film strips, hands drags to the editor's
    controlPanelDragged hook and secondary clicks to popupMenuRequested, and
    picks a seasonal decoration by the local date when it is built.

    The editor needs of it what it asks while building and laying out its
    compact view: the controls are made once before the panel is shown, the
    panel says whether the status bar stays visible beside it and how far below
    the top of its area it sits. The panel keeps its own size; the editor
    centres it.

    Message thread only.
*/
class PluginControlPanel : public juce::Component,
                           private juce::Timer
{
public:
    /** background may be null; with one, the panel takes the size of the
        picture times scale (rounded). */
    explicit PluginControlPanel (IEditorContext& owner, juce::Image background = {}, float scale = 1.0f);
    ~PluginControlPanel() override;

    /** Builds the panel's controls; called once, before the panel is shown. */
    virtual void createParameterControls() = 0;

    /** Reaction to a secondary click or a touch long press; nothing here. */
    virtual void popupMenuRequested() {}

    /** Whether the editor shows its status bar while this is its compact panel. */
    virtual bool isStatusBarVisible() { return true; }

    /** Pixels between the top of the editor's free area and the panel. */
    virtual int getTopMargin() { return 0; }

    /** The area the background picture fills; the whole panel here. */
    virtual juce::Rectangle<int> getBackgroundArea() { return getLocalBounds(); }

    /** Where the window that holds the panel shows the background picture:
        the map from the panel's coordinates to the window's physical pixels
        that the picture's pixels follow (PhysicalPixelImage::placementOnWindow). */
    juce::AffineTransform getBackgroundPlacement() { return PhysicalPixelImage::placementOnWindow (*this, getBackgroundArea()); }

    /** The same from the background picture's own pixels, those of the
        picture the panel was given, to the window's physical pixels: how
        large the window shows what the picture holds. From the panel's
        coordinates where there is no picture. */
    juce::AffineTransform getBackgroundPicturePlacement();

    const juce::OwnedArray<ParamControlBase>& getControls() const noexcept { return controls; }
    const juce::Drawable* getSeasonalDecoration() const noexcept { return seasonalDecoration.get(); }
    IEditorContext& getEditor() const noexcept { return editor; }

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The embedded SVG of the decoration for that local date: the winter one
        from 21 December, the autumn one from 21 October to the end of that
        month, else 0 (none). */
    static int decorationResourceFor (const juce::Time& localDate);

    /** Where panels read today's date; tests put a fixed date here. */
    static inline std::function<juce::Time()> currentDate = [] { return juce::Time::getCurrentTime(); };

    /** Colour painted where no background picture is given. */
    static constexpr juce::uint32 noPictureColour = 0xff17212b;

    static constexpr int winterDecorationId = 64031;
    static constexpr int autumnDecorationId = 64032;
    static constexpr int longPressMs = 750;

    /** The seasonal decoration's side and its distance from the top right corner, pixels. */
    static constexpr int decorationSide = 40;
    static constexpr int decorationMargin = 2;

protected:
    /** The bounds of a control with the relative bounds r on a panel of w x h:
        left and top rounded down, right and bottom rounded up. */
    static juce::Rectangle<int> boundsFromRelative (juce::Rectangle<double> r, int w, int h);

    /** Draws the seasonal decoration, if any, in the top right corner. */
    void paintSeasonalDecoration (juce::Graphics& g) const;

    IEditorContext& editor;
    juce::OwnedArray<ParamControlBase> controls;
    std::unique_ptr<juce::Drawable> seasonalDecoration;

private:
    /** The frame this panel sits in, when the editor made one. */
    PluginControlPanelFrame* getFrame() const;
    void timerCallback() override;

    juce::Point<int> dragAnchor;
    juce::Image backgroundImage;
    PhysicalPixelImage background;
    int nativeWidth = 0, nativeHeight = 0;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginControlPanel)
};

} // namespace cmn
