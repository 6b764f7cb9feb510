/*
 * Provides the shared look, turns a theme's stored texts into colours and chooses the default
 * typeface. applyTheme parses the theme node into a map from colour key to ARGB value and passes
 * it to setThemeColours, which writes it to this look under both the program's own keys and JUCE's
 * identifiers. applyDefaultFont works differently: it changes JUCE's default look and the shared
 * Fonts object, so its effect is not limited to this instance.
 */
#include "look/CvLook.h"

#include "constants/StateKeys.h"
#include "constants/ThemeColourTable.h"
#include "look/SharedInstanceCache.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <poll.h>
#include <unistd.h>

namespace cmn
{

namespace
{

// A static inside a function is built at the first call, so the cache is ready even for a caller
// that runs during start-up.
SharedInstanceCache<CvLook>& sharedLookCache()
{
    static SharedInstanceCache<CvLook> cache;
    return cache;
}

} // namespace

CvLook::CvLook()
    : fonts (Fonts::acquireShared())
{
}

CvLook::~CvLook() = default;

std::shared_ptr<CvLook> CvLook::getSharedInstance()
{
    return sharedLookCache().getOrCreate ([] { return std::make_shared<CvLook>(); });
}

CvLook* getSharedLook()
{
    // The result is a bare pointer and keeps nothing alive: use it only while something else holds
    // the look.
    return sharedLookCache().getIfAlive().get();
}

// Rings the terminal bell through standard output. The zero timeout makes poll return at once, and
// when there is no room the bell is dropped rather than holding up the calling thread. revents is
// tested as well because poll also counts a stream that merely reports an error or a hang-up.
void CvLook::playAlertSound()
{
    // One byte never blocks where poll finds room, nor on a stream made non-blocking.
    if (pollfd out { STDOUT_FILENO, POLLOUT, 0 }; ::poll (&out, 1, 0) == 1 && (out.revents & POLLOUT) != 0)
        [[maybe_unused]] const auto written = ::write (STDOUT_FILENO, "\a", 1);
}

juce::uint32 CvLook::parseColour (const juce::String& text)
{
    // The digits are read as ARGB with alpha in the top byte: "80ff0000" is a half-transparent
    // red, whereas the six digits "ff0000" leave alpha at 0 and so give an invisible colour.
    return (juce::uint32) text.getHexValue32();
}

void CvLook::applyTheme (const juce::ValueTree& themeNode)
{
    static const juce::Identifier themeNameKey (StateKeys::themeName);

    // A node without a theme name is refused as a whole, which leaves the previous colours and
    // name in place.
    if (! themeNode.isValid() || ! themeNode.hasProperty (themeNameKey))
        return;

    // Each key of the table gets an entry, even when the node lacks its property, because
    // setThemeColours looks keys up with at().
    std::unordered_map<int, juce::uint32> themeColours;
    themeColours.max_load_factor (1.0f);

    for (const auto& [key, entry] : ThemeColourTable)
        themeColours[key] = parseColour (themeNode.getProperty (entry.id).toString());

    // The name is recorded here and not in setThemeColours, so a direct call to that method
    // changes the colours but leaves CurrentThemeName as it was.
    setThemeColours (themeColours);
    CurrentThemeName = themeNode.getProperty (themeNameKey).toString();
}

// Stores colours in three passes, from general to specific, so that a later pass overrides an
// earlier one. Storing them repaints nothing: components already on screen show the new colours
// once they are told of the change or repainted.
void CvLook::setThemeColours (const std::unordered_map<int, juce::uint32>& themeColours)
{
    // at() throws for an absent key, so the map must hold every colour named in this method; a
    // partial theme cannot be passed.
    const auto theme = [&themeColours] (int key) { return juce::Colour (themeColours.at (key)); };

    using namespace ThemeColours;

    // JUCE's stock colours derive from the scheme. Deriving them from the theme
    // first keeps widgets that the identifiers below leave out (toggle buttons,
    // tabs, property rows) legible in a light theme too.
    setColourScheme ({ theme (canvasBackground), theme (panelBackground), theme (popupMenuBackground),
                       theme (popupMenuOutline), theme (panelText), theme (toolbarActiveText), theme (panelText),
                       theme (panelBackgroundActive), theme (popupMenuText) });

    // This has to follow setColourScheme, which resets JUCE's stock colours and would overwrite
    // identifiers set before it.
    for (const auto& [key, argb] : themeColours)
        setColour (key, juce::Colour (argb));

    // JUCE's own widgets take the theme through their colour identifiers.
    const std::pair<int, juce::Colour> juceColours[] = {
        { juce::PopupMenu::highlightedBackgroundColourId, theme (panelBackgroundActive) },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, theme (panelBackgroundActive) },
        { juce::TextButton::textColourOnId, theme (toolbarText) },
        { juce::Slider::thumbColourId, theme (levelMeterThumb) },
        { juce::Slider::trackColourId, theme (levelMeterTrack) },
        { juce::ScrollBar::thumbColourId, theme (scrollbarThumb) },
        { juce::CaretComponent::caretColourId, theme (textEditorCaret) },
        { juce::TextEditor::focusedOutlineColourId, theme (textEditorCaret) },
        { juce::TextButton::buttonColourId, theme (toolbarBackground) },
        { juce::TextButton::buttonOnColourId, theme (toolbarBackground) },
        { juce::ComboBox::backgroundColourId, theme (toolbarBackground) },
        { juce::ListBox::backgroundColourId, theme (toolbarBackground) },
        { juce::TooltipWindow::backgroundColourId, theme (panelBackground) },
        { juce::PopupMenu::backgroundColourId, theme (panelBackground).withAlpha ((juce::uint8) 0xfc) },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, theme (panelBackground) },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, theme (panelBackground) },
        { juce::ResizableWindow::backgroundColourId, theme (canvasBackground) },
        { juce::ScrollBar::backgroundColourId, theme (canvasBackground) },
        { juce::Slider::backgroundColourId, theme (canvasBackground) },
        { juce::TextEditor::backgroundColourId, theme (canvasBackground) },
        { juce::TooltipWindow::textColourId, theme (panelText) },
        { juce::TextButton::textColourOffId, theme (panelText) },
        { juce::ComboBox::textColourId, theme (panelText) },
        { juce::ListBox::textColourId, theme (panelText) },
        { juce::Label::textColourId, theme (panelText) },
        { juce::Label::textWhenEditingColourId, theme (panelText) },
        { juce::TextEditor::textColourId, theme (panelText) },
        { juce::PropertyComponent::labelTextColourId, theme (panelText) },
        { juce::PopupMenu::textColourId, theme (panelText) },
        { juce::KeyMappingEditorComponent::textColourId, theme (panelText) },
        { juce::DirectoryContentsDisplayComponent::textColourId, theme (panelText) },
        { juce::Slider::textBoxTextColourId, theme (panelText) },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, theme (panelText) },
        { juce::FileBrowserComponent::currentPathBoxArrowColourId, theme (panelText) },
        { juce::FileBrowserComponent::filenameBoxTextColourId, theme (panelText) },
        { juce::FileChooserDialogBox::titleTextColourId, theme (panelText) },
        { juce::AlertWindow::textColourId, theme (panelText) },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, theme (panelText) },
        { juce::TooltipWindow::outlineColourId, theme (popupMenuOutline) },
        { juce::ComboBox::outlineColourId, theme (popupMenuOutline) },
        { juce::TextEditor::outlineColourId, theme (popupMenuOutline) },
        { juce::ListBox::outlineColourId, theme (popupMenuOutline) },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::TreeView::backgroundColourId, juce::Colours::transparentBlack },
    };

    // Identifiers missing from the list keep what the scheme gave them. The menu background is set
    // to an alpha of 252 out of 255, just short of opaque, and the slider's text box outline and
    // the tree background are fully transparent, so whatever lies beneath them shows.
    for (const auto& [id, colour] : juceColours)
        setColour (id, colour);
}

// An empty name and "Inter" both stand for the embedded face. Another name must match an installed
// family exactly, including upper and lower case.
void CvLook::applyDefaultFont (const juce::String& fontName)
{
    // This local hides the member of the same name and may be null, hence the checks here and at
    // the end.
    auto* fonts = Fonts::instance;
    // Fetched first so that it remains the answer whenever the name is not taken up. Without a
    // Fonts object it is null, and JUCE then falls back on its own choice of sans-serif face.
    juce::Typeface::Ptr face = fonts != nullptr ? fonts->getTypeface (Fonts::interRegular) : nullptr;

    // JUCE gives a name it cannot resolve a face that draws nothing, and as the
    // default face it would blank every text of the program: such a name keeps
    // the embedded Inter Regular.
    if (fontName.isNotEmpty() && fontName != "Inter" && juce::Font::findAllTypefaceNames().contains (fontName))
        face = juce::Font (fontName, "Regular", 15.0f).getTypefacePtr();

    // JUCE resolves fonts through its default look, whichever look a component uses, so the face
    // has to be set there to reach all text drawn in the default sans-serif.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (face);

    if (fonts != nullptr)
        fonts->setDefaultFace (face);
}

} // namespace cmn
