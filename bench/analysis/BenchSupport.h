#pragma once

// What the analysis benchmarks share: a three-minute synthetic sung take, a
// home folder whose models folder holds the generated models, and the
// machine line printed with every figure.

#include "base/Folders.h"
#include "tests/support/SyntheticTake.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace benchanalysis
{

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/** A take of `seconds` at `rate`: notes every 0.6 s with vowels, vibrato and
    consonant bursts over a noise floor. */
inline svtest::SynthTake sungTake(double seconds, double rate = 44100.0)
{
    svtest::SynthConfig config;
    config.sampleRate = rate;
    config.lengthSeconds = seconds;
    config.noiseFloorDb = -65.0;
    std::vector<svtest::SynthNote> notes;
    for (int i = 0; 0.2 + i * 0.6 + 0.5 < seconds; ++i)
    {
        svtest::SynthNote n;
        n.start = 0.2 + i * 0.6;
        n.length = 0.5;
        n.midi = 52 + (i * 5) % 17;
        n.vowel = static_cast<svtest::Vowel>(i % 5);
        n.vibratoRateHz = 5.5;
        n.vibratoCents = 30;
        n.consonantBefore = i % 2 == 0;
        notes.push_back(n);
    }
    return svtest::makeSyntheticTake(config, notes);
}

/** HOME in a temporary folder whose models folder holds the generated models
    (the build's models folder). */
struct ModelsHome
{
    ModelsHome()
    {
        useHomeFolder(folder);
        const auto models = supportFolder().getChildFile("Models");
        createFolder(models);
        for (const auto& file : juce::File(SV_MODELS_DIR).findChildFiles(juce::File::findFiles, false))
            file.copyFileTo(models.getChildFile(file.getFileName()));
    }
    ~ModelsHome() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile("bench-home");
};

inline void printMachine(const char* cores)
{
    std::printf("machine: %u logical cores; build %s; cores used: %s\n", std::thread::hardware_concurrency(),
                SV_BUILD_TYPE, cores);
}

} // namespace benchanalysis
