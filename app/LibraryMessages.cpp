#include "app/LibraryMessages.h"

#include "processor/StandardError.h"

#include <dlfcn.h>

namespace cmn
{
namespace
{
using JackLineFunction = void (*) (const char*);
using SetJackLineFunction = void (*) (JackLineFunction);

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

void setThroughLibrary (void* library, const char* setter)
{
    if (auto* set = reinterpret_cast<SetJackLineFunction> (::dlsym (library, setter)))
        set (jackLine);
}
} // namespace

void LibraryMessages::routeToStandardError() noexcept
{
    // Never closed: JUCE's handle is this same copy, and so is every pointer
    // to our functions that the library keeps.
    auto* jack = ::dlopen (jackLibrary, RTLD_LAZY);
    if (jack == nullptr)
        return;

    setThroughLibrary (jack, "jack_set_error_function");
    setThroughLibrary (jack, "jack_set_info_function");
}

} // namespace cmn
