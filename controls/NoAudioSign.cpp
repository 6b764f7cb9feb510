#include "controls/NoAudioSign.h"

#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"
#include "controls/StatusBarButton.h"
#include "look/Contrast.h"
#include "look/TextDrawing.h"
#include "processor/IAppAdapter.h"

namespace cmn
{

NoAudioSign::NoAudioSign (IAppAdapter& adapter)
{
    problem.referTo (adapter.audioProblem);
    problem.addListener (this);
    update();
}

NoAudioSign::~NoAudioSign()
{
    problem.removeListener (this);
}

void NoAudioSign::valueChanged (juce::Value&)
{
    update();
}

void NoAudioSign::update()
{
    const auto reason = getProblem();
    setTooltip (reason);
    setVisible (reason.isNotEmpty());
    repaint();
}

void NoAudioSign::paint (juce::Graphics& g)
{
    // Drawn as the status row's buttons draw their icon and text, in the
    // accent shaded as far as the row's background needs for text.
    const auto colour = contrast::shadedInk (findColour (ThemeColours::toolbarAccentedText),
                                             findColour (ThemeColours::toolbarBackground));
    const auto w = getWidth();
    const auto h = getHeight();
    const auto iw = juce::jmin (w, StatusBarButton::iconWidth);

    drawIconText (g, Icons::messageBox, { 0, 0, iw, h }, colour, StatusBarButton::iconSize);
    drawFittedTextLeft (g, text, { iw, 0, w - iw, h }, colour, 0.9f, StatusBarButton::textHeight);
}

} // namespace cmn
