#include "controls/PluginStatusBar.h"

#include "constants/Icons.h"
#include "constants/ParamIDs.h"
#include "constants/ThemeColourTable.h"
#include "controls/CPUMeter.h"
#include "controls/DryWetControl.h"
#include "controls/InputSelector.h"
#include "controls/OsControl.h"
#include "look/Fonts.h"
#include "look/TextDrawing.h"
#include "look/widgets/IEditorContext.h"
#include "processor/BoolParameter.h"
#include "processor/PluginProcessor.h"
#include "processor/SettingsFile.h"

namespace cmn
{

namespace
{
// The glyph fills the button's height at this ratio.
constexpr float glyphHeightRatio = 1.0f / 1.2f;

// The shadow glyph behind the bypass symbol while processing runs.
constexpr float shadowGlyphScale = 1.1f;
constexpr juce::uint8 shadowGlyphAlpha = 0x40;

// Hover highlight of the bypass button: inset (pixels) and corner size.
constexpr int hoverInsetX = 3;
constexpr int hoverInsetY = 4;
constexpr float hoverCorner = 5.0f;

const juce::Colour disabledGlyph { 0xff808080 };

// The selector and faders leave 2 pixels above and below.
constexpr int childInset = 2;
} // namespace

//==============================================================================
PluginStatusBar::PluginStatusBar (IEditorContext& e)
    : editor (e),
      settings (e.getPluginProcessor().getSettings())
{
    setOpaque (true);

    bypassButton = std::make_unique<BypassButton>();
    auto& processor = editor.getPluginProcessor();
    if (dynamic_cast<cvb::BoolParameter*> (processor.getParameterTree().getParameter (ParamIDs::bypass)) != nullptr)
    {
        bypassButton = std::make_unique<BypassButton>();
        bypassButton->setButtonText (Icons::bypass);
        bypassButton->setTooltip ("Enable/disable processing");
        bypassButton->setClickingTogglesState (true);
        bypassAttachment.reset (processor.createButtonAttachment (ParamIDs::bypass, *bypassButton));
        addAndMakeVisible (*bypassButton);
    }

    inputSelector = std::make_unique<InputSelector> (editor);
    addAndMakeVisible (*inputSelector);
    inputMeter = std::make_unique<LevelMeter> (editor, true);
    addAndMakeVisible (*inputMeter);
    cpuMeter = std::make_unique<CPUMeter> (editor);
    addAndMakeVisible (*cpuMeter);
    dryWet = std::make_unique<DryWetControl> (editor);
    addAndMakeVisible (*dryWet);
    oversampling = std::make_unique<OsControl> (editor);
    addAndMakeVisible (*oversampling);
    outputMeter = std::make_unique<LevelMeter> (editor, false);
    addAndMakeVisible (*outputMeter);

    lookAndFeelChanged();
}

PluginStatusBar::~PluginStatusBar()
{
    settings.reset();
    oversampling.reset();
    dryWet.reset();
    cpuMeter.reset();
    outputMeter.reset();
    inputMeter.reset();
    inputSelector.reset();
    bypassAttachment.reset();
    bypassButton.reset();
}

void PluginStatusBar::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::toolbarBackground));
    g.setColour (findColour (ThemeColours::outline));
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), 1));
}

void PluginStatusBar::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto r = juce::jmax (w - 2 * margin, 0);
    auto x = margin;

    const auto gap = [&r] (int wanted)
    {
        const auto g = juce::jmin (r, wanted);
        r -= g;
        return g;
    };

    // The button's square stays reserved even when the button is not shown.
    if (bypassButton != nullptr)
    {
        const auto side = juce::jmin (r, h);
        bypassButton->setBounds (margin, 0, side, juce::jmax (h, 0));
        r -= side;
        x = margin + side;
        x += gap (margin);
        x += gap (margin);
    }

    const auto hc = juce::jmax (h, 4) - 2 * childInset;

    const auto placeLeft = [&] (juce::Component* c, int wanted, int gapAfter)
    {
        const auto cw = juce::jmin (r, wanted);
        if (c != nullptr)
            c->setBounds (x, childInset, juce::jmax (cw, 0), hc);
        x += cw;
        r -= cw;
        x += gap (gapAfter);
    };

    placeLeft (inputSelector.get(), selectorWidth, selectorGap);
    placeLeft (inputMeter.get(), faderWidth, margin);

    {
        const auto cw = juce::jmin (r, faderWidth);
        if (outputMeter != nullptr)
            outputMeter->setBounds (x + r - cw, childInset, juce::jmax (cw, 0), hc);
        r -= cw;
        gap (margin);
    }

    juce::Component* const callouts[] = { cpuMeter.get(), oversampling.get(), dryWet.get() };  // from the right
    for (auto* c : callouts)
    {
        if (c == nullptr)
            continue;

        const auto shown = r > calloutWidth;
        c->setVisible (shown);
        if (! shown)
            continue;

        const auto cw = juce::jmin (r, calloutWidth);
        c->setBounds (x + r - cw, 0, cw, juce::jmax (h, 0));
        r -= cw;
        gap (margin);
    }
}

//==============================================================================
void PluginStatusBar::BypassButton::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto over = isMouseOver (true);
    const auto on = getToggleState();

    if (over)
    {
        g.setColour (findColour (ThemeColours::toolbarHover));
        g.fillRoundedRectangle (juce::Rectangle<int> (hoverInsetX, hoverInsetY, juce::jmax (w - 2 * hoverInsetX, 0),
                                                      juce::jmax (h - 2 * hoverInsetY, 0)).toFloat(),
                                hoverCorner);
    }

    auto c = ! isEnabled() ? disabledGlyph : findColour (on ? ThemeColours::toolbarText : ThemeColours::toolbarActiveText);
    if (isEnabled() && over)
        c = c.brighter (on ? 0.8f : 0.4f);

    const auto area = getLocalBounds();
    if (on)
    {
        drawIconText (g, getButtonText(), area, c, -1);
        return;
    }

    const auto glyphHeight = (float) h * glyphHeightRatio;
    const auto shadow = c.darker (0.4f);
    g.setFont (Fonts::fontOnSlot (Fonts::iconFont).withHeight (glyphHeight * shadowGlyphScale));
    g.setColour (juce::Colour (shadow.getRed(), shadow.getGreen(), shadow.getBlue(), shadowGlyphAlpha));
    g.drawText (getButtonText(), area, juce::Justification::centred, false);

    g.setFont (Fonts::fontOnSlot (Fonts::iconFont).withHeight (glyphHeight));
    g.setColour (c);
    g.drawText (getButtonText(), area, juce::Justification::centred, false);
}

//==============================================================================
PluginStatusBar::LevelMeter::LevelMeter (IEditorContext& e, bool isInput)
    : HorzLevelFader (e)
{
    auto& processor = editor.getPluginProcessor();
    const auto& id = isInput ? ParamIDs::inLevel : ParamIDs::outLevel;
    attachment.reset (processor.createSliderAttachment (id, getSlider()));
    setLevelMeasurer (isInput ? processor.getInputLevelMeasurer() : processor.getOutputLevelMeasurer());
    getSlider().setPrefix (isInput ? "Inp: " : "Out: ");
    lookAndFeelChanged();
}

PluginStatusBar::LevelMeter::~LevelMeter()
{
    // The attachment goes while the slider it drives still exists.
    attachment.reset();
}

void PluginStatusBar::LevelMeter::lookAndFeelChanged()
{
    setBarBackground (findColour (ThemeColours::toolbarBackground).contrasting (0.1f));
    for (int i = 0; i < getNumBars(); ++i)
        getBar (i)->repaint();
}

} // namespace cmn
