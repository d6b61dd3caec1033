// check: reads a take as every other command does (the same reader, the same
// refusals) and says what it holds, so that a script finds a take it cannot
// use in a moment instead of half-way through its work.

#include "tools/voicetool/Commands.h"

#include "tests/support/WavFile.h"

#include <cstdio>

namespace voicetool
{

int runCheck(const Args& args)
{
    if (args.size() != 1)
        return usageError("check");
    svtest::WavData take;
    if (!readTake("check", args[0], take))
        return 1;
    std::printf("rate: %.0f\nchannels: %d\nbits: %d\nsamples: %zu\nseconds: %.3f\n", take.sampleRate, take.channels,
                take.bitsPerSample, take.samples.size(), static_cast<double>(take.samples.size()) / take.sampleRate);
    return 0;
}

} // namespace voicetool
