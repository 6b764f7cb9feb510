#pragma once

#include "effects/StateVersion.h"
#include "presets/PresetXmlIDs.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace cvb
{

/**
    One preset: a named, versioned snapshot of the processor's state (the effects
    chain's "effect_chain" element) with the texts that identify it and the file
    it belongs to. A preset is a value; copies own deep copies of the state.

    The same class owns the byte container of preset files and of the processor's
    saved state: "CVPB", a little-endian u16 version, a little-endian u32 text
    size and the zlib stream of the XML text (encodeBlob / decodeBlob).
*/
class Preset
{
public:
    /** Three version numbers, 1.0.0 by default. */
    struct Version
    {
        Version() = default;
        Version (int majorNumber, int minorNumber, int patchNumber) noexcept;

        /** Reads "a.b.c": exactly two dots, each part's first run of digits (a '-'
            just before it makes it negative). Any other text, or a part without
            digits, gives 0.0.0. */
        explicit Version (const juce::String& text);

        /** "major.minor.patch" in decimal. */
        juce::String toString() const;

        /** The same numbers as the chain's state loaders take them. */
        pdb::StateVersion toStateVersion() const noexcept { return { major, minor, patch }; }

        bool operator== (const Version& other) const noexcept;
        bool operator!= (const Version& other) const noexcept { return ! (*this == other); }

        int major = 1;
        int minor = 0;
        int patch = 0;
    };

    /** Decides whether a "preset_file" path read from outside input may be kept.
        The preset manager supplies one that accepts files inside the user preset
        folder only (see isInsideFolder). */
    using FileCheck = std::function<bool (const juce::File&)>;

    /** Reads a preset file (CVPB blob or plain XML), with the plug-in check. */
    explicit Preset (const juce::File& sourceFile, const FileCheck& acceptPresetFile = {});

    /** Reads a preset from bytes in memory (embedded factory presets), without the
        plug-in check. */
    Preset (const void* data, size_t numBytes);

    /** Reads a "Preset" element (may be null), with the plug-in check. */
    explicit Preset (const juce::XmlElement* element, const FileCheck& acceptPresetFile = {});

    /** Builds a preset from its fields; the state is copied and the uid derived. */
    Preset (const juce::String& name, const juce::String& vendor, const juce::XmlElement& state,
            const juce::String& category, const juce::File& file);

    Preset (const Preset& other);
    Preset& operator= (const Preset& other);
    Preset (Preset&&) noexcept = default;
    Preset& operator= (Preset&&) noexcept = default;
    ~Preset() = default;

    /** Fills the record from a "Preset" element (tag compared exactly). Reading stops
        at the first missing or empty "name", "vendor" or "version" and, with
        checkPlugin, at a "plugin" other than this product's, leaving no state and
        a log line that says why.
        "preset_file" is kept only when it names an existing file and
        acceptPresetFile (when given) accepts it; without a check it is not kept. */
    void fromXml (const juce::XmlElement* element, bool checkPlugin, const FileCheck& acceptPresetFile = {});

    /** The "Preset" element, or null when the preset has no state. */
    std::unique_ptr<juce::XmlElement> toXml() const;

    /** "{8-4-4-4-12}" lower-case hex of the MD5 of name, vendor, category, file path
        and a fixed suffix. */
    juce::String makeGuid() const;

    /** Sets file to target and writes the preset file (without "preset_file") beside
        the target, then renames it over the target, so an interrupted or failed
        write leaves any earlier file intact. A target that is a folder is never
        touched. Returns false when nothing was written (no state, or an error,
        which is also logged). */
    bool saveToFile (const juce::File& target);

    /** Same name, vendor, category, version, equivalent state and extra info.
        False whenever this preset has no state; uid and file are not compared. */
    bool isSameAs (const Preset& other) const;

    /** True when this preset carries a state and can be stored, loaded or written. */
    bool hasState() const noexcept { return state != nullptr; }

    //==============================================================================
    /** Appends one CVPB blob of the element to out, after what it already holds. */
    static void encodeBlob (const juce::XmlElement& element, juce::MemoryBlock& out);

    /** The XML text held by the bytes: inflated when they start with "CVPB", else the
        bytes taken as UTF-8 text. A damaged blob (short header, a size field above
        maxTextBytes, an inflated length other than the size field) gives an empty
        text and a log line. */
    static juce::String decodeBlob (const juce::MemoryBlock& bytes);

    /** True when file and folder both exist and the canonical path of file lies
        inside the canonical path of folder (links resolved). */
    static bool isInsideFolder (const juce::File& file, const juce::File& folder);

    /** The product string every preset element carries in "plugin". */
    static const juce::String productString;

    /** The largest XML text a blob or a preset file may hold: 8 MiB, far above any
        preset or processor state (a few kilobytes). */
    static constexpr uint32_t maxTextBytes = 8u * 1024u * 1024u;

    //==============================================================================
    juce::XmlElement extraInfo { PresetXmlIDs::extraInfo };
    juce::String uid;
    juce::String name;
    juce::String vendor;
    juce::String category;
    Version version;
    std::unique_ptr<juce::XmlElement> state;
    juce::File file;

private:
    void readFromBytes (const void* data, size_t numBytes, bool checkPlugin, const FileCheck& acceptPresetFile);

    JUCE_LEAK_DETECTOR (Preset)
};

/** Reads a "version" attribute: keeps only digits and dots, splits at the dots and
    takes atoi of the first three pieces (missing pieces count 0). */
Preset::Version parseVersion (const juce::String& text);

} // namespace cvb
