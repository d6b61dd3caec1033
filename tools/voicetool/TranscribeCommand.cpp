// transcribe: a whole take's notes, key, tempo, beats and breaths, from the
// model files of a models folder (as the plug-in's "Models" folder lays them
// out). With --ctx the context pipeline runs (ctx.onnx, segmenter-ctx.onnx or
// segmenter-ctx-cpu.onnx, segmenter-ctx.json); without it the pitch-model
// pipeline (rmvpe.onnx, segmenter.onnx, segmenter.json). Breaths are found
// when breath.onnx and breath.json are there too. --out PREFIX writes the notes
// as PREFIX.csv and a plot of the pitch line under the note boxes as
// PREFIX.png.

#include "tools/voicetool/Commands.h"
#include "tools/voicetool/ModelPipeline.h"
#include "tools/voicetool/PngImage.h"
#include "voicelib/notes/Units.h"

#include "tests/support/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#ifndef SV_MODELS_DIR
// Used when the build does not set a folder. The path is relative, so it depends on the directory
// the tool is started in; --models overrides it.
#define SV_MODELS_DIR "models"
#endif

namespace voicetool
{
namespace
{

namespace fs = std::filesystem;

// The double modulo brings any root into 0..11, negative ones included: -1 % 12 is -1, plus 12 is
// 11, which gives "B"; 14 gives 2, "D".
std::string keyName(const voice::Key& key)
{
    static const char* names[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return std::string(names[((key.root % 12) + 12) % 12]) + (key.minor ? " minor" : " major");
}

// Breath frames as (start, end) spans in seconds.
std::vector<std::pair<double, double>> breathSpans(const voice::Transcription& t)
{
    std::vector<std::pair<double, double>> spans;
    const double hop = t.line.hop;
    // Finds runs of set frames. The end is the first frame after the run, so frames 10 to 14 with
    // a hop of 0.01 s become 0.10 to 0.15 s, and a single frame still lasts one hop. No frames
    // give no spans.
    for (size_t k = 0; k < t.breaths.size();)
    {
        if (!t.breaths[k])
        {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < t.breaths.size() && t.breaths[end])
            ++end;
        spans.emplace_back(static_cast<double>(k) * hop, static_cast<double>(end) * hop);
        k = end;
    }
    return spans;
}

void print(const voice::Transcription& t)
{
    std::printf("notes: %zu\n", t.notes.size());
    std::printf("%9s %8s %4s %8s %8s %4s\n", "start", "length", "key", "pitch", "velocity", "kind");
    for (const auto& n : t.notes)
        std::printf("%9.3f %8.3f %4d %8.2f %8d %4d\n", n.start, n.length, n.key, n.pitch, n.velocity, n.kind);
    // Key and tempo are optional: an empty one is reported as "cannot tell" and must not be
    // dereferenced.
    std::printf("key: %s\n", t.key ? keyName(*t.key).c_str() : "cannot tell");
    if (t.tempo)
        std::printf("tempo: %.2f BPM, %d/%d, downbeat %.3f s\n", t.tempo->bpm, t.tempo->beatsPerBar, t.tempo->beatUnit,
                    t.tempo->downbeat);
    else
        std::printf("tempo: cannot tell\n");
    std::printf("beats: %zu\n", t.beats.size());
    // Sixteen beats to a line: beat 0 opens the first line, beats 16, 32 and so on start a new
    // one. No line is closed inside the loop, hence the newline after it when there were beats.
    for (size_t i = 0; i < t.beats.size(); ++i)
        std::printf("%s%.2f", i % 16 == 0 ? (i == 0 ? "  " : "\n  ") : " ", t.beats[i]);
    if (!t.beats.empty())
        std::printf("\n");
    // An empty vector means that no breath model ran. A model that found nothing leaves frames
    // that are all unset, which prints as "breaths: 0".
    if (t.breaths.empty())
        std::printf("breaths: no breath model\n");
    else
    {
        const auto spans = breathSpans(t);
        std::printf("breaths: %zu\n", spans.size());
        for (const auto& [from, to] : spans)
            std::printf("  %.2f - %.2f s\n", from, to);
    }
    std::printf("summary: unvoiced share %.3f, low bands %.1f dB, median confidence %.3f, %s\n",
                t.summary.unvoicedShare, t.summary.lowBandDb, t.summary.medianConfidence,
                t.summary.solo ? "solo voice" : "sounds like a mix");
}

// Writes onset and offset instead of start and length, so a note at 1.250 s lasting 0.500 s
// becomes 1.250,1.750. The pitch column holds the whole-number key, not the note's fractional
// pitch.
bool writeCsv(const std::string& path, const voice::Transcription& t)
{
    // fclose is the deleter, so the file is closed on every way out; it is not called when fopen
    // returned null.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
    if (!file)
        return false;
    std::fprintf(file.get(), "onset,offset,pitch\n");
    for (const auto& n : t.notes)
        std::fprintf(file.get(), "%.3f,%.3f,%d\n", n.start, n.start + n.length, n.key);
    return std::ferror(file.get()) == 0;
}

// The fuller table for --out: it keeps the length as it is and gives the fractional pitch beside
// the key, along with velocity and kind.
bool writeNotesTable(const std::string& path, const voice::Transcription& t)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), std::fclose);
    if (!file)
        return false;
    std::fprintf(file.get(), "start,length,key,pitch,velocity,kind\n");
    for (const auto& n : t.notes)
        std::fprintf(file.get(), "%.3f,%.3f,%d,%.3f,%d,%d\n", n.start, n.length, n.key, n.pitch, n.velocity, n.kind);
    return std::ferror(file.get()) == 0;
}

// The line's voiced frames (dots) under the notes (boxes at their key), time
// across, MIDI pitch up, with a faint row per octave C and the beats as ticks.
bool writePlot(const std::string& path, const voice::Transcription& t, int width)
{
    const int height = 480;
    PngImage image(width, height, { 255, 255, 255 });
    // The floor of 0.01 s keeps x() from dividing by zero when the line has no frames.
    const double seconds = std::max(static_cast<double>(t.line.frames.size()) * t.line.hop, 0.01);
    // The range starts inside out, so the first note or voiced frame sets both ends. If it is
    // still inside out after both loops, there was nothing to show and 48 to 72 is used.
    double lo = 127.0, hi = 0.0;
    for (const auto& n : t.notes)
    {
        lo = std::min(lo, static_cast<double>(n.key));
        hi = std::max(hi, static_cast<double>(n.key));
    }
    for (const auto& f : t.line.frames)
        if (f.f0 > 0.0)
        {
            const double m = voice::hzToMidi(f.f0);
            lo = std::min(lo, m);
            hi = std::max(hi, m);
        }
    if (lo > hi)
    {
        lo = 48.0;
        hi = 72.0;
    }
    // The margin also keeps hi above lo, which y() divides by: a take on the single key 60 gets 58
    // to 62.
    lo = std::floor(lo) - 2.0;
    hi = std::ceil(hi) + 2.0;
    auto x = [&](double time) { return static_cast<int>(time / seconds * (width - 1)); };
    // Rows count downwards, so the highest pitch is at row 0. With lo 50 and hi 70, pitch 60 falls
    // at 0.5 * 479, row 239.
    auto y = [&](double midi) { return static_cast<int>((hi - midi) / (hi - lo) * (height - 1)); };

    // Starts at the first multiple of 12 not below lo: for 53, 53 / 12 rounds up to 5, which gives
    // 60.
    for (int c = static_cast<int>(std::ceil(lo / 12.0)) * 12; c <= hi; c += 12)
        image.line(0, y(c), width - 1, y(c), { 225, 225, 225 });
    for (double b : t.beats)
        image.line(x(b), height - 8, x(b), height - 1, { 150, 150, 150 });
    // A box covers 0.8 of a semitone, which leaves a gap between neighbouring keys. Its right edge
    // stops one pixel short so that notes in a row stay apart, and std::max keeps a very short
    // note from ending before it starts.
    for (const auto& n : t.notes)
        image.box(x(n.start), y(n.key + 0.4), std::max(x(n.start + n.length) - 1, x(n.start)), y(n.key - 0.4),
                  { 170, 200, 240 });
    // Drawn last so that the pitch dots lie on top of the boxes. Unvoiced frames have no f0 above
    // 0 and leave a gap.
    for (const auto& f : t.line.frames)
        if (f.f0 > 0.0)
            image.set(x(f.time), y(voice::hzToMidi(f.f0)), { 200, 40, 40 });
    return image.write(path);
}

} // namespace

int runTranscribe(const Args& given)
{
    Args args = given;
    const fs::path models = takeOption(args, "--models", SV_MODELS_DIR);
    const std::string csv = takeOption(args, "--csv", "");
    const std::string out = takeOption(args, "--out", "");
    const int width = std::stoi(takeOption(args, "--width", "1600"));
    const int threads = std::stoi(takeOption(args, "--threads", "0"));
    bool useCtx = false;
    // erase returns the element after the removed one, so the iterator moves on only in the other
    // branch. A repeated --ctx is removed as well.
    for (auto it = args.begin(); it != args.end();)
        if (*it == "--ctx")
        {
            useCtx = true;
            it = args.erase(it);
        }
        else
            ++it;
    // With the options taken out, only the take's path may be left, so a missing path or an
    // unknown option ends here as a usage error.
    if (args.size() != 1 || width < 16)
        return usageError("transcribe");

    // The take first: a take that cannot be read fails before the models load.
    svtest::WavData take;
    if (!readTake("transcribe", args[0], take))
        return 1;

    const ModelPipeline pipeline(models, useCtx, threads);

    // Starts below 0 so that the first report, 0%, is printed too.
    int lastTenth = -1;
    auto progress = [&](double p) {
        // Progress is shown in steps of ten: 0.37 gives tenth 3 and prints 30%, and 0.39 after it
        // prints nothing. The carriage return rewrites the same line until 100% ends it. It goes
        // to stderr, which keeps the results on stdout clear of it.
        const int tenth = static_cast<int>(std::floor(p * 10.0));
        if (tenth > lastTenth)
        {
            lastTenth = tenth;
            std::fprintf(stderr, "\rtranscribing %3d%%", tenth * 10);
            if (tenth >= 10)
                std::fprintf(stderr, "\n");
        }
    };

    const voice::Transcription t = pipeline.transcribe(take.samples, take.sampleRate, progress);
    print(t);
    if (!csv.empty() && !writeCsv(csv, t))
    {
        std::fprintf(stderr, "voicetool transcribe: cannot write %s\n", csv.c_str());
        return 1;
    }
    // The plot is tried only once the table is written. The message names both files because it
    // does not tell which of them failed.
    if (!out.empty() && (!writeNotesTable(out + ".csv", t) || !writePlot(out + ".png", t, width)))
    {
        std::fprintf(stderr, "voicetool transcribe: cannot write %s.csv and %s.png\n", out.c_str(), out.c_str());
        return 1;
    }
    return 0;
}

} // namespace voicetool
