#include "app/StndlProperties.h"
#include "processor/RegularFile.h"

#include <benchmark/benchmark.h>

#include <map>

// The standalone application's properties file, read at every start (the
// common one in /etc/xdg too) and written 3 s after a change: values of a few
// bytes each, from a usual count to as many as fit under the size cap (460 000
// give 15.8 MiB). Both stay linear in the file's size.
namespace
{
juce::StringPairArray manyValues (int64_t count)
{
    juce::StringPairArray values (false);
    std::map<juce::String, juce::String> byName;
    for (int64_t i = 0; i < count; ++i)
        byName.emplace ("k" + juce::String (i).paddedLeft ('0', 7), "1");
    values.addMap (byName);
    return values;
}
} // namespace

static void BM_PropertiesFileRead (benchmark::State& state)
{
    const juce::TemporaryFile file;
    const auto text = cmn::StndlProperties::toFileText (manyValues (state.range (0)));
    if ((size_t) text.getNumBytesAsUTF8() > cvb::maxSettingsFileBytes || ! file.getFile().replaceWithText (text))
        return state.SkipWithError ("the file could not be written under the cap");

    for (auto _ : state)
    {
        juce::PropertySet read (false);
        if (! cmn::StndlProperties::readFile (file.getFile(), read) || read.getAllProperties().size() != state.range (0))
            return state.SkipWithError ("the file was not read whole");
    }

    state.counters["MiB"] = (double) text.getNumBytesAsUTF8() / (1024.0 * 1024.0);
}
BENCHMARK (BM_PropertiesFileRead)->Arg (100)->Arg (80000)->Arg (460000)->Unit (benchmark::kMillisecond);

static void BM_PropertiesFileText (benchmark::State& state)
{
    const auto values = manyValues (state.range (0));

    for (auto _ : state)
        benchmark::DoNotOptimize (cmn::StndlProperties::toFileText (values));
}
BENCHMARK (BM_PropertiesFileText)->Arg (100)->Arg (80000)->Arg (460000)->Unit (benchmark::kMillisecond);
