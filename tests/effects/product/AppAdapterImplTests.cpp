/*
 * Pins what AppAdapterImpl answers for this product and how its shared instance behaves. The tests
 * that need an adapter take it from getInstance(), so state such as listeners can carry over from
 * one to the next, and the listener test therefore removes what it added. The last two tests call
 * static functions of cmn::IAppAdapter and need no instance.
 */
#include "effects/product/AppAdapterImpl.h"

#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct NullActionListener final : juce::ActionListener
{
    void actionListenerCallback (const juce::String&) override {}
};
} // namespace

TEST (AppAdapterImpl, AnswersForTheProduct)
{
    auto adapter = AppAdapterImpl::getInstance();

    EXPECT_EQ (adapter->getProductName(), "Corvane-MudHowl");
    EXPECT_EQ (adapter->getVersionString(), "1.0.0");
    EXPECT_EQ (adapter->getPresetFileExtension(), ".mudhowl_preset");
    EXPECT_EQ (adapter->getLogoImageId(), 12);
    EXPECT_EQ (adapter->getLicenseTextId(), 8);
    EXPECT_EQ (adapter->getLicenceResourceId(), 8);
    EXPECT_EQ (adapter->getProductString(), "Corvane-MudHowl");
    EXPECT_EQ (adapter->getNoticeText().length(), 8);
    // With no sub-path on the website address, appending "/contact/" gives the whole contact
    // address.
    EXPECT_TRUE (adapter->getWebsiteUrl().getSubPath().isEmpty());
    EXPECT_EQ (adapter->getContactUrl(), adapter->getWebsiteUrl().toString (false) + "/contact/");
    EXPECT_EQ (adapter->wrapperType.load(), 0);
    EXPECT_EQ (adapter->deviceManager, nullptr);
    EXPECT_TRUE (adapter->tailLengthValue.getValue().isVoid());
}

TEST (AppAdapterImpl, HoldsTheSettingsStore)
{
    auto adapter = AppAdapterImpl::getInstance();
    EXPECT_EQ (adapter->settings, cmn::SettingsFile::getInstance());
}

TEST (AppAdapterImpl, ThreadsShareOneAdapter)
{
    // Each thread writes its own variable and both are read only after the joins, so the test adds
    // no data race of its own. The pointers also keep the adapter alive for the last comparison.
    std::shared_ptr<AppAdapterImpl> a, b;
    std::thread ta ([&] { a = AppAdapterImpl::getInstance(); });
    std::thread tb ([&] { b = AppAdapterImpl::getInstance(); });
    ta.join();
    tb.join();

    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a, b);
    EXPECT_EQ (AppAdapterImpl::getInstance(), a);
}

TEST (AppAdapterImpl, ListenersAreRegisteredOnceAndTheBroadcasterFollowsThem)
{
    auto adapter = AppAdapterImpl::getInstance();
    NullActionListener first, second;

    // The broadcaster exists just while a listener is registered: it is null before the first add
    // and after the last removal, and a later add makes it again.
    EXPECT_EQ (adapter->getBroadcaster(), nullptr);
    adapter->addListener (&first);
    adapter->addListener (&first);
    adapter->addListener (&second);
    ASSERT_NE (adapter->getBroadcaster(), nullptr);

    adapter->removeListener (&first);
    EXPECT_NE (adapter->getBroadcaster(), nullptr) << "the second listener is still registered";
    adapter->removeListener (&first);
    adapter->removeListener (&second);
    EXPECT_EQ (adapter->getBroadcaster(), nullptr);

    adapter->addListener (&second);
    EXPECT_NE (adapter->getBroadcaster(), nullptr);
    adapter->removeListener (&second);
    EXPECT_EQ (adapter->getBroadcaster(), nullptr);
}

TEST (AppAdapterImpl, DefaultPresetFolderIsUnderDocuments)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                              .getChildFile ("Corvane")
                              .getChildFile ("Plugin_Presets")
                              .getChildFile ("Corvane-MudHowl");
    EXPECT_EQ (cmn::IAppAdapter::getPresetFolderName(), expected);
    // Asking for the path must not create the folder. The check needs a machine on which the
    // folder does not exist yet.
    EXPECT_FALSE (expected.exists());
}

TEST (AppAdapterImpl, NamesAreCleanedForFiles)
{
    EXPECT_EQ (cmn::IAppAdapter::cleanName ("Corvane-MudHowl"), "Corvane-MudHowl");
    // Spaces become underscores and the punctuation is dropped, so " @ " leaves two underscores in
    // a row.
    EXPECT_EQ (cmn::IAppAdapter::cleanName ("My \"Fuzz\" #1 @ home, a;b:c<d>e*f^g|h?i\\j/k"),
               "My_Fuzz_1__home_abcdefghijk");
}
