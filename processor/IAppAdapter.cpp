/*
 * Implements the product-independent part of the adapter: listener registration, name and folder
 * helpers, and access to the single instance. The listener array and the broadcaster change
 * together, so the broadcaster exists only while somebody is registered.
 */
#include "processor/IAppAdapter.h"

#include "processor/SettingsFile.h"

namespace cmn
{

IAppAdapter::IAppAdapter()
    : settings (SettingsFile::getInstance())
{
}

IAppAdapter::~IAppAdapter()
{
    listeners.clear();
    broadcaster.reset();
    settings.reset();
}

juce::String IAppAdapter::getProductName() const
{
    return productString;
}

juce::String IAppAdapter::getContactUrl() const
{
    return getWebsiteUrl().withNewSubPath ("contact/").toString (false);
}

bool IAppAdapter::addFactoryPresets (std::vector<cvb::Preset>&)
{
    return false;
}

void IAppAdapter::addListener (juce::ActionListener* listener)
{
    if (listener == nullptr || listeners.contains (listener))
        return;

    listeners.add (listener);

    if (broadcaster == nullptr)
        broadcaster = std::make_unique<juce::ActionBroadcaster>();

    broadcaster->addActionListener (listener);
}

void IAppAdapter::removeListener (juce::ActionListener* listener)
{
    if (! listeners.contains (listener))
        return;

    listeners.removeAllInstancesOf (listener);

    if (broadcaster != nullptr)
        broadcaster->removeActionListener (listener);

    // A pointer obtained earlier from getBroadcaster() dangles after this.
    if (listeners.isEmpty())
        broadcaster.reset();
}

juce::String IAppAdapter::cleanName (const juce::String& name)
{
    // Without slashes the result stays a single path component: "A/B C" becomes "AB_C".
    return name.removeCharacters ("\"#@,;:<>*^|?\\/").replaceCharacter (' ', '_');
}

juce::File IAppAdapter::getPresetFolderName()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile (cleanName (makerName) + "/Plugin_Presets/" + cleanName (productString));
}

std::shared_ptr<IAppAdapter> getAppAdapter()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // createAppAdapter() is not run twice.
    static const std::shared_ptr<IAppAdapter> instance = createAppAdapter();
    return instance;
}

} // namespace cmn
