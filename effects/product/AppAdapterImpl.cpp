/*
 * Supplies the product's fixed identity data and factory preset to the framework, through one
 * adapter shared by all its users.
 */
#include "effects/product/AppAdapterImpl.h"

#include "presets/Preset.h"
#include "resources/EmbeddedResources.h"

std::shared_ptr<AppAdapterImpl> AppAdapterImpl::getInstance()
{
    static juce::SpinLock lock;
    // Held weakly, so the adapter goes when its last user lets go and a later call makes a new
    // one.
    static std::weak_ptr<AppAdapterImpl> instance;

    const juce::SpinLock::ScopedLockType sl (lock);

    if (auto live = instance.lock())
        return live;

    // The constructor is private, which rules out std::make_shared. The lock is still held, so two
    // threads cannot each create an adapter.
    std::shared_ptr<AppAdapterImpl> created (new AppAdapterImpl());
    instance = created;
    return created;
}

juce::URL AppAdapterImpl::getWebsiteUrl() const
{
    return juce::URL ("https://www.corvane.com");
}

juce::String AppAdapterImpl::getVersionString() const
{
    return "1.0.0";
}

int AppAdapterImpl::getLogoImageId() const
{
    return 12;
}

int AppAdapterImpl::getLicenseTextId() const
{
    return 8;
}

juce::String AppAdapterImpl::getCopyrightText() const
{
    return "(c) 2026";
}

juce::String AppAdapterImpl::getPresetFileExtension() const
{
    return ".mudhowl_preset";
}

bool AppAdapterImpl::addFactoryPresets (std::vector<cvb::Preset>& presets)
{
    juce::MemoryBlock document;
    getEmbeddedResource (EmbeddedResourceIds::defaultPreset, document);
    presets.emplace_back (document.getData(), document.getSize());
    return true;
}

std::shared_ptr<cmn::IAppAdapter> cmn::createAppAdapter()
{
    return AppAdapterImpl::getInstance();
}
