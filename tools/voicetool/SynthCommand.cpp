// synth: a synthetic sung take (a little melody with vibrato, scoops, drifts,
// consonants and breaths) with its exact f0, for checking the pitch path by ear
// and by numbers.

#include "tools/voicetool/Commands.h"

#include "tests/support/SyntheticTake.h"
#include "tests/support/WavFile.h"

#include <cstdio>
#include <string>

namespace voicetool
{

int runSynth(const Args& given)
{
    Args args = given;
    const double rate = std::stod(takeOption(args, "--rate", "44100"));
    const double seconds = std::stod(takeOption(args, "--seconds", "10"));
    const std::string truth = takeOption(args, "--truth", "");
    if (args.size() != 1 || !(rate > 8000.0) || !(seconds > 0.0))
        return usageError("synth");

    svtest::SynthConfig config;
    config.sampleRate = rate;
    config.lengthSeconds = seconds;
    const double melody[] = { 57, 59, 60, 62, 64, 62, 60, 59, 55, 57, 64, 69 };
    const svtest::Vowel vowels[] = { svtest::Vowel::a, svtest::Vowel::e, svtest::Vowel::i, svtest::Vowel::o,
                                     svtest::Vowel::u };
    std::vector<svtest::SynthNote> notes;
    for (int i = 0; 0.3 + i * 0.7 + 0.55 < seconds; ++i)
    {
        svtest::SynthNote n;
        n.start = 0.3 + i * 0.7;
        n.length = 0.55;
        n.midi = melody[i % 12];
        n.vowel = vowels[i % 5];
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
    const auto take = svtest::makeSyntheticTake(config, notes);
    if (!svtest::writeWav(args[0], take.samples, rate))
    {
        std::fprintf(stderr, "voicetool synth: cannot write %s\n", args[0].c_str());
        return 1;
    }
    if (!truth.empty())
    {
        FILE* f = std::fopen(truth.c_str(), "w");
        if (!f)
        {
            std::fprintf(stderr, "voicetool synth: cannot write %s\n", truth.c_str());
            return 1;
        }
        std::fprintf(f, "time,f0\n");
        for (size_t k = 0; k < take.f0.size(); ++k)
            std::fprintf(f, "%.2f,%.3f\n", k * take.frameHop, take.f0[k]);
        std::fclose(f);
    }
    return 0;
}

} // namespace voicetool
