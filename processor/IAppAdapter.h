#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

namespace juce
{
class AudioDeviceManager;
}

namespace cvb
{
class Preset;
}

namespace cmn
{

class SettingsFile;

/**
    The framework's way of asking the product who it is (name, addresses,
    version, resource ids, preset extension, factory presets), and the holder of
    a few values that unrelated parts of one process share.

    There is one adapter per process, reached through getAppAdapter(); it lives
    until the program exits and keeps the settings store loaded meanwhile.
*/
class IAppAdapter
{
public:
    /** The product string and the maker's name, as they appear in file names. */
    static constexpr const char* productString = "Corvane-MudHowl";
    static constexpr const char* makerName = "Corvane";

    /** JUCE's wrapper type of the standalone build (juce::AudioProcessor::wrapperType_Standalone). */
    static constexpr int standaloneWrapperType = 6;

    virtual ~IAppAdapter();

    virtual juce::String getProductName() const;
    virtual juce::URL getWebsiteUrl() const = 0;
    virtual juce::String getVersionString() const = 0;

    /** Id of the product image among the shared embedded resources. */
    virtual int getLogoImageId() const = 0;

    /** The maker's contact page: the web site with the path "/contact/". */
    virtual juce::String getContactUrl() const;

    /** Id of the licence-agreement text among the shared embedded resources. */
    virtual int getLicenseTextId() const = 0;

    /** Short copyright notice with the year, shown under the product name. */
    virtual juce::String getCopyrightText() const = 0;

    /** Extension of preset files, with its leading dot. */
    virtual juce::String getPresetFileExtension() const = 0;

    /** Appends the product's factory presets; false when the product has none
        and the preset manager should use its own default preset. */
    virtual bool addFactoryPresets (std::vector<cvb::Preset>& presets);

    /** Names under which the editor's parts ask for the same answers. */
    juce::String getProductString() const { return getProductName(); }
    juce::String getNoticeText() const { return getCopyrightText(); }
    int getLicenceResourceId() const { return getLicenseTextId(); }

    /** Registers an action listener once; the first one creates the broadcaster. */
    void addListener (juce::ActionListener* listener);

    /** Unregisters a listener; the last one deletes the broadcaster. */
    void removeListener (juce::ActionListener* listener);

    /** The broadcaster of the registered listeners; null while there are none. */
    juce::ActionBroadcaster* getBroadcaster() const noexcept { return broadcaster.get(); }

    /** The default user preset folder: Documents/<maker>/Plugin_Presets/<product>.
        Not created here. */
    static juce::File getPresetFolderName();

    /** A name made fit for file names: the characters "#@,;:<>*^|?\/ removed and
        blanks turned into underscores. */
    static juce::String cleanName (const juce::String& name);

    /** Bound to the hosted-case tail-length field of the settings dialog. */
    juce::Value tailLengthValue;

    /** Guards writes of wrapperType, which processors may make on a host's thread. */
    juce::CriticalSection lock;

    std::shared_ptr<SettingsFile> settings;

    /** JUCE's wrapper type of the running build: 0 until a processor exists,
        6 (standalone) from the standalone processor's construction on. */
    std::atomic<int> wrapperType { 0 };

    /** The standalone application's audio device manager, or null. Not owned;
        message thread only. */
    juce::AudioDeviceManager* deviceManager = nullptr;

    /** Why the standalone application makes no sound, as text to show the
        user: empty while its audio device runs, and always in a host. The
        application writes it; the editor and the settings dialog show it.
        Message thread only. */
    juce::Value audioProblem;

protected:
    IAppAdapter();

private:
    std::unique_ptr<juce::ActionBroadcaster> broadcaster;
    juce::Array<juce::ActionListener*> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IAppAdapter)
};

/** The process's adapter, made on first use by the product's createAppAdapter
    and kept until static destruction. Any thread. */
std::shared_ptr<IAppAdapter> getAppAdapter();

/** Supplied by the product: its adapter. */
std::shared_ptr<IAppAdapter> createAppAdapter();

} // namespace cmn
