// synth: a synthetic sung take (a little melody with vibrato, scoops, drifts,
// consonants and breaths) with its exact f0, for checking the pitch path by ear
// and by numbers. With --seed N the melody is a random one of that seed
// (steps, repeats, legato and detached notes, voices low and high), and
// --notes writes its notes as an annotation that `voicetool score` reads: such
// takes are the exact-onset half of the data the generated segmenters' onset
// filter is fitted to (tools/models/fit_onset_filter.py).

#include "tools/voicetool/Commands.h"

#include "tests/support/SyntheticTake.h"
#include "tests/support/WavFile.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

namespace voicetool
{
namespace
{

const svtest::Vowel kVowels[] = { svtest::Vowel::a, svtest::Vowel::e, svtest::Vowel::i, svtest::Vowel::o,
                                  svtest::Vowel::u };

// The fixed demonstration melody, notes every 0.7 s up to `seconds`.
std::vector<svtest::SynthNote> demoMelody(double seconds, svtest::SynthConfig& config)
{
    config.lengthSeconds = seconds;
    const double melody[] = { 57, 59, 60, 62, 64, 62, 60, 59, 55, 57, 64, 69 };
    std::vector<svtest::SynthNote> notes;
    for (int i = 0; 0.3 + i * 0.7 + 0.55 < seconds; ++i)
    {
        svtest::SynthNote n;
        n.start = 0.3 + i * 0.7;
        n.length = 0.55;
        n.midi = melody[i % 12];
        n.vowel = kVowels[i % 5];
        n.vibratoRateHz = 5.5;
        n.vibratoCents = (i % 3 == 0) ? 40.0 : 0.0;
        n.vibratoDelaySeconds = 0.15;
        n.scoopCents = (i % 4 == 1) ? -120.0 : 0.0;
        n.driftCents = (i % 5 == 2) ? 30.0 : 0.0;
        n.consonantBefore = i % 2 == 1;
        n.level = 0.05 + 0.02 * (i % 4);
        notes.push_back(n);
        if (i % 6 == 5)
            config.breaths.push_back({ n.start + n.length + 0.02, 0.1, 0.01 });
    }
    return notes;
}

// A random melody of `seed` starting before `seconds`: a low or a high voice
// moving by steps of up to four semitones within 7 of its centre (repeats
// among them), note values of half a beat to three beats at a random tempo,
// half of the notes tied to the one before (a repeat never: it is sung again
// after a consonant or a gap), vibrato on long notes, scoops, drifts,
// consonants, level changes, the odd breath, and a noise floor of -75 to -55 dB.
std::vector<svtest::SynthNote> randomMelody(uint32_t seed, double seconds, svtest::SynthConfig& config)
{
    std::mt19937 rng(1000 + seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    config.seed = 77 + seed;
    config.noiseFloorDb = -75.0 + 20.0 * u(rng);
    const double centre = u(rng) < 0.5 ? 52.0 + 6.0 * u(rng) : 64.0 + 6.0 * u(rng);
    double t = 0.3 + 0.5 * u(rng);
    double key = centre;
    const double beat = 0.25 + 0.35 * u(rng);
    const double beats[] = { 0.5, 1, 1, 1, 1.5, 2, 2, 3 };
    std::vector<svtest::SynthNote> notes;
    while (t < seconds)
    {
        svtest::SynthNote n;
        n.start = t;
        n.length = beat * beats[rng() % 8];
        double step = static_cast<double>(static_cast<int>(rng() % 9) - 4);
        if (u(rng) < 0.15)
            step = 0.0;
        key = std::clamp(key + step, centre - 7.0, centre + 7.0);
        n.midi = key + (u(rng) - 0.5) * 0.3;
        n.level = 0.03 + 0.1 * u(rng);
        n.vowel = kVowels[rng() % 5];
        if (n.length > 0.4 && u(rng) < 0.6)
        {
            n.vibratoRateHz = 4.5 + 2.0 * u(rng);
            n.vibratoCents = 15.0 + 40.0 * u(rng);
            n.vibratoDelaySeconds = 0.1 + 0.2 * u(rng);
        }
        if (u(rng) < 0.3)
        {
            n.scoopCents = -(30.0 + 100.0 * u(rng));
            n.scoopSeconds = 0.04 + 0.08 * u(rng);
        }
        if (u(rng) < 0.2)
            n.driftCents = (u(rng) - 0.5) * 40.0;
        n.consonantBefore = u(rng) < 0.4 || step == 0.0;
        const bool legato = u(rng) < 0.5 && step != 0.0;
        const double gap = legato ? 0.0 : 0.03 + 0.25 * u(rng);
        if (!legato)
            n.length = std::max(0.12, n.length - gap);
        notes.push_back(n);
        t = n.start + n.length + gap;
        if (u(rng) < 0.08)
        {
            config.breaths.push_back({ t + 0.05, 0.3, 0.005 + 0.01 * u(rng) });
            t += 0.5;
        }
    }
    return notes;
}

bool writeText(const std::string& path, const std::string& what, const std::function<void(FILE*)>& write)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
    {
        std::fprintf(stderr, "voicetool synth: cannot write %s %s\n", what.c_str(), path.c_str());
        return false;
    }
    write(f);
    return std::fclose(f) == 0;
}

} // namespace

int runSynth(const Args& given)
{
    Args args = given;
    const double rate = std::stod(takeOption(args, "--rate", "44100"));
    const double seconds = std::stod(takeOption(args, "--seconds", "10"));
    const std::string truth = takeOption(args, "--truth", "");
    const std::string notesFile = takeOption(args, "--notes", "");
    const std::string seed = takeOption(args, "--seed", "");
    if (args.size() != 1 || !(rate > 8000.0) || !(seconds > 0.0))
        return usageError("synth");

    svtest::SynthConfig config;
    config.sampleRate = rate;
    const std::vector<svtest::SynthNote> notes =
        seed.empty() ? demoMelody(seconds, config)
                     : randomMelody(static_cast<uint32_t>(std::stoul(seed)), seconds, config);
    const auto take = svtest::makeSyntheticTake(config, notes);
    if (!svtest::writeWav(args[0], take.samples, rate))
    {
        std::fprintf(stderr, "voicetool synth: cannot write %s\n", args[0].c_str());
        return 1;
    }
    if (!truth.empty() && !writeText(truth, "the f0 truth", [&](FILE* f) {
            std::fprintf(f, "time,f0\n");
            for (size_t k = 0; k < take.f0.size(); ++k)
                std::fprintf(f, "%.2f,%.3f\n", static_cast<double>(k) * take.frameHop, take.f0[k]);
        }))
        return 1;
    if (!notesFile.empty() && !writeText(notesFile, "the notes", [&](FILE* f) {
            for (const auto& n : take.notes)
                std::fprintf(f, "%.3f\t%.3f\t%.3f\n", n.start, n.start + n.length, n.midi);
        }))
        return 1;
    return 0;
}

} // namespace voicetool
