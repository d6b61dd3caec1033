// The costs around a new project rate, the take cache and the take's
// pictures, for a 10-minute take at 44.1 kHz:
//
// - rate following, the worker: the take resampled to 48 kHz (resampleHq
//   spreads a long take over the cores);
// - rate following, the message thread: the resampled take laid into the
//   capture at its place (the chunks made as the laying meets them) and
//   marked heard;
// - the cache file's name (the hash over the transcription's 60,000 line
//   frames, on the message thread at every adoption and restore);
// - the cache write (32-bit float WAV through a temporary file, then the
//   pruning walk), the read back at the take's rate and at 48 kHz;
// - the pictures drawn again (overview and spectrogram), on a worker.
//
// The take is a real sung take of the fixtures folder repeated to 10 minutes
// (each repeat at another gain). Every step but the first two and the
// resampling in the read is single-threaded. Prints min / mean / max over
// the runs, wall-clock and this thread's processor time, with the build type.
// Run: take_cache_bench [runs, default 5]
#include "project/RateFollowing.h"
#include "project/TakeCache.h"
#include "project/TakePictures.h"

#include "bench/project/BenchFigures.h"
#include "tests/support/WavFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <time.h>

namespace
{
constexpr double takeSeconds = 600.0;

std::vector<float> tenMinutes(const svtest::WavData& wav)
{
    const auto n = static_cast<size_t>(takeSeconds * wav.sampleRate);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i)
    {
        const size_t repeat = i / wav.samples.size();
        out[i] = (0.6f + 0.1f * static_cast<float>(repeat % 5)) * wav.samples[i % wav.samples.size()];
    }
    return out;
}

std::shared_ptr<AnalysisResult> tenMinuteResult()
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = 1;
    r->offset = 12.0;
    r->length = takeSeconds;
    const auto frames = static_cast<size_t>(takeSeconds / 0.01);
    r->f0.resize(frames);
    r->line.frames.resize(frames);
    for (size_t j = 0; j < frames; ++j)
    {
        const double hz = (j / 50) % 3 == 2 ? 0.0 : 196.0 + 2.0 * static_cast<double>(j % 40);
        r->f0[j] = static_cast<float>(hz);
        r->line.frames[j] = { 0.01 * static_cast<double>(j), hz, 0.9, 0.05 + 1e-6 * static_cast<double>(j % 997) };
    }
    return r;
}

using benchproject::Figures;

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}
} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string path = std::string(SV_SHARED_DIR) + "/fixtures/takes/vocadito_14.wav";
    svtest::WavData wav;
    std::string error;
    if (!svtest::readWav(path, wav, &error))
        fail(error.c_str());
#ifdef NDEBUG
    const char* build = "optimised";
#else
    const char* build = "debug";
#endif
    std::printf("rate following, take cache and pictures of a 10-minute take at %.0f Hz, %d runs, %s build, %u "
                "logical processors\n",
                wav.sampleRate, runs, build, std::thread::hardware_concurrency());

    const double rate = wav.sampleRate;
    const auto take = std::make_shared<const std::vector<float>>(tenMinutes(wav));
    const auto result = tenMinuteResult();
    const auto folder = juce::File::createTempFile("take-cache-bench");
    const auto file = cachedTakeFile(*result, folder);

    Figures resample, lay, hash, write, readSame, readOther, pictures;
    for (int i = 0; i < runs; ++i)
    {
        ResampledTake followed;
        resample.time([&] { followed = resampleCapturedTake({ take, nullptr, rate, 48000.0 }); });

        CaptureChunks chunks;
        chunks.chunkLength = static_cast<int64_t>(48000.0 * 30.0);
        HeardMap heard;
        lay.time([&] {
            refillCapture(chunks, heard, result->offset, 48000.0, *followed.audio, *followed.second, [&](int slot) {
                chunks.make(slot, false);
                return true;
            });
        });

        juce::File named;
        hash.time([&] { named = cachedTakeFile(*result, folder); });
        if (named != file)
            fail("the name changed");

        file.deleteFile();
        CacheWriteOutcome written {};
        write.time([&] { written = cacheWriteJob({ file, take, nullptr, rate }); });
        if (written != CacheWriteOutcome::written)
            fail("the take was not written");

        RestoredTake back;
        readSame.time([&] { back = cacheRestoreJob({ file, rate, result, result->offset, result->length }); });
        if (back.outcome != CacheReadOutcome::read || back.channel0 != *take)
            fail("the take did not come back");
        readOther.time([&] { back = cacheRestoreJob({ file, 48000.0, result, result->offset, result->length }); });
        if (back.outcome != CacheReadOutcome::read || back.channel0.size() != followed.audio->size())
            fail("the take did not come back at 48 kHz");

        AnalysisResult copy = *result;
        pictures.time([&] { redrawJob(*take, rate, copy, [] { return false; }); });
        if (lacksPictures(copy))
            fail("no pictures");
    }
    folder.deleteRecursively();

    resample.print("rate following: resample to 48 kHz (worker)");
    lay.print("rate following: lay into the capture (message)");
    hash.print("cache file name: hash of 60,000 frames");
    write.print("cache write: 32-bit float WAV, then prune");
    readSame.print("cache read at the take's rate");
    readOther.print("cache read, resampled to 48 kHz");
    pictures.print("pictures drawn again (worker)");
    return 0;
}
