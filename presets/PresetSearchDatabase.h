#pragma once

#include "presets/PresetManager.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace pdb
{

/** One token of a preset text: its number in the index, the field it came from
    (0 name, 1 vendor, 2 category) and its place among that field's tokens. */
struct SearchPosting
{
    uint32_t token = 0;
    uint32_t field = 0;
    uint32_t position = 0;
};

/** The postings of one preset, sorted by token and field, one per pair. */
struct PresetPostings
{
    int presetId = 0;
    std::vector<SearchPosting> postings;
};

/**
    A bump allocator over one fixed buffer. An allocation that does not fit
    yields null and leaves the buffer as it was, so a caller that checks every
    result can never write outside the buffer.
*/
class SearchArena
{
public:
    void resize (size_t numBytes);
    void rewind() noexcept { offset = 0; }

    /** numBytes from the current offset, aligned to alignment (a power of two), or null. */
    void* allocate (size_t numBytes, size_t alignment) noexcept;

    size_t getSize() const noexcept { return bytes.size(); }
    size_t getOffset() const noexcept { return offset; }

private:
    std::vector<uint8_t> bytes;
    size_t offset = 0;
};

/** A token found by splitSearchTokens: a run of bytes inside the arena. */
struct SearchToken
{
    const char* text = nullptr;
    size_t length = 0;
};

/** The tokens of a text as splitSearchTokens returns them (inside the arena). */
struct SearchTokenList
{
    SearchToken* tokens = nullptr;
    int count = 0;
};

/** Splits bytes (which must lie in the arena or outlive the list) into maximal
    runs of ASCII letters, digits, '&', '+' and '-', lower-cased in place. Every
    other byte, each byte of a multi-byte UTF-8 sequence included, separates
    tokens. Reserves 16 bytes per input byte in the arena; gives no tokens when
    that does not fit. */
SearchTokenList splitSearchTokens (char* bytes, size_t length, SearchArena& arena);

/** Bit i (0..25) for the letter 'a' + i, bit 31 for any other byte. */
uint32_t searchLetterMask (const char* text, size_t length) noexcept;

/**
    The fuzzy preset index behind the preset search: every distinct lower-cased
    token of the presets' names, vendors and categories with a letter mask, and
    each preset's postings. A query scores each preset from its best and its sum
    of weighted token similarities and gives the presets that pass an acceptance
    threshold, best first.

    All per-query memory comes from one arena sized when the index is built, so a
    query allocates only its result; a field or a query whose tokens do not fit is
    skipped. Rebuilt, never updated. Message thread only.
*/
class PresetSearchDatabase
{
public:
    static constexpr size_t maxQueryBytes = 100;
    static constexpr size_t indexingArenaBytes = 16384;

    PresetSearchDatabase();

    /** Empties the index and restores the default weights (1, 1, 1) and acceptance
        base (0.1), with room for numPresets presets. */
    void reset (int numPresets);

    /** Rebuilds the index over the presets (a manager's store), in ascending id, with the
        search's weights (name 1.0, vendor 0.9, category 1.0) and acceptance base
        0.5, logging the start and the time taken. */
    void build (const cvb::PresetManager::PresetMap& presets);

    /** The ids of the presets that match text, best first. Empty for an empty
        query, one of more than maxQueryBytes UTF-8 bytes, or one without tokens. */
    std::vector<int> query (const juce::String& text);

    /** Similarity in [0, 1] of a lower-cased query token and an index token. */
    static float tokenSimilarity (const char* q, size_t L, const char* t, size_t T);

    /** A record's score for one query token, from the similarity of each index
        token; bestPosition gets the position of the best posting when it beats 0. */
    float scorePostings (const PresetPostings& record, uint32_t& bestPosition, const float* similarities,
                         size_t numSimilarities) const noexcept;

    int getNumTokens() const noexcept { return (int) spans.size(); }
    int getNumRecords() const noexcept { return (int) records.size(); }
    const PresetPostings& getRecord (int index) const { return records[(size_t) index]; }
    juce::String getToken (int index) const;
    size_t getArenaSize() const noexcept { return arena.getSize(); }

    float fieldWeights[3] { 1.0f, 1.0f, 1.0f };
    float acceptanceBase = 0.1f;

private:
    /** Adds the tokens of one field of a preset to its postings; skips the field
        when it does not fit the arena. */
    void indexField (const juce::String& text, uint32_t field, std::vector<SearchPosting>& postings);

    std::vector<char> tokenText;
    std::vector<uint32_t> letterMasks;
    std::vector<uint64_t> spans;
    std::unordered_map<std::string, uint32_t> tokenMap;
    std::vector<PresetPostings> records;
    SearchArena arena;
};

} // namespace pdb
