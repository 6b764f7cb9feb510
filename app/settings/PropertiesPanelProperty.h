#pragma once

#include "app/settings/DraggableNumber.h"
#include "app/settings/PropertiesPanel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <type_traits>

namespace cmn
{

/**
    The common base of the rows of a PropertiesPanel: a row 32 px high that
    shows its name (the component name) as a label in its left half and its
    control in the right half, or its control across the whole row.

    Each kind can make a copy of itself for the search results (clone); most
    copies share the value of the row they came from, so that a change made in
    the results is a change of the setting itself.

    Message thread only.
*/
class PropertiesPanelProperty : public juce::PropertyComponent
{
public:
    static constexpr int defaultHeight = 32;

    explicit PropertiesPanelProperty (const juce::String& name, int rowHeight = defaultHeight);
    ~PropertiesPanelProperty() override;

    /** A new row for the search results, or null when this row has none; the
        caller owns it. */
    virtual PropertiesPanelProperty* clone() { return nullptr; }

    /** Whether the row is the first and/or the last of its section (the
        highlights round those corners). */
    virtual void setPositionInSection (bool first, bool last);

    bool isFirstInSection() const noexcept { return firstInSection; }
    bool isLastInSection() const noexcept { return lastInSection; }

    /** The control's area: the right half of the row, or all of it for a
        full-width row. */
    juce::Rectangle<int> getControlArea() const;

    void refresh() override {}
    void paint (juce::Graphics& g) override;

protected:
    /** Draws the name in the left half, unless the row is full width. */
    void paintLabel (juce::Graphics& g);

    /** True when the row or any parent is disabled. */
    bool isDisabledSomewhere() const;

    bool fullWidth = false;
    bool firstInSection = false;
    bool lastInSection = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesPanelProperty)
};

//==============================================================================
/** A combo box of texts; choosing a text other than the one it was built with
    calls the callback with it. Its copy shares the callback and shows the
    text it was built with. */
class CallbackComboProperty : public PropertiesPanelProperty
{
public:
    using Callback = std::function<void (juce::String)>;

    CallbackComboProperty (const juce::String& name, const juce::StringArray& items, const juce::String& selectedText,
                           Callback callback);
    ~CallbackComboProperty() override;

    juce::ComboBox& getComboBox() noexcept { return comboBox; }
    const juce::String& getSelectedText() const noexcept { return selectedText; }

    PropertiesPanelProperty* clone() override;
    void resized() override;

protected:
    Callback callback;
    juce::StringArray items;
    juce::String selectedText;
    juce::ComboBox comboBox;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CallbackComboProperty)
};

/** The combo row with a "Test" button that plays the device manager's test
    sound. Its copy has no button. */
class CallbackComboPropertyWithTestButton : public CallbackComboProperty
{
public:
    /** The button's column at the row's right end, and the button's inset in it, pixels. */
    static constexpr int maxButtonSlot = 70;
    static constexpr int testButtonInsetX = 8;
    static constexpr int testButtonInsetY = 5;

    CallbackComboPropertyWithTestButton (const juce::String& name, const juce::StringArray& items,
                                         const juce::String& selectedText, Callback callback,
                                         juce::AudioDeviceManager& deviceManager);
    ~CallbackComboPropertyWithTestButton() override;

    juce::TextButton& getTestButton() noexcept { return testButton; }

    void resized() override;

private:
    juce::TextButton testButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CallbackComboPropertyWithTestButton)
};

//==============================================================================
/** A full-width row that shows an icon glyph and its name and runs its action
    on every mouse-up. */
class PropertiesPanel::ActionComponent : public PropertiesPanelProperty
{
public:
    ActionComponent (std::function<void()> action, juce::String iconText, const juce::String& name,
                     bool roundedTop, bool roundedBottom);
    ~ActionComponent() override;

    PropertiesPanelProperty* clone() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

private:
    bool hovered = false;
    bool roundedTop = false;
    bool roundedBottom = false;
    std::function<void()> action;
    juce::String iconText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ActionComponent)
};

//==============================================================================
/**
    An on/off row: a click on its control half flips its value and it shows the
    state's text there. The value may be shared with other rows (its copies in
    the search results share it). Drawn with the process's default look.
*/
class PropertiesPanel::BoolComponent : public PropertiesPanelProperty,
                                       public juce::Value::Listener
{
public:
    BoolComponent (const juce::String& name, bool initialState, juce::StringArray stateTexts);
    BoolComponent (const juce::String& name, const juce::Value& valueToShare, juce::StringArray stateTexts);
    ~BoolComponent() override;

    juce::Value& getValue() noexcept { return value; }
    bool getState() const { return (bool) value.getValue(); }

    /** The fill of the control half while the value is on, in the colours of
        the component's look; the state's text takes contrast::legibleInk. */
    static juce::Colour onFillColour (const juce::Component& c);

    PropertiesPanelProperty* clone() override;

    bool hitTest (int x, int y) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void valueChanged (juce::Value& changed) override;
    void paint (juce::Graphics& g) override;

protected:
    /** The on/hover highlight and the state's text in the control area. */
    void paintState (juce::Graphics& g, bool dimWhenDisabled);

    juce::StringArray stateTexts;
    juce::Value value;

private:
    void init();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoolComponent)
};

/** The toggle of one device channel, 28 px high, "Disabled" or "Enabled". Every
    change of its value, whoever made it, reaches the callback. Its copy is a
    plain toggle on the same value. */
class ChannelToggleProperty : public PropertiesPanel::BoolComponent
{
public:
    static constexpr int height = 28;

    ChannelToggleProperty (const juce::String& name, bool initialState, std::function<void (bool)> callback);
    ~ChannelToggleProperty() override;

    void valueChanged (juce::Value& changed) override;
    void paint (juce::Graphics& g) override;

private:
    std::function<void (bool)> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelToggleProperty)
};

/** A full-width row that tells why the chosen audio device gives no sound: the
    message glyph in the theme's accent colour and the text, wrapped to as many
    lines as it needs; the row grows with them. Its name is the text, so a search finds it; its copy shows
    the same text. */
class DeviceProblemProperty : public PropertiesPanelProperty
{
public:
    /** rowWidth: the width the row will be given, which its height follows. */
    DeviceProblemProperty (const juce::String& text, int rowWidth);
    ~DeviceProblemProperty() override;

    PropertiesPanelProperty* clone() override;
    void paint (juce::Graphics& g) override;

    static constexpr float fontHeight = 15.0f;
    /** Space above and below the text, and right of it, pixels. */
    static constexpr int margin = 8;

private:
    /** The text laid out for a row this wide. */
    juce::TextLayout layoutText (int width) const;

    int rowWidth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceProblemProperty)
};

//==============================================================================
/**
    A number row on a shared value, changed by dragging its DraggableNumber or
    by typing: whole numbers (int) or digit by digit (float). The editor
    accepts only digits and minus (and the point for float). The copy shares
    the value, without limits or callback.
*/
template <typename NumberType>
class PropertiesPanel::EditableComponent : public PropertiesPanelProperty,
                                           private juce::Label::Listener
{
public:
    static_assert (std::is_same_v<NumberType, int> || std::is_same_v<NumberType, float>);

    /** A limit of 0 means none (set the control's limits afterwards for one). */
    EditableComponent (const juce::String& name, juce::Value& value, double minimum, double maximum,
                       std::function<void (bool)> callback);
    ~EditableComponent() override;

    DraggableNumber& getControl() noexcept { return *control; }

    PropertiesPanelProperty* clone() override;
    void resized() override;

private:
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor& textEditor) override;

    std::unique_ptr<DraggableNumber> control;
    juce::Value value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditableComponent)
};

} // namespace cmn
