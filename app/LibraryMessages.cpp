#include "app/LibraryMessages.h"

#include "processor/StandardError.h"

#include <memory>

#include <dlfcn.h>

namespace cmn
{
namespace
{
using JackLineFunction = void (*) (const char*);
using SetJackLineFunction = void (*) (JackLineFunction);

// Found by main before any other thread starts; only read after.
SetJackLineFunction setErrorFunction = nullptr, setInfoFunction = nullptr;

// Called by libjack on whichever thread met the trouble, its own included:
// nothing may be thrown back through the library's C frames.
void jackLine (const char* line) noexcept
{
    if (line == nullptr)
        return;

    try
    {
        StandardError::write (juce::String::fromUTF8 (line));
    }
    catch (...)
    {
    }
}

void setTheProgramsFunctions() noexcept
{
    if (setErrorFunction != nullptr)
        setErrorFunction (jackLine);
    if (setInfoFunction != nullptr)
        setInfoFunction (jackLine);
}

/** JUCE's JACK device type, whose every device sets the program's functions
    again: JUCE's device sets its own error function as it opens its client. */
class RoutedJackType final : public juce::AudioIODeviceType,
                             private juce::AudioIODeviceType::Listener
{
public:
    explicit RoutedJackType (std::unique_ptr<juce::AudioIODeviceType> jack)
        : juce::AudioIODeviceType (jack->getTypeName()), inner (std::move (jack))
    {
        inner->addListener (this);
    }

    ~RoutedJackType() override { inner->removeListener (this); }

    void scanForDevices() override { inner->scanForDevices(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return inner->getDeviceNames (wantInputNames); }
    int getDefaultDeviceIndex (bool forInput) const override { return inner->getDefaultDeviceIndex (forInput); }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override { return inner->getIndexOfDevice (device, asInput); }
    bool hasSeparateInputsAndOutputs() const override { return inner->hasSeparateInputsAndOutputs(); }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        auto* device = inner->createDevice (outputName, inputName);
        setTheProgramsFunctions();
        return device;
    }

private:
    // The server's ports changed: the manager listens to this type, not to JUCE's.
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    std::unique_ptr<juce::AudioIODeviceType> inner;
};
} // namespace

void LibraryMessages::routeToStandardError() noexcept
{
    // Never closed: JUCE's handle is this same copy, and so is every pointer
    // to our functions that the library keeps.
    auto* jack = ::dlopen (jackLibrary, RTLD_LAZY);
    if (jack == nullptr)
        return;

    setErrorFunction = reinterpret_cast<SetJackLineFunction> (::dlsym (jack, "jack_set_error_function"));
    setInfoFunction = reinterpret_cast<SetJackLineFunction> (::dlsym (jack, "jack_set_info_function"));
    setTheProgramsFunctions();
}

void LibraryMessages::DeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    for (int i = 0; i < types.size(); ++i)
        if (types[i]->getTypeName() == "JACK")
            types.insert (i, new RoutedJackType (std::unique_ptr<juce::AudioIODeviceType> (types.removeAndReturn (i))));
}

} // namespace cmn
