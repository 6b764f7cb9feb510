#pragma once

#include "processor/IAppAdapter.h"

#include <memory>

/**
    The product's application adapter: who MudHowl is, for the framework.
    Framework code reaches it through cmn::getAppAdapter().
*/
class AppAdapterImpl final : public cmn::IAppAdapter
{
public:
    /** The process's adapter, made when none is alive. Any thread. */
    static std::shared_ptr<AppAdapterImpl> getInstance();

    /** Where the update documents live on the maker's web site; the update
        check reads "<this><product string>.json" and trusts download addresses
        on this host's domain only. */
    static constexpr const char* updateBaseUrl = "https://www.corvane.com/updates/";

    juce::URL getWebsiteUrl() const override;
    juce::String getVersionString() const override;
    int getLogoImageId() const override;
    int getLicenseTextId() const override;
    juce::String getCopyrightText() const override;
    juce::String getPresetFileExtension() const override;

    /** Appends the "Default" preset read from the embedded default preset
        document; entries already in the list stay. */
    bool addFactoryPresets (std::vector<cvb::Preset>& presets) override;

private:
    AppAdapterImpl() = default;
};
