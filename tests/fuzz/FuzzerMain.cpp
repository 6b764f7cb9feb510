// libFuzzer's entry for one target, chosen when built (MUDHOWL_FUZZ_TARGET).
#include "FuzzTargets.h"

#ifndef MUDHOWL_FUZZ_TARGET
 #error "MUDHOWL_FUZZ_TARGET names the target to build"
#endif

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto entry = fuzz::entryFor (MUDHOWL_FUZZ_TARGET);
    entry (data, size);
    return 0;
}
