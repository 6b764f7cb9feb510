/*
 * Loads 3000 damaged presets into one effects chain, checks the effect limit after each, and
 * finally checks that a good state still carries audio. The good state is written back from the
 * chain and wrapped in a preset, which yields an encoded blob and plain XML text. Each pass
 * damages a fresh copy of one of these, or edits the XML tree through mutateStructure and encodes
 * it again, then decodes, parses and applies the result. The chain itself lives through all
 * passes, so each state meets what the one before left. One random generator feeds all choices, so
 * an added draw changes every later pass.
 */
#include "Fixtures.h"

#include "effects/EffectBase.h"
#include "processor/XmlText.h"

#include <gtest/gtest.h>

#include <random>

using namespace testhelpers;

namespace
{

/** input -> A -> B -> C -> output, B also to output, D unconnected. */
juce::XmlElement makeGoodState()
{
    juce::XmlElement root ("effect_chain");
    // Each pair is a target and its input: 0 to 3 count the effects in the order added here, and
    // -1 stands for the output.
    addEffect (root, pdb::CleanGain::typeUid, 0, { { 1, 0 } });
    addEffect (root, pdb::CleanGain::typeUid, 1, { { 2, 0 }, { -1, 0 } });
    addEffect (root, pdb::CleanGain::typeUid, 2, { { -1, 0 } });
    addEffect (root, pdb::CleanGain::typeUid, 3);
    addEffect (root, pdb::InputProcessor::typeUid, -1, { { 0, 0 } });
    addEffect (root, pdb::OutputProcessor::typeUid, -1);
    return root;
}

/** Random edits of the kinds damaged files and states show. */
void mutateStructure (juce::XmlElement& chainState, std::mt19937& rng)
{
    // The clamp keeps the upper bound from falling below the lower one: pick (8) gives 0 to 7, and
    // pick (0) gives 0 instead of an invalid range.
    auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, juce::jmax (0, n - 1)) (rng); };
    const int numEffects = chainState.getNumChildElements();
    auto* effect = numEffects > 0 ? chainState.getChildElement (pick (numEffects)) : nullptr;

    if (effect == nullptr)
        return;

    // The pick (15) calls below rely on there being fifteen entries. Besides plain indices they
    // hold both ends of the 32-bit range, a number too large for 64 bits, and text that is empty,
    // not a number, or led by a sign or space.
    static const char* const wildInts[] = { "-1", "0", "1", "2", "3", "5", "-7", "99", "2147483647", "-2147483648",
                                            "99999999999999999999", "", "x", "+3", " 2" };

    switch (pick (8))
    {
        case 0: // a connection target or input anywhere
        {
            auto* port = effect->getChildByName ("port_0");
            if (port == nullptr)
                port = effect->createNewChildElement ("port_0");
            const auto j = juce::String (pick (3));
            // Only one half of a pair is written, so this either overwrites part of a connection
            // or leaves a target without its input, or the reverse.
            port->setAttribute ((pick (2) == 0 ? "connection_" : "connection_end_") + j, wildInts[pick (15)]);
            break;
        }
        case 1: // an unknown, empty or fixed UID
        {
            static const juce::String uids[] = { "00000000-0000-0000-0000-000000000000", "",
                                                 juce::String (pdb::CleanGain::typeUid).toLowerCase(),
                                                 pdb::InputProcessor::typeUid, pdb::OutputProcessor::typeUid };
            effect->setAttribute ("uid", uids[pick (5)]);
            break;
        }
        case 2: // a cycle back to the first effect
        {
            auto* port = effect->getChildByName ("port_0");
            if (port == nullptr)
                port = effect->createNewChildElement ("port_0");
            // With complete pairs both lines get the same index: two attributes give 2 / 2 = 1
            // here, and the third one just added gives 3 / 2 = 1 below.
            port->setAttribute ("connection_" + juce::String (port->getNumAttributes() / 2), 0);
            port->setAttribute ("connection_end_" + juce::String (port->getNumAttributes() / 2), 0);
            break;
        }
        case 3:
            // The copy keeps its UID, instance number and connections, so the state then holds
            // duplicates.
            chainState.addChildElement (new juce::XmlElement (*effect));
            break;
        case 4:
            // This also deletes the element, so effect must not be used afterwards. Effects behind
            // it move up one place while stored target indices stay as they were.
            chainState.removeChildElement (effect, true);
            break;
        case 5: // a forwarding slot from anywhere
            if (auto* params = effect->getChildByName ("Parameters"))
                params->setAttribute ("forwarding_params_slot_index", wildInts[pick (15)]);
            break;
        case 6: // a parameter value from anywhere
            if (auto* params = effect->getChildByName ("Parameters"))
                if (auto* param = params->getChildElement (pick (params->getNumChildElements())))
                    param->setAttribute ("value", pick (2) == 0 ? "nan" : wildInts[pick (15)]);
            break;
        default: // an instance number from anywhere
            effect->setAttribute ("inst", wildInts[pick (15)]);
            break;
    }
}

} // namespace

TEST (StateMutation, DamagedStatesNeverBreakTheChain)
{
    LogCapture quiet;
    ChainRig rig;
    rig.apply (makeGoodState());

    auto chainState = rig.write (true);
    chainState->setAttribute ("state_version", "1.0.0");
    const cvb::Preset good ("Good", "User", *chainState, "", juce::File());
    const auto goodPreset = good.toXml();
    const auto goodText = goodPreset->toString();

    juce::MemoryBlock goodBlob;
    cvb::Preset::encodeBlob (*goodPreset, goodBlob);

    // The fixed seed makes a failing pass repeatable with the same standard library.
    std::mt19937 rng (20261212);
    auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, juce::jmax (0, n - 1)) (rng); };
    int applied = 0;

    auto load = [&] (const juce::MemoryBlock& bytes)
    {
        const auto xml = cvb::XmlText::parse (cvb::Preset::decodeBlob (bytes));
        const cvb::Preset preset (xml.get());

        // Input too damaged to give a chain state ends here and is not counted in applied.
        if (preset.state == nullptr || preset.state->getTagName() != "effect_chain")
            return;

        const auto version = cvb::parseVersion (preset.state->getStringAttribute ("state_version", "1.0.0"));
        pdb::EffectsChain::applyState (rig.chain.getEditContext(), &rig.processor.undoManager,
                                       preset.state.get(), version.toStateVersion(), false);
        rig.processor.undoManager.clearUndoHistory();
        ++applied;
    };

    for (int i = 0; i < 3000; ++i)
    {
        juce::MemoryBlock bytes (goodBlob);
        auto* data = static_cast<uint8_t*> (bytes.getData());

        switch (i % 6)
        {
            case 0: // bit flips in the blob
                for (int n = 1 + pick (8); --n >= 0;)
                    data[pick ((int) bytes.getSize())] ^= (uint8_t) (1u << pick (8));
                break;
            case 1: // truncated blob
                // The new size is at least one byte short of the full blob and may be 0. Resizing
                // can move the memory, so data is not used after it.
                bytes.setSize ((size_t) pick ((int) bytes.getSize()));
                break;
            case 2: // size field from anywhere
            {
                const uint32_t sizes[] = { 0u, 1u, 0xffffffffu, 0x7fffffffu, cvb::Preset::maxTextBytes, (uint32_t) rng() };
                const auto size = sizes[pick (6)];
                // Overwrites bytes 6 to 9, lowest byte first: 0x7fffffff becomes ff ff ff 7f.
                for (int b = 0; b < 4; ++b)
                    data[6 + b] = (uint8_t) (size >> (8 * b));
                break;
            }
            case 3: // damaged plain XML text
            {
                auto text = goodText.toStdString();
                for (int n = 1 + pick (8); --n >= 0;)
                    text[(size_t) pick ((int) text.size())] = (char) pick (256);
                // The block ends at the last character with no terminating zero, so the reader has
                // to go by the size.
                bytes = juce::MemoryBlock (text.data(), text.size());
                break;
            }
            case 4: // truncated plain XML text
            {
                const auto text = goodText.toStdString();
                bytes = juce::MemoryBlock (text.data(), (size_t) pick ((int) text.size()));
                break;
            }
            default: // structural damage: indices, cycles, unknown types, slots, values
            {
                auto edited = std::make_unique<juce::XmlElement> (*goodPreset);
                auto* state = edited->getChildElement (0);
                for (int n = 1 + pick (4); --n >= 0;)
                    mutateStructure (*state, rng);
                // Drops the good blob first, so the block holds just the edited preset.
                bytes.reset();
                cvb::Preset::encodeBlob (*edited, bytes);
                break;
            }
        }

        load (bytes);
        ASSERT_LE (rig.chain.getEffects().size(), pdb::EffectsChain::maxUserEffects);
    }

    // Guards against a run in which nearly everything is turned away before it reaches the chain.
    // Each of the six kinds gets 3000 / 6 = 500 passes, so exceeding 500 also takes states from
    // the other kinds.
    EXPECT_GT (applied, 500); // the structural cases alone apply 500 states

    // The chain still works: the good state applies and carries audio to the output.
    rig.apply (*chainState);
    EXPECT_EQ (rig.chain.getEffects().size(), 4);
    EXPECT_EQ (rig.targetsOf (*rig.chain.getEffects()[1]), (std::vector<int> { 2, -1 }));

    rig.chain.prepareChain (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    // A single non-zero sample is enough: any output above zero must come from it or from
    // something the damaged states left behind.
    buffer.setSample (0, 3, 0.5f);
    const auto result = rig.chain.runGraph (buffer, nullptr, false);
    ASSERT_TRUE (result.outputReached);
    ASSERT_NE (result.output, nullptr);
    EXPECT_GT (result.output->getMagnitude (0, 64), 0.0f);
}
