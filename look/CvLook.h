#pragma once

#include "look/Fonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>

namespace cmn
{

/**
    The text boxes' caret: it blinks only while its text box has the keyboard
    focus. JUCE's own keeps its blinking timer running in every text box that
    ever showed a caret, focused or not.
*/
class FocusedCaret : public juce::CaretComponent
{
public:
    static constexpr int blinkMs = 380;

    explicit FocusedCaret (juce::Component* keyFocusOwner);

    void setCaretPosition (const juce::Rectangle<int>& characterArea) override;

    bool isBlinking() const noexcept { return blink.isTimerRunning(); }

private:
    bool shown() const;

    struct Blink : juce::Timer
    {
        explicit Blink (FocusedCaret& c) : caret (c) {}
        void timerCallback() override;
        FocusedCaret& caret;
    };

    juce::Component::SafePointer<juce::Component> owner;
    Blink blink { *this };
};

/**
    The framework's look-and-feel: JUCE's V4 look with the framework's drawing
    of text, combo boxes, menus, windows, floating surfaces and list widgets,
    in the colours of the current theme and the program's own fonts.

    One shared instance serves the whole editor (getSharedInstance); the editor
    makes it JUCE's default look-and-feel and applies the theme to it. A new look
    shows JUCE's V4 colours until a theme is applied (applyTheme).

    Component properties switch some drawing: "Style" on combo boxes
    ("Inspector", "InputSelector", "PresetSelector") and sliders ("SliderObject"),
    "bold_text" on text buttons, "NoBackground" and "NoOutline" on text editors.
    Message thread only.
*/
class SettingsFile;

class CvLook : public juce::LookAndFeel_V4
{
public:
    CvLook();
    ~CvLook() override;

    /** The shared look, created when no holder keeps one alive. Holders keep the
        pointer for their lifetime. */
    static std::shared_ptr<CvLook> getSharedInstance();

    /** The settings store whose StateKeys::nativeWindow choice the window drawing
        follows, held from then on; without one it counts as off. */
    void useSettings (std::shared_ptr<SettingsFile> settingsToUse);

    /** Sets this look's colours from a theme node of the settings ("Theme" with
        StateKeys::themeName and one "crNN" colour each) and makes its name the current
        theme name. A node that is invalid or has no StateKeys::themeName changes nothing. */
    void applyTheme (const juce::ValueTree& themeNode);

    /** Sets JUCE's colour scheme from the theme (panel background as the widget
        background), every theme key of the map as a colour of this look, then
        JUCE's own colour identifiers from fixed keys, so that JUCE's widgets
        take the theme. The map must hold every key of the theme colour table. */
    void setThemeColours (const std::unordered_map<int, juce::uint32>& themeColours);

    /** Chooses the default face of the whole program from a font name (normally
        the setting StateKeys::defaultFont): empty or "Inter" is the embedded Inter
        Regular; an installed family is that family's regular face; a name that
        no installed family carries also gives Inter Regular, because JUCE would
        make it a face that draws nothing. Applied to the default look-and-feel
        and font slot 0. */
    static void applyDefaultFont (const juce::String& fontName);

    /** Parses a stored colour: hex digits only, anything else skipped, the last
        eight digits kept; no digit at all gives transparent black. */
    static juce::uint32 parseColour (const juce::String& text);

    /** Rings the terminal's bell (a click outside a dialog), as JUCE does with
        a plain write to standard output, but only where the stream takes it at
        once: a pipe that nobody reads would hold the window for ever. */
    void playAlertSound() override;

    //==============================================================================
    // Scroll bars, sliders, trees, tables, tabs and property panels
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLasso (juce::Graphics&, juce::Component& lasso) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour backgroundColour,
                                   bool isOpen, bool isMouseOver) override;
    int getTreeViewIndentSize (juce::TreeView&) override;
    juce::Font getTabButtonFont (juce::TabBarButton&, float height) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;
    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width, int height) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;

    // Button text, labels and text editors
    juce::Path getTickShape (float height) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    /** A FocusedCaret. */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    // Combo boxes
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    // Popup menus
    void drawPopupMenuBackgroundWithOptions (juce::Graphics&, int width, int height,
                                             const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getMenuWindowFlags() override;
    int getPopupMenuBorderSize() override;
    void preparePopupMenuWindow (juce::Component& newWindow) override;

    // Windows, alert boxes and title-bar buttons
    void fillResizableWindowBackground (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                        juce::ResizableWindow&) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    void drawResizableWindowBorder (juce::Graphics&, int w, int h, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    // Call-out boxes, bubbles and tooltips
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image& cachedImage) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The tooltip text as laid out by getTooltipBounds and drawTooltip: each
        line's "(title)" in semibold followed by a colon, the rest regular; every
        line ends with a line feed. */
    juce::TextLayout layoutTooltip (const juce::String& text);

    /** The tooltip text with each space-separated "#" token of 1 to 6 hex digits
        that name a character other than 0 replaced by that character, and
        white space at the end removed. */
    static juce::String expandTooltipCharacterCodes (const juce::String& text);

    /** The fill of a highlighted menu row: the theme's "Popup menu background
        active", or the active text colour where that fill would hardly stand
        out from the menu's background. Text on it takes contrast::legibleInk. */
    juce::Colour popupMenuHighlight() const;

    /** The value bubble of the program's sliders, all of it here: a slider
        shows it on a press and, for sliderPopupHoverTimeoutMs, when the pointer
        rests on it, inside parent (the editor: a bubble without a parent would
        be a see-through window of its own, black without a compositor). It
        stands beside an upright slider and beside one carrying
        sliderPopupBesideProperty, above or below a lying one; a slider that
        draws its own thumb may point it at the thumb (FaderCapSlider). */
    static void showSliderPopupIn (juce::Slider& slider, juce::Component& parent);
    static constexpr int sliderPopupHoverTimeoutMs = 2000;
    int getSliderPopupPlacement (juce::Slider& slider) override;

    /** A slider that draws its own thumb and carries its drawn length along the
        track (pixels) in sliderThumbLengthProperty is laid out with half that
        length, down to a whole pixel, kept free at each end: the layout's
        region holds the thumb's whole travel, which the slider places within
        it to the fraction of a pixel. Other sliders keep JUCE's radius. */
    int getSliderThumbRadius (juce::Slider& slider) override;

    //==============================================================================
    /** Names and values of the component properties that switch the drawing. */
    static constexpr const char* styleProperty = "Style";
    static constexpr const char* inspectorStyle = "Inspector";
    static constexpr const char* inputSelectorStyle = "InputSelector";
    static constexpr const char* presetSelectorStyle = "PresetSelector";
    static constexpr const char* sliderObjectStyle = "SliderObject";
    static constexpr const char* boldTextProperty = "bold_text";
    static constexpr const char* noBackgroundProperty = "NoBackground";
    static constexpr const char* noOutlineProperty = "NoOutline";
    static constexpr const char* sliderPopupBesideProperty = "PopupBeside";
    static constexpr const char* sliderThumbLengthProperty = "ThumbLength";

    /** Cache keys of the shadows this look draws. */
    static constexpr int menuShadowKey = 0x4FD51FA2;
    static constexpr int callOutShadowKey = (int) 0xA6699B4E;
    static constexpr int bubbleShadowKey = (int) 0x943FDA6F;
    static constexpr int tooltipShadowKey = 0x69FBD93C;

private:
    juce::Colour themeColour (int key) const { return findColour (key); }

    std::shared_ptr<Fonts> fonts;
    std::shared_ptr<SettingsFile> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CvLook)
};

/** The live shared look, without keeping it alive; null when no holder keeps
    one. Valid only while a holder (the editor) lives. */
CvLook* getSharedLook();

} // namespace cmn
