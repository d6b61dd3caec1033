// words: the words sung in a take, recognised by a whisper.cpp model file.
// The take is mixed to mono and brought to 16 kHz; words go to stdout (or
// --out) as CSV: start,end,probability,text (text quoted, quotes doubled).
// The CSV is what the syllables subcommand reads back.

#include "tools/voicetool/Commands.h"

#include "tests/support/WavFile.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/words/Whisper.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#if SV_HAVE_WHISPER
#include "whisper.h"
#endif

namespace voicetool
{
namespace
{

std::string csvQuoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

int runWords(const Args& given)
{
    Args args = given;
    const std::string model = takeOption(args, "--model", "");
    const std::string out = takeOption(args, "--out", "");
    std::string language = takeOption(args, "--language", "auto");
    const int threads = std::atoi(takeOption(args, "--threads", "0").c_str());
    const auto verbose = std::find(args.begin(), args.end(), "--verbose");
    const bool quiet = verbose == args.end();
    if (!quiet)
        args.erase(verbose);
    if (args.size() != 1 || model.empty())
        return usageError("words");
    svtest::WavData take;
    if (!readTake("words", args[0], take))
        return 1;
    const auto samples = voice::resample(take.samples.data(), take.samples.size(), {}, take.sampleRate, 16000.0);

#if SV_HAVE_WHISPER
    // whisper.cpp logs every step of a load and a run; only errors unless asked.
    if (quiet)
        whisper_log_set(
            [](ggml_log_level level, const char* text, void*) {
            if (level == GGML_LOG_LEVEL_ERROR)
                std::fputs(text, stderr);
            },
            nullptr);
#endif
    voice::Whisper whisper(model, threads);
    whisper.onWords = [](const std::vector<voice::Word>& words, double seconds, const std::string& code) {
        std::fprintf(stderr, "voicetool words: %zu words up to %.1f s (%s)\n", words.size(), seconds,
                     code.empty() ? "language not known yet" : code.c_str());
    };
    const auto words = whisper.transcribe(samples, language);
    std::fprintf(stderr, "voicetool words: language %s\n", language.empty() ? "(none reported)" : language.c_str());

    std::unique_ptr<FILE, int (*)(FILE*)> file(out.empty() ? stdout : std::fopen(out.c_str(), "w"),
                                               out.empty() ? [](FILE*) { return 0; } : std::fclose);
    if (!file)
    {
        std::fprintf(stderr, "voicetool words: cannot write %s\n", out.c_str());
        return 1;
    }
    std::fprintf(file.get(), "start,end,probability,text\n");
    for (const auto& w : words)
        std::fprintf(file.get(), "%.3f,%.3f,%.4f,%s\n", w.start, w.end, w.probability, csvQuoted(w.text).c_str());
    return std::ferror(file.get()) ? 1 : 0;
}

} // namespace voicetool
