// score: how well the whole-take transcription of a models folder agrees with
// a folder of annotated takes. Every WAV file of the folder with an annotation
// beside it (same name, ".txt": one note a line, its onset and offset in
// seconds and its MIDI pitch, fractional or whole, separated by blanks, tabs
// or commas; empty lines and lines starting with "#" are skipped) is
// transcribed and scored as NoteScore.h describes, pooled over the folder: a
// note of ours matches when its onset lies within 50 ms of an annotated onset
// and its pitch (the note's sung pitch, not its rounded key) within 50 cents;
// offsets are ignored. With --remove-offset the figures are given a second
// time with the annotations moved by the set's median pitch error, so that a
// set tuned a few cents off by its annotators is not held against the
// transcription. --takes adds a line per take; --notes DIR writes each take's
// notes as DIR/<take>.csv (onset,offset,pitch); --rows DIR writes the
// segmenter's 136 feature channels of every frame as DIR/<take>.rows (float32,
// little-endian, frame after frame), which tools/models/fit_onset_filter.py
// fits the generated segmenters' onset filter to. Takes are transcribed by
// --jobs workers at once, each with its own models and --threads intra-op
// threads (1 unless told).

#include "tools/voicetool/Commands.h"
#include "tools/voicetool/ModelPipeline.h"

#include "tests/support/WavFile.h"
#include "voicelib/frontend/FiniteSamples.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/notes/NoteScore.h"
#include "voicelib/segment/SegmenterFeatures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef SV_MODELS_DIR
#define SV_MODELS_DIR "models"
#endif

namespace voicetool
{
namespace
{

namespace fs = std::filesystem;

struct Take
{
    fs::path wav;
    std::vector<voice::ScoredNote> annotated;
    std::vector<voice::ScoredNote> ours;
};

// The notes of an annotation file; throws naming the file and line that do not read.
std::vector<voice::ScoredNote> readAnnotation(const fs::path& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::vector<voice::ScoredNote> notes;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number)
    {
        std::replace(text.begin(), text.end(), ',', ' ');
        const size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string::npos || text[first] == '#')
            continue;
        std::istringstream fields(text);
        voice::ScoredNote note;
        std::string rest;
        if (!(fields >> note.onset >> note.offset >> note.pitch) || (fields >> rest) || !std::isfinite(note.onset) ||
            !std::isfinite(note.offset) || !std::isfinite(note.pitch) || note.offset < note.onset)
            throw std::runtime_error(path.string() + " line " + std::to_string(number) +
                                     ": expected an onset, a later offset (s) and a MIDI pitch");
        notes.push_back(note);
    }
    return notes;
}

// The annotated takes of a folder, in name order.
std::vector<Take> findTakes(const fs::path& folder)
{
    std::vector<Take> takes;
    for (const auto& entry : fs::directory_iterator(folder))
    {
        const fs::path wav = entry.path();
        if (!entry.is_regular_file() || wav.extension() != ".wav")
            continue;
        fs::path annotation = wav;
        annotation.replace_extension(".txt");
        if (!fs::is_regular_file(annotation))
        {
            std::fprintf(stderr, "voicetool score: %s has no annotation beside it; left out\n", wav.string().c_str());
            continue;
        }
        takes.push_back({ wav, readAnnotation(annotation), {} });
    }
    std::sort(takes.begin(), takes.end(), [](const Take& a, const Take& b) { return a.wav < b.wav; });
    return takes;
}

std::vector<voice::ScoredNote> scoredNotes(const voice::Transcription& t)
{
    std::vector<voice::ScoredNote> notes;
    for (const voice::Note& n : t.notes)
        notes.push_back({ n.start, n.start + n.length, n.pitch });
    return notes;
}

void writeNotes(const fs::path& path, const std::vector<voice::ScoredNote>& notes)
{
    std::ofstream out(path);
    out << "onset,offset,pitch\n";
    char row[96];
    for (const auto& n : notes)
    {
        std::snprintf(row, sizeof row, "%.3f,%.3f,%.3f\n", n.onset, n.offset, n.pitch);
        out << row;
    }
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The segmenter's rows of a transcribed take, as both pipelines build them
// (the context pipeline's segmenter sees the sounding span of these rows and
// seven more channels of its own).
void writeRows(const fs::path& path, const svtest::WavData& audio, const voice::Transcription& t)
{
    const std::vector<float> x16 =
        voice::resample(audio.samples.data(), audio.samples.size(), {}, audio.sampleRate, 16000.0);
    const std::vector<float> mel = voice::logMel(x16.data(), x16.size(), voice::MelConfig {}, {});
    const std::vector<float> rows = voice::segmenterInput(t.line, t.onsets, mel);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size() * sizeof(float)));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// Transcribes every take with `jobs` workers, each with its own pipeline.
void transcribeAll(std::vector<Take>& takes, const fs::path& models, bool useCtx, int jobs, int threads,
                   const std::string& rowsDir)
{
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> done { 0 };
    std::mutex failureLock;
    std::string failure;
    auto work = [&] {
        try
        {
            const ModelPipeline pipeline(models, useCtx, threads);
            for (size_t i = next++; i < takes.size(); i = next++)
            {
                svtest::WavData audio;
                std::string error;
                if (!svtest::readWav(takes[i].wav.string(), audio, &error))
                    throw std::runtime_error(error);
                voice::silenceNonFinite(audio.samples);
                const voice::Transcription t = pipeline.transcribe(audio.samples, audio.sampleRate, {});
                takes[i].ours = scoredNotes(t);
                if (!rowsDir.empty())
                    writeRows(fs::path(rowsDir) / (takes[i].wav.stem().string() + ".rows"), audio, t);
                std::fprintf(stderr, "\rtranscribed %zu of %zu", ++done, takes.size());
            }
        }
        catch (const std::exception& e)
        {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (failure.empty())
                failure = e.what();
            next = takes.size();
        }
    };
    std::vector<std::thread> workers;
    for (int j = 1; j < jobs; ++j)
        workers.emplace_back(work);
    work();
    for (auto& w : workers)
        w.join();
    std::fprintf(stderr, "\n");
    if (!failure.empty())
        throw std::runtime_error(failure);
}

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const double x = q * static_cast<double>(values.size() - 1);
    const size_t i = static_cast<size_t>(x);
    const size_t j = std::min(i + 1, values.size() - 1);
    return values[i] + (values[j] - values[i]) * (x - static_cast<double>(i));
}

void printScore(const voice::NoteScore& s)
{
    std::printf("  notes    P %.3f  R %.3f  F %.3f  (%zu matched)\n", s.precision(), s.recall(), s.f(), s.matched);
    std::printf("  onsets   F %.3f  (%zu matched); onset error median %+.0f ms, quartiles %+.0f / %+.0f ms\n",
                s.onsetF(), s.onsetMatched, 1000.0 * quantile(s.onsetErrors, 0.5),
                1000.0 * quantile(s.onsetErrors, 0.25), 1000.0 * quantile(s.onsetErrors, 0.75));
    std::printf("  merges %zu (ours across a later annotated onset), splits %zu (ours splitting an annotated note)\n",
                s.merges, s.splits);
    const auto bins = voice::pitchErrorHistogram(s.pitchErrorsCents);
    std::printf("  pitch error of onset-matched notes, cents (ours less annotated), median %+.1f:\n",
                voice::medianPitchError(s));
    std::printf("    %7s %9s %8s %7s %7s %7s %8s %7s\n", "<-100", "-100..-50", "-50..-25", "-25..0", "0..25", "25..50",
                "50..100", ">=100");
    std::printf("    %7zu %9zu %8zu %7zu %7zu %7zu %8zu %7zu\n", bins[0], bins[1], bins[2], bins[3], bins[4], bins[5],
                bins[6], bins[7]);
    const size_t off = bins[0] + bins[1] + bins[6] + bins[7];
    std::printf("    more than 50 cents off: %.1f %%\n",
                s.pitchErrorsCents.empty()
                    ? 0.0
                    : 100.0 * static_cast<double>(off) / static_cast<double>(s.pitchErrorsCents.size()));
}

} // namespace

int runScore(const Args& given)
{
    Args args = given;
    const fs::path models = takeOption(args, "--models", SV_MODELS_DIR);
    const int jobs = std::stoi(takeOption(args, "--jobs", "1"));
    const int threads = std::stoi(takeOption(args, "--threads", "1"));
    const std::string notesDir = takeOption(args, "--notes", "");
    const std::string rowsDir = takeOption(args, "--rows", "");
    const bool useCtx = takeFlag(args, "--ctx");
    const bool removeOffset = takeFlag(args, "--remove-offset");
    const bool perTake = takeFlag(args, "--takes");
    if (args.size() != 1 || jobs < 1 || threads < 0)
        return usageError("score");
    std::vector<Take> takes = findTakes(args[0]);
    if (takes.empty())
    {
        std::fprintf(stderr, "voicetool score: no WAV file with an annotation in %s\n", args[0].c_str());
        return 1;
    }
    if (!rowsDir.empty())
        fs::create_directories(rowsDir);
    transcribeAll(takes, models, useCtx, jobs, threads, rowsDir);
    if (!notesDir.empty())
    {
        fs::create_directories(notesDir);
        for (const Take& take : takes)
            writeNotes(fs::path(notesDir) / (take.wav.stem().string() + ".csv"), take.ours);
    }

    voice::NoteScore asIs;
    std::vector<voice::NoteScore> perTakeScores;
    for (const Take& take : takes)
    {
        perTakeScores.push_back(voice::scoreNotes(take.annotated, take.ours));
        asIs += perTakeScores.back();
    }
    const double offset = voice::medianPitchError(asIs);
    voice::NoteScore shifted;
    std::vector<voice::NoteScore> perTakeShifted;
    for (const Take& take : takes)
    {
        perTakeShifted.push_back(voice::scoreNotes(voice::withPitchShift(take.annotated, offset), take.ours));
        shifted += perTakeShifted.back();
    }

    std::printf("%zu takes, %zu annotated notes, %zu of ours (%s pipeline, %s)\n", takes.size(), asIs.annotated,
                asIs.transcribed, useCtx ? "context" : "pitch-model", models.string().c_str());
    if (perTake)
    {
        std::printf("%-24s %5s %5s %6s %6s %6s %6s %6s\n", "take", "notes", "ours", "F", "F-off", "onsetF", "merges",
                    "splits");
        for (size_t i = 0; i < takes.size(); ++i)
        {
            const auto& s = perTakeScores[i];
            std::printf("%-24s %5zu %5zu %6.3f %6.3f %6.3f %6zu %6zu\n", takes[i].wav.stem().string().c_str(),
                        s.annotated, s.transcribed, s.f(), perTakeShifted[i].f(), s.onsetF(), s.merges, s.splits);
        }
    }
    std::printf("as annotated:\n");
    printScore(asIs);
    if (removeOffset)
    {
        std::printf("set pitch offset removed (annotations moved by %+.1f cents):\n", offset);
        printScore(shifted);
    }
    return 0;
}

} // namespace voicetool
