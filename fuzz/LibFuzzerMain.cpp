// The libFuzzer entry of one target, chosen at build time (SV_FUZZ_TARGET). A
// problem the target reports ends the run like a crash, so libFuzzer keeps the
// input that showed it.

#include "fuzz/FuzzTargets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const svfuzz::FuzzTarget* target = svfuzz::findFuzzTarget(SV_FUZZ_TARGET);
    if (target == nullptr)
    {
        std::fprintf(stderr, "no fuzz target named %s\n", SV_FUZZ_TARGET);
        std::abort();
    }
    const std::string problem = target->run(data, size);
    if (!problem.empty())
    {
        std::fprintf(stderr, "%s: %s\n", target->name, problem.c_str());
        std::abort();
    }
    return 0;
}
