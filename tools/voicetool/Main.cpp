/*
 * Runs a command-line tool of many commands: main looks its first argument up in a table, passes
 * the remaining arguments to that entry's function and returns the function's result as the exit
 * code. The commands share the argument and take readers defined here. The option readers erase
 * what they find, so a command must take its options first and treat what is left as its plain
 * arguments. Wrong usage gives exit code 2; an exception that leaves a command is reported on
 * stderr and gives 1.
 */
#include "tools/voicetool/Commands.h"

#include "tests/support/WavFile.h"
#include "voicelib/frontend/FiniteSamples.h"

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace
{

// Three hours (3 * 3600 s). The message in readTake spells the limit out as "3 hours", so the two
// must change together.
constexpr double kLongestTakeSeconds = 10800.0;

// One row of the table. The usage text leaves out the program's name because usage() and
// usageError() each print it with their own lead-in, and the value run returns becomes the exit
// code.
struct Command
{
    const char* name;
    const char* usage;
    int (*run)(const voicetool::Args&);
};

// Names are compared exactly and the first match wins. Rows inside the #if exist only in builds
// with the plug-in's code; elsewhere those names end in usage() like an unknown command.
const Command kCommands[] = {
    { "check", "check <take.wav>", voicetool::runCheck },
    { "line", "line <take.wav> [--models DIR] [--out FILE.csv]", voicetool::runLine },
    { "transcribe",
      "transcribe <take.wav> [--ctx] [--models DIR] [--csv FILE.csv] [--out PREFIX] [--width PIXELS] [--threads N]",
      voicetool::runTranscribe },
    { "score",
      "score <folder> [--ctx] [--models DIR] [--jobs N] [--threads N] [--remove-offset] [--takes] [--notes DIR] "
      "[--rows DIR]",
      voicetool::runScore },
    { "synth", "synth <out.wav> [--rate HZ] [--seconds S] [--seed N] [--truth FILE.csv] [--notes FILE.txt]",
      voicetool::runSynth },
    { "words", "words <take.wav> --model FILE [--language CODE] [--threads N] [--out FILE.csv] [--verbose]",
      voicetool::runWords },
    { "syllables",
      "syllables --words WORDS.csv --notes NOTES.csv [--phones IDS.txt --vocab phones.json] [--dict cmudict.dict] "
      "[--language CODE] [--until S]",
      voicetool::runSyllables },
    { "target", "target <take.wav> --edits FILE.json [--out PREFIX] [--width PIXELS]", voicetool::runTarget },
    { "render",
      "render <take.wav> (--edits FILE.json [--edits FILE2.json ...] | --correct-all) [--models DIR] [--out FILE.wav] "
      "[--play S] [--midi FILE.mid]",
      voicetool::runRender },
    { "segment",
      "segment <take.wav> --shift SEMITONES [--formant ST] [--level DB] [--from S] [--to S] [--out FILE.wav]",
      voicetool::runSegment },
#if SV_VOICETOOL_RETUNER
    { "analyse", "analyse <take.wav> [--models DIR] [--name NAME] [--no-words]", voicetool::runAnalyse },
    { "traits", "traits <take.wav> [--models DIR] [--no-words]", voicetool::runTraits },
    { "state", "state <in.state> [--correct-all] [--harmony STEPS ...] [--out OUT.state]", voicetool::runState },
    { "window",
      "window <take.wav> [--models DIR] [--no-words] [--out DIR] [--script \"open; size W H; add FILE; tab N; mix; "
      "pitch N CENTS; roll select|drag|split|draw N; undo; key K; drop FILE; find TEXT\"] [--regions]",
      voicetool::runWindow },
    { "session", "session <take.wav> [--models DIR] [--no-words] [--out DIR]", voicetool::runSession },
    { "app", "app [FILE ...] [--out DIR] [--name NAME] [--size W H] [--no-output] (on a display)", voicetool::runApp },
    { "icon", "icon --out FILE.png [--size PIXELS]", voicetool::runIcon },
    { "kept-tracks", "kept-tracks --state FILE [--make FILE ...] (on a display)", voicetool::runKeptTracks },
#endif
};

int usage()
{
    std::fprintf(stderr, "usage: voicetool <command> [arguments]\ncommands:\n");
    for (const auto& c : kCommands)
        std::fprintf(stderr, "  %s\n", c.usage);
    return 2;
}

} // namespace

namespace voicetool
{

// Removes the first occurrence of the flag together with its value: { "a.wav", "--out", "x" }
// asked for "--out" gives "x" and leaves { "a.wav" }. Calling it again finds the next occurrence,
// which is how render collects several --edits files.
std::string takeOption(Args& args, const std::string& flag, const std::string& fallback)
{
    // A flag in last place has no value, so it is not matched and stays in args, where a count of
    // the plain arguments can notice it. Writing i + 1 < size, not i < size - 1, keeps the
    // unsigned size from wrapping when args is empty.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == flag)
        {
            // Copied before the erase, which moves or destroys the strings it would otherwise
            // refer to.
            std::string value = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            return value;
        }
    return fallback;
}

int usageError(const char* command)
{
    // A name that is not in the table prints nothing, but the caller still gets 2 to return.
    for (const auto& c : kCommands)
        if (std::strcmp(c.name, command) == 0)
            std::fprintf(stderr, "usage: voicetool %s\n", c.usage);
    return 2;
}

// False means the reason is already on stderr, so the caller only has to return its failure code.
// A cut-short, overlong or partly silenced take is only warned about and still returns true.
bool readTake(const char* command, const std::string& path, svtest::WavData& take)
{
    std::string error;
    // The same limit as the plug-in's: only a take's first three hours are
    // read (a longer one once read whole ran the analysis out of memory).
    if (!svtest::readWav(path, take, &error, kLongestTakeSeconds))
    {
        std::fprintf(stderr, "voicetool %s: %s\n", command, error.c_str());
        return false;
    }
    if (take.samples.empty())
    {
        std::fprintf(stderr, "voicetool %s: %s holds no samples\n", command, path.c_str());
        return false;
    }
    const double rate = take.sampleRate;
    // Compares what the header promises with what the file really holds, before the three-hour
    // limit comes into it.
    if (take.declaredFrames > take.fileFrames)
        std::fprintf(stderr, "voicetool %s: %s is cut short: it holds %.1f s of the %.1f s its header gives\n",
                     command, path.c_str(), static_cast<double>(take.fileFrames) / rate,
                     static_cast<double>(take.declaredFrames) / rate);
    // The samples stop at the limit while fileFrames counts the whole file, so a difference means
    // the end was left out: 14400 s is printed as 4.0 h.
    if (take.fileFrames > take.samples.size())
        std::fprintf(stderr, "voicetool %s: %s lasts %.1f h: only its first 3 hours are read\n", command,
                     path.c_str(), static_cast<double>(take.fileFrames) / rate / 3600.0);
    // Here, where every command's take comes in, and only here: a NaN, an
    // infinity or a sample far beyond full scale would spread through every
    // window of the analysis and into every file written.
    const size_t silenced = voice::silenceNonFinite(take.samples);
    if (silenced > 0)
        std::fprintf(stderr, "voicetool %s: %s: %zu %s made silent\n", command, path.c_str(), silenced,
                     silenced == 1 ? "sample that was not a number (or far beyond full scale)"
                                   : "samples that were not numbers (or far beyond full scale)");
    return true;
}

bool takeFlag(Args& args, const std::string& flag)
{
    // Only the first occurrence goes; a repeated flag stays behind and counts as a plain argument.
    const auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end())
        return false;
    args.erase(it);
    return true;
}

} // namespace voicetool

int main(int argc, char** argv)
{
    // argv[1] is read below, so a call without a command has to leave here.
    if (argc < 2)
        return usage();
    for (const auto& c : kCommands)
        if (std::strcmp(argv[1], c.name) == 0)
        {
            try
            {
                // With nothing after the command's name both pointers are equal and the command
                // gets an empty list.
                return c.run(voicetool::Args(argv + 2, argv + argc));
            }
            catch (const std::bad_alloc&)
            {
                // std::bad_alloc is itself a std::exception, so its handler must come first or
                // this message would never be printed.
                std::fprintf(stderr, "voicetool %s: out of memory: the take is too long for this machine's memory\n",
                             c.name);
                return 1;
            }
            catch (const std::exception& e)
            {
                std::fprintf(stderr, "voicetool %s: %s\n", c.name, e.what());
                return 1;
            }
        }
    return usage();
}
