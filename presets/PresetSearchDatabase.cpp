/*
 * Indexes the words of preset names, vendors and categories and answers a text query with ranked
 * preset ids. Indexing gives each distinct lower-cased token one number, and each preset a list of
 * postings that refer to those numbers. A query goes through the same tokenizer; each of its
 * tokens is compared once with each distinct index token, and presets then look up the similarity
 * by number. Scores of several query tokens are multiplied, so a preset has to match all of them.
 * Building and querying share one arena, rewound for each preset and each query, so pointers into
 * it are short-lived.
 */
#include "presets/PresetSearchDatabase.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace pdb
{

namespace
{
bool isTokenByte (unsigned char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '&' || c == '+'
           || c == '-';
}

/** Letter number of a lower-cased byte: 0..25 for a letter, 31 for anything else. */
uint32_t letterNumber (unsigned char c) noexcept
{
    // Digits, '&', '+' and '-' share number 31, so masks and pair tables can see a match that is
    // not there ("a1" for "a2") but never miss a real one. They serve to rule tokens out; the
    // bytes decide.
    return (c >= 'a' && c <= 'z') ? (uint32_t) (c - 'a') : 31u;
}

/** Position score of a find at i in a text longer by e bytes. */
float positionScore (size_t i, size_t e) noexcept
{
    // A find at the start scores best, one at the end slightly less, one in the middle least. With
    // e = 2 these are 1/1.04 = 0.96, 1/1.06 = 0.94 and 1/1.10 = 0.91; an exact match (e = 0) gives
    // 1.
    const auto b = 1.0f + 0.02f * (float) e;
    if (i == 0)
        return 1.0f / b;
    if (i == e)
        return 1.0f / (b + 0.02f);
    return 1.0f / (b + 0.06f);
}

/** First i where needle occurs in haystack, or -1. */
long findIn (const char* haystack, size_t H, const char* needle, size_t N) noexcept
{
    if (N > H)
        return -1;
    for (size_t i = 0; i + N <= H; ++i)
        if (std::memcmp (haystack + i, needle, N) == 0)
            return (long) i;
    return -1;
}

/** Edit distance of two byte strings of at most 15 bytes each. */
int editDistance (const char* a, size_t A, const char* b, size_t B) noexcept
{
    // One row of the distance table is enough, updated in place. It has 16 entries for prefixes of
    // 0 to 15 bytes, so a longer b would write past its end; the caller clamps both lengths.
    int row[16];
    for (size_t j = 0; j <= B; ++j)
        row[j] = (int) j;

    for (size_t i = 1; i <= A; ++i)
    {
        int diagonal = row[0];
        row[0] = (int) i;
        for (size_t j = 1; j <= B; ++j)
        {
            // Saves the previous row's value before it is overwritten; it becomes the diagonal of
            // the next column.
            const int above = row[j];
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min ({ above + 1, row[j - 1] + 1, diagonal + cost });
            diagonal = above;
        }
    }
    return row[B];
}

/** The letter-pair table of a query token: word a holds bit b for each adjacent pair. */
struct PairTable
{
    uint32_t words[32] {};

    PairTable (const char* q, size_t L) noexcept
    {
        for (size_t i = 0; i + 1 < L; ++i)
            words[letterNumber ((unsigned char) q[i])] |= 1u << letterNumber ((unsigned char) q[i + 1]);
    }

    size_t countPairsOf (const char* t, size_t T) const noexcept
    {
        // Counts positions in t, so a repeated pair counts each time. If t contains the whole
        // query, the count is at least L - 1, which is why the callers may skip the search when
        // pairs + 1 < L.
        size_t n = 0;
        for (size_t i = 0; i + 1 < T; ++i)
            if ((words[letterNumber ((unsigned char) t[i])] >> letterNumber ((unsigned char) t[i + 1])) & 1u)
                ++n;
        return n;
    }
};

// Picks a comparison by the two lengths: containment when they differ much or the query is short,
// edit distance when they are close. Both texts must be lower-cased already, and table and
// queryMask must come from q; they are passed in so that a query computes them once per token.
float similarityWithTable (const PairTable& table, uint32_t queryMask, const char* q, size_t L, const char* t,
                           size_t T, uint32_t tokenMask) noexcept
{
    if ((queryMask & tokenMask) == 0 || L == 0 || T == 0)
        return 0.0f;

    const auto pairs = table.countPairsOf (t, T);

    // One to three bytes are too few for tolerating typos, so the token must contain the query
    // exactly: "ba" in "bass" scores 1/1.04 = 0.96.
    if (L <= 3)
    {
        if (T < L || (T >= 2 && pairs + 1 < L))
            return 0.0f;
        const auto i = findIn (t, T, q, L);
        return i < 0 ? 0.0f : positionScore ((size_t) i, T - L);
    }

    // A token at least four bytes longer counts only if it contains the query: "bass" in
    // "bassline" scores 1/1.08 = 0.93.
    if (T >= L + 4)
    {
        const auto i = pairs + 1 >= L ? findIn (t, T, q, L) : -1;
        return i < 0 ? 0.0f : positionScore ((size_t) i, T - L);
    }

    // Here the roles swap: the shorter index token must occur inside the query, at a reduced
    // score. "basses" against "bass" gives 0.7 / 1.04 = 0.67. One-byte tokens are rejected, and so
    // are tokens much shorter than the query.
    if (T + 2 <= L)
    {
        if (! ((T > 2 && L <= T + 8) || (T == 2 && L <= 5)))
            return 0.0f;
        const auto i = pairs + 1 >= T ? findIn (q, L, t, T) : -1;
        if (i < 0)
            return 0.0f;
        return (T < 4 ? 0.6f : 0.7f) * positionScore ((size_t) i, L - T);
    }

    // Similar lengths: an edit distance on what differs.
    if (pairs + 4 < L)
        return 0.0f;
    // Identical texts always have L - 1 matching pairs, so the count spares most other tokens the
    // byte comparison.
    if (pairs + 1 == L && T == L && std::memcmp (q, t, L) == 0)
        return 1.0f;

    // Strips the common prefix, then the common suffix of what remains. Bounding p + x by both
    // lengths keeps the two from overlapping, so the lengths below cannot wrap around.
    size_t p = 0;
    while (p < L && p < T && q[p] == t[p])
        ++p;
    size_t x = 0;
    while (p + x < L && p + x < T && q[L - 1 - x] == t[T - 1 - x])
        ++x;

    // Keeps within the row of editDistance; of a longer differing part only the first 15 bytes are
    // compared.
    const auto qa = std::min<size_t> (L - p - x, 15);
    const auto ta = std::min<size_t> (T - p - x, 15);
    float d = (float) editDistance (q + p, qa, t + p, ta);
    if (d >= (float) L)
        return 0.0f;
    // Shared ends soften the distance, a prefix twice as much per byte as a suffix. For "bass" and
    // "bess", p = 1 and x = 2 turn d = 1 into 0.94 and then 0.89, giving 1 - 0.89 / 4 = 0.78.
    if (p >= 1)
        d *= 4.0f / (4.0f + 0.25f * (float) p);
    if (x >= 1)
        d *= 4.0f / (4.0f + 0.125f * (float) x);
    // Drops a distance above half the token's length, so a score from this branch is either 0 or
    // at least 0.5.
    if (2.0f * d > (float) T)
        return 0.0f;
    return 1.0f - d / (float) T;
}

void logLine (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}
} // namespace

//==============================================================================
void SearchArena::resize (size_t numBytes)
{
    // Replaces the contents, so pointers from earlier allocations must not be used afterwards.
    bytes.assign (numBytes, 0);
    offset = 0;
}

void* SearchArena::allocate (size_t numBytes, size_t alignment) noexcept
{
    auto base = reinterpret_cast<uintptr_t> (bytes.data());
    // Aligns the actual address rather than the offset, then turns it back into an offset. Testing
    // start against the size first keeps the subtraction in the next condition from wrapping
    // around.
    auto start = ((base + offset + alignment - 1) & ~(uintptr_t) (alignment - 1)) - base;
    if (start > bytes.size() || numBytes > bytes.size() - start)
        return nullptr;

    offset = start + numBytes;
    return bytes.data() + start;
}

uint32_t searchLetterMask (const char* text, size_t length) noexcept
{
    uint32_t mask = 0;
    for (size_t i = 0; i < length; ++i)
        mask |= 1u << letterNumber ((unsigned char) text[i]);
    return mask;
}

SearchTokenList splitSearchTokens (char* bytes, size_t length, SearchArena& arena)
{
    if (length == 0)
        return {};

    // Tokens are separated by at least one byte, so there are at most half as many as bytes,
    // rounded up. With 64-bit pointers a SearchToken takes 16 bytes, and the reservation always
    // suffices.
    auto* tokens = static_cast<SearchToken*> (arena.allocate (16 * length, 8));
    if (tokens == nullptr)
        return {};

    SearchTokenList list { tokens, 0 };
    size_t i = 0;
    while (i < length)
    {
        while (i < length && ! isTokenByte ((unsigned char) bytes[i]))
            ++i;
        const auto start = i;
        while (i < length && isTokenByte ((unsigned char) bytes[i]))
        {
            if (bytes[i] >= 'A' && bytes[i] <= 'Z')
                bytes[i] = (char) (bytes[i] - 'A' + 'a');
            ++i;
        }
        if (i > start)
            tokens[list.count++] = { bytes + start, i - start };
    }
    return list;
}

//==============================================================================
PresetSearchDatabase::PresetSearchDatabase()
{
    reset (100);
}

void PresetSearchDatabase::reset (int numPresets)
{
    tokenText.clear();
    letterMasks.clear();
    spans.clear();
    tokenMap.clear();
    records.clear();
    fieldWeights[0] = fieldWeights[1] = fieldWeights[2] = 1.0f;
    acceptanceBase = 0.1f;

    records.reserve ((size_t) juce::jmax (0, numPresets));
    tokenText.reserve (8000);
    letterMasks.reserve (1000);
    spans.reserve (1000);
    tokenMap.reserve (1000);
    arena.resize (indexingArenaBytes);
}

juce::String PresetSearchDatabase::getToken (int index) const
{
    // A span packs the start offset in the low 32 bits and the exclusive end in the high 32. A
    // first token "bass" has start 0 and end 4. The index is not checked and must be below
    // getNumTokens().
    const auto span = spans[(size_t) index];
    const auto start = (size_t) (span & 0xffffffffu);
    const auto end = (size_t) (span >> 32);
    return juce::String::fromUTF8 (tokenText.data() + start, (int) (end - start));
}

void PresetSearchDatabase::indexField (const juce::String& text, uint32_t field, std::vector<SearchPosting>& postings)
{
    const auto length = text.getNumBytesAsUTF8();
    // Works on a copy because the splitter lower-cases in place. Copy and token list take 17 arena
    // bytes per text byte, and the three fields of a preset share the arena.
    auto* copy = static_cast<char*> (arena.allocate (length, 1));
    if (copy == nullptr || length == 0)
        return;
    std::memcpy (copy, text.toRawUTF8(), length);

    const auto list = splitSearchTokens (copy, length, arena);
    for (int n = 0; n < list.count; ++n)
    {
        const auto& token = list.tokens[n];
        std::string key (token.text, token.length);
        auto found = tokenMap.find (key);
        uint32_t number;
        if (found == tokenMap.end())
        {
            // The new number is the token's index in both spans and letterMasks, so the two must
            // grow together. Spans hold offsets, not pointers, because tokenText may reallocate as
            // it grows.
            number = (uint32_t) spans.size();
            const auto start = (uint64_t) tokenText.size();
            tokenText.insert (tokenText.end(), token.text, token.text + token.length);
            letterMasks.push_back (searchLetterMask (token.text, token.length));
            spans.push_back (start | ((uint64_t) tokenText.size() << 32));
            tokenMap.emplace (std::move (key), number);
        }
        else
        {
            number = found->second;
        }
        postings.push_back ({ number, field, (uint32_t) n });
    }
}

void PresetSearchDatabase::build (const cvb::PresetManager::PresetMap& presets)
{
    logLine ("Initializing preset search database...");
    reset ((int) presets.size());
    // Has to follow reset, which puts the default weights and acceptance base back.
    fieldWeights[0] = 1.0f;
    fieldWeights[1] = 0.9f;
    fieldWeights[2] = 1.0f;
    acceptanceBase = 0.5f;
    const auto start = std::chrono::steady_clock::now();

    for (const auto& [id, preset] : presets)
    {
        if (preset == nullptr)
            continue;

        PresetPostings record;
        record.presetId = id;
        // The previous preset's tokens are already copied into tokenText and tokenMap, so its
        // scratch space can be reused.
        arena.rewind();
        indexField (preset->name, 0, record.postings);
        indexField (preset->vendor, 1, record.postings);
        indexField (preset->category, 2, record.postings);

        auto& p = record.postings;
        // Sorting makes duplicates adjacent for std::unique and puts the lowest position first, so
        // that one survives: the name "Bass Bass" keeps only the posting at position 0.
        std::sort (p.begin(), p.end(), [] (const SearchPosting& a, const SearchPosting& b)
        {
            if (a.token != b.token)
                return (int32_t) a.token < (int32_t) b.token;
            if (a.field != b.field)
                return (int32_t) a.field < (int32_t) b.field;
            return a.position < b.position;
        });
        p.erase (std::unique (p.begin(), p.end(), [] (const SearchPosting& a, const SearchPosting& b)
                              { return a.token == b.token && a.field == b.field; }),
                 p.end());
        records.push_back (std::move (record));
    }

    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start);
    logLine ("Finished scanning preset database in " + juce::String ((double) elapsed.count() / 1e6) + " milliseconds");

    // Trades the indexing buffer for one sized for queries: 4 bytes per token for similarities and
    // 16 of the 24 per record for scores and order. The fixed part covers the text and token list
    // of a query of maxQueryBytes, about 1700 bytes. Adding per-query arrays means raising this.
    arena.resize (24 * records.size() + 4 * spans.size() + 3072);
}

float PresetSearchDatabase::tokenSimilarity (const char* q, size_t L, const char* t, size_t T)
{
    const PairTable table (q, L);
    return similarityWithTable (table, searchLetterMask (q, L), q, L, t, T, searchLetterMask (t, T));
}

float PresetSearchDatabase::scorePostings (const PresetPostings& record, uint32_t& bestPosition,
                                           const float* similarities, size_t numSimilarities) const noexcept
{
    float sum = 0.0f;
    float best = 0.0f;
    for (const auto& posting : record.postings)
    {
        if (posting.token >= numSimilarities || posting.field > 2)
            continue;
        const auto s = similarities[posting.token];
        if (s <= 0.0f)
            continue;
        const auto v = s * fieldWeights[posting.field];
        sum += v;
        // The strict comparison keeps the first of equally good postings, the one with the lowest
        // token number.
        if (v > best)
        {
            best = v;
            bestPosition = posting.position;
        }
    }

    if (sum < 0.001f)
        return 0.0f;

    // The best posting dominates; the sum adds less than 0.125, and presets with many postings
    // lose a little. One full name match among three postings gives (1 + 0.125 * 0.5) / 1.015 =
    // 1.05, so scores can exceed 1.
    auto score = best + 0.125f * sum / (sum + 1.0f);
    const auto n = record.postings.size();
    if (n >= 2)
        score *= 1.0f / (1.0f + 0.005f * (float) n);
    return score;
}

std::vector<int> PresetSearchDatabase::query (const juce::String& text)
{
    const auto length = text.getNumBytesAsUTF8();
    if (length == 0 || length > maxQueryBytes)
        return {};

    arena.rewind();
    auto* copy = static_cast<char*> (arena.allocate (length, 1));
    if (copy == nullptr)
        return {};
    std::memcpy (copy, text.toRawUTF8(), length);

    const auto queryTokens = splitSearchTokens (copy, length, arena);
    const auto K = spans.size();
    const auto P = records.size();

    struct RecordScore
    {
        uint32_t record;
        float score;
    };
    struct RecordOrder
    {
        uint32_t bestPosition;
        uint32_t inversions;
    };

    auto* similarities = static_cast<float*> (arena.allocate (4 * K, 4));
    auto* scores = static_cast<RecordScore*> (arena.allocate (sizeof (RecordScore) * P, 4));
    auto* order = static_cast<RecordOrder*> (arena.allocate (sizeof (RecordOrder) * P, 4));
    if (queryTokens.count == 0 || (K > 0 && similarities == nullptr) || (P > 0 && (scores == nullptr || order == nullptr)))
        return {};

    for (size_t k = 0; k < P; ++k)
    {
        scores[k] = { (uint32_t) k, 0.0f };
        order[k] = { 0, 0 };
    }

    for (int n = 0; n < queryTokens.count; ++n)
    {
        const auto& q = queryTokens.tokens[n];
        const PairTable table (q.text, q.length);
        const auto mask = searchLetterMask (q.text, q.length);

        // Fills the similarity of each distinct index token before any record is scored, since
        // scorePostings reads them by token number.
        for (size_t t = 0; t < K; ++t)
        {
            const auto start = (size_t) (spans[t] & 0xffffffffu);
            const auto end = (size_t) (spans[t] >> 32);
            similarities[t] = similarityWithTable (table, mask, q.text, q.length, tokenText.data() + start,
                                                   end - start, letterMasks[t]);
        }

        for (size_t k = 0; k < P; ++k)
        {
            // The first query token sets the score and later ones multiply it. A record that
            // misses one token drops to 0 and is skipped from then on.
            if (n == 0)
            {
                uint32_t best = 0;
                scores[k].score = scorePostings (records[k], best, similarities, K);
                order[k] = { best, 0 };
                continue;
            }

            if (scores[k].score < 0.001f)
                continue;

            uint32_t best = 0;
            const auto s = scorePostings (records[k], best, similarities, K);
            if (s < 0.001f)
            {
                scores[k].score = 0.0f;
                continue;
            }
            // bestPosition holds the lowest position so far, so a match before it means the words
            // were typed out of order. For the name "Warm Bass", the query "bass warm" goes from 1
            // to 0 and counts one inversion; "warm bass" counts none.
            if (best < order[k].bestPosition)
            {
                order[k].bestPosition = best;
                ++order[k].inversions;
            }
            scores[k].score *= s;
        }
    }

    // Must run before the sort: order is indexed by record number, and scores[k] belongs to record
    // k only until it is reordered. One inversion divides the score by 1.1.
    if (queryTokens.count >= 2)
        for (size_t k = 0; k < P; ++k)
            if (order[k].inversions >= 1)
                scores[k].score *= 1.0f / (1.0f + 0.1f * (float) order[k].inversions);

    // Scores are products over the query tokens, so the threshold shrinks alike: with base 0.5 it
    // is 0.5 for one token and 0.25 for two. The stable sort leaves equal scores in ascending id
    // order, as build stored them.
    const auto threshold = std::pow (acceptanceBase, (float) queryTokens.count);
    std::stable_sort (scores, scores + P, [] (const RecordScore& a, const RecordScore& b) { return a.score > b.score; });

    std::vector<int> result;
    // Scores are now descending, so the first one below the threshold ends the list.
    for (size_t k = 0; k < P && scores[k].score >= threshold; ++k)
        result.push_back (records[scores[k].record].presetId);
    return result;
}

} // namespace pdb
