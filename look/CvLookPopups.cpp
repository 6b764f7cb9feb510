// Call-out boxes, bubbles and tooltips of the shared look.

#include "look/CvLook.h"

#include "constants/ThemeColourTable.h"
#include "look/StackShadow.h"

namespace cmn
{

namespace
{

constexpr float tooltipFontHeight = 14.0f;

// A character code the text can hold: 1 to 6 hex digits naming a code point
// that is not 0, not a surrogate and not beyond Unicode.
juce::juce_wchar characterCode (const juce::String& digits)
{
    // Six digits at most keep the value within 24 bits, so parsing cannot overflow before the
    // range test below.
    if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789abcdefABCDEF"))
        return 0;

    const auto code = (juce::juce_wchar) digits.getHexValue32();
    const auto surrogate = code >= 0xd800 && code <= 0xdfff;
    // 0 doubles as the answer for no character, which expandTooltipCharacterCodes tests as false.
    return code <= 0x10ffff && ! surrogate ? code : 0;
}

} // namespace

void CvLook::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                       juce::Image& cachedImage)
{
    // The shadow is blurred only while the cached image is null. Later paints reuse it, so the
    // image has to be reset when the path or the box size changes.
    if (cachedImage.isNull())
    {
        cachedImage = juce::Image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics shadow (cachedImage);
        StackShadow::drawShadow (callOutShadowKey, shadow, path, juce::Colour (0x4c000000), 8, { 0, 1 });
    }

    // Images are drawn with the opacity of the current colour, so an opaque one is set first.
    g.setColour (juce::Colours::black);
    g.drawImageAt (cachedImage, 0, 0);

    g.setColour (box.findColour (ThemeColours::popupMenuBackground));
    g.fillPath (path);

    g.setColour (box.findColour (ThemeColours::popupMenuOutline));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

int CvLook::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 20;
}

void CvLook::drawBubble (juce::Graphics& g, juce::BubbleComponent&, const juce::Point<float>& tip,
                         const juce::Rectangle<float>& body)
{
    juce::Path bubble;
    // The half-pixel inset lets the 1 px outline fill whole pixels instead of smearing over two.
    // The arrow base is at most 15 px and a fifth of either side: a 100 by 40 body gets min (15,
    // 20, 8) = 8.
    bubble.addBubble ({ body.getX() + 0.5f, body.getY() + 0.5f, std::max (body.getWidth() - 1.0f, 0.0f),
                        std::max (body.getHeight() - 1.0f, 0.0f) },
                      body.getUnion ({ tip.x, tip.y, 1.0f, 1.0f }), tip, 5.0f,
                      std::min (15.0f, std::min (0.2f * body.getWidth(), 0.2f * body.getHeight())));

    StackShadow::drawShadow (bubbleShadowKey, g, bubble, juce::Colour (0x70000000), 8, {});

    g.setColour (themeColour (ThemeColours::popupMenuBackground));
    g.fillPath (bubble);
    g.setColour (themeColour (ThemeColours::popupMenuOutline));
    g.strokePath (bubble, juce::PathStrokeType (1.0f));
}

// A line with a bracketed part becomes a semi-bold title and a regular remainder: "(Cut) Ctrl+X"
// has open = 0 and close = 4, which gives "Cut:" and then " Ctrl+X". Measuring and drawing both
// lay out their text here, so a change of font reaches the two together.
juce::TextLayout CvLook::layoutTooltip (const juce::String& text)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.setWordWrap (juce::AttributedString::byWord);

    const auto colour = themeColour (ThemeColours::popupMenuText);
    const auto regular = juce::Font (tooltipFontHeight);
    const auto title = Fonts::fontOnSlot (Fonts::interSemiBold).withHeight (tooltipFontHeight);

    juce::StringArray lines;
    lines.addLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const auto open = line.indexOfChar ('(');
        // Stays -1 without a '(' or without a ')' after it, which sends the line to the plain
        // branch.
        const auto close = open >= 0 ? line.indexOfChar (open + 1, ')') : -1;

        if (close > open)
        {
            attributed.append (line.substring (open + 1, close) + ":", title, colour);
            attributed.append (line.substring (line.indexOfChar (')') + 1) + "\n", regular, colour);
        }
        else
        {
            // Plain lines stand on lines of their own, as titled lines do.
            attributed.append (i + 1 < lines.size() ? line + "\n" : line, regular, colour);
        }
    }

    juce::TextLayout layout;
    layout.createLayout (attributed, 1000.0f);
    return layout;
}

// Replaces a space-separated word such as "#41" by its character, here "A". A word whose digits
// characterCode rejects, such as "#zz", stays as typed.
juce::String CvLook::expandTooltipCharacterCodes (const juce::String& text)
{
    auto tokens = juce::StringArray::fromTokens (text, " ", {});

    for (auto& token : tokens)
        if (token.startsWithChar ('#'))
            if (const auto code = characterCode (token.substring (1)))
                token = juce::String::charToString (code);

    return tokens.joinIntoString (" ").trimEnd();
}

juce::Rectangle<int> CvLook::getTooltipBounds (const juce::String& tipText, juce::Point<int> mouse,
                                               juce::Rectangle<int> parent)
{
    const auto layout = layoutTooltip (tipText);
    // A layout of 100 by 17 gives tw = 117 and th = 27. The 12 px added below make the window 129
    // by 39; drawTooltip takes them off again as a 6 px rim that holds the shadow.
    const auto tw = (int) (layout.getWidth() + 17.0f);
    const auto th = (int) (layout.getHeight() + 10.0f);

    const auto width = std::min (parent.getWidth(), tw + 12);
    const auto height = std::min (parent.getHeight(), th + 12);

    const auto centreX = parent.getX() + parent.getWidth() / 2;
    const auto centreY = parent.getY() + parent.getHeight() / 2;
    auto x = mouse.x <= centreX ? mouse.x + 18 : mouse.x - tw - 18;
    auto y = mouse.y <= centreY ? mouse.y : mouse.y - th - 12;

    // std::max keeps the upper limit from falling below the lower one when the tooltip is larger
    // than the parent; it then starts at the parent's edge.
    x = juce::jlimit (parent.getX(), parent.getX() + std::max (parent.getWidth() - (tw + 12), 0), x);
    y = juce::jlimit (parent.getY(), parent.getY() + std::max (parent.getHeight() - (th + 12), 0), y);

    return { x, y, width, height };
}

void CvLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) std::max (width - 12, 0);
    const auto h = (float) std::max (height - 12, 0);

    juce::Path shadowShape;
    shadowShape.addRoundedRectangle (8.0f, 8.0f, std::max (w - 4.0f, 0.0f), h - 4.0f, 5.0f);
    StackShadow::drawShadow (tooltipShadowKey, g, shadowShape, juce::Colour (0x70000000), 8, {});

    g.setColour (themeColour (ThemeColours::popupMenuBackground));
    g.fillRoundedRectangle (6.0f, 6.0f, w, h, 5.0f);

    g.setColour (themeColour (ThemeColours::popupMenuOutline));
    g.drawRoundedRectangle (6.5f, 6.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 5.0f, 1.0f);

    // The text area is 30 px narrower than the window and centred on the box: a width of 129 gives
    // w = 117, 99 px for the text and a left edge of 18 / 2 + 6 = 15.
    layoutTooltip (expandTooltipCharacterCodes (text))
        .draw (g, { (w - (float) (width - 30)) / 2.0f + 6.0f, (h - (float) (height - 12)) / 2.0f + 6.0f,
                    (float) (width - 30), (float) (height - 12) });
}

} // namespace cmn
