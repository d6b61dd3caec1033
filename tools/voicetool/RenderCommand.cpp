// render: the retune engine's whole render of a take under note edits - plan,
// segments, reuse, pieces - and the take with the pieces added written as WAV.
// Built with the plug-in's code, it drives a real Retuner: its render thread
// plans and the process-wide pool renders the pieces, as in the plug-in.
// Without it (a build with no JUCE), the same render core runs serially on
// this thread.
//
// The take is transcribed with the models folder (pitch-model pipeline) when
// its files are there; otherwise with the STAND-IN pitch model of `line`
// (harmonic summation, not a trained model) and rule-based notes, as `target`
// does. Several --edits files render one after another on the same render
// core, so the second and later renders show which pieces were reused and
// how often the scale cache answered.
//
// Built with the plug-in's code, the result goes out as the plug-in exports
// it: the singing as edited through the WAV export (32-bit float, replaced
// through a temporary sibling), and with --midi the corrected notes through
// the MIDI export (the singer's beats as the tempo where the transcription
// read a tempo, else 120 bpm), so the road ends with files any DAW takes.

#include "tools/voicetool/Commands.h"
#include "tools/voicetool/StandInPitch.h"
#include "voicelib/notes/Units.h"

#include "model/AnalysisResult.h"
#include "render/RetunerCore.h"
#include "tests/support/TranscribedTake.h"
#include "tests/support/WavFile.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/pitch/PitchTrack.h"
#include "voicelib/segment/RuleSegmenter.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if SV_VOICETOOL_RETUNER
#include "project/AudioExport.h"
#include "project/MidiExport.h"
#include "render/Retuner.h"

#include <juce_events/juce_events.h>
#endif

#ifndef SV_MODELS_DIR
#define SV_MODELS_DIR "models"
#endif

namespace voicetool
{

// Every note pulled fully onto the detected key's scale (chromatic when no key
// was found): the one-command road from a sung take to a corrected one.
std::map<int, NoteEdit> correctAll(const AnalysisResult& result)
{
    const int32_t scale = result.keyFound ? result.key.root % 12 + (result.key.minor ? 12 : 0) : -1;
    std::map<int, NoteEdit> edits;
    for (size_t i = 0; i < result.notes.size(); ++i)
    {
        NoteEdit e;
        e.correction = 1.0;
        e.scale = scale;
        edits[static_cast<int>(i)] = e;
    }
    return edits;
}

namespace
{

#if SV_VOICETOOL_RETUNER
using Core = Retuner;

// Hands the request to the Retuner and waits until its render thread has
// finished it: the final snapshot of these edits is published, whole or with
// the pieces that failed (setResult marks the Retuner busy at once; the
// thread clears it only when no request is left).
void render(Core& core, const RetunerCore::Request& request, const std::shared_ptr<std::vector<float>>& audio,
            bool firstRender)
{
    // The take itself, not a copy: a long take's samples are the largest
    // thing the command holds.
    if (firstRender)
        core.setTake(request.result, audio, {}, request.sampleRate);
    core.setResult(request.result, request.edits);
    while (core.busy())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}
#else
using Core = RetunerCore;

void render(Core& core, const RetunerCore::Request& request, const std::shared_ptr<std::vector<float>>&, bool)
{
    core.renderRequest(request);
}
#endif

AnalysisResult standInResult(const svtest::WavData& take)
{
    std::fprintf(stderr, "voicetool render: pitch from the STAND-IN model (harmonic summation), not a trained model\n");
    const auto samples16k = voice::resample(take.samples.data(), take.samples.size(), {}, take.sampleRate, 16000.0);
    const auto mel = voice::logMel(samples16k.data(), samples16k.size(), voice::MelConfig {}, {});
    const voice::Line line = voice::trackRmvpe(samples16k, makeStandInPitchModel(), voice::LineDecode {}, {}, &mel);
    AnalysisResult result;
    result.id = 1;
    result.length = static_cast<double>(take.samples.size()) / take.sampleRate;
    result.notes = voice::segmentByRules(line, voice::RuleParams {}, {});
    result.line = line;
    result.f0Hop = line.hop;
    result.f0Start = line.frames.empty() ? 0.0 : line.frames.front().time;
    for (const auto& f : line.frames)
        result.f0.push_back(f.f0 > 0.0 && f.confidence >= 0.45 ? static_cast<float>(f.f0) : 0.0f);
    return result;
}

void printRender(const Core& core, const Retuned& snapshot, const std::set<const Retuned::Piece*>& before,
                 uint64_t hitsBefore, uint64_t computedBefore)
{
    const auto& counts = core.lastCounts();
    std::printf("segments: %zu (rendered %zu, reused %zu, failed %zu; keys computed %zu)\n", counts.segments,
                counts.rendered, counts.reused, counts.failed, counts.keysComputed);
    std::printf("%8s %8s %9s %9s %18s  %s\n", "first", "end", "start s", "end s", "key", "piece");
    for (const auto& s : core.planner().pieceCache())
        std::printf("%8lld %8lld %9.2f %9.2f %18llx  %s\n", static_cast<long long>(s.first),
                    static_cast<long long>(s.end), static_cast<double>(s.first) * voice::kFrameSeconds,
                    static_cast<double>(s.end) * voice::kFrameSeconds, static_cast<unsigned long long>(s.key),
                    before.count(s.piece.get()) ? "reused" : "rendered");
    for (const auto& [b, e] : snapshot.failed)
        std::printf("failed: samples %lld .. %lld\n", static_cast<long long>(b), static_cast<long long>(e));
    std::printf("scale cache: %llu hits, %llu computed, %zu entries\n",
                static_cast<unsigned long long>(core.scaleCache()->hits - hitsBefore),
                static_cast<unsigned long long>(core.scaleCache()->computed - computedBefore),
                core.scaleCache()->entries.size());
    std::printf("noise spans: %zu; complete: %s\n", snapshot.noise.size(), snapshot.complete ? "yes" : "no");
}

#if SV_VOICETOOL_RETUNER
// The take with the render laid over it, as the plug-in's audio export writes
// it (a file track's take starts at the timeline's zero).
bool exportWav(const std::string& out, const std::vector<float>& take, double rate, const Retuned& render)
{
    SingingSource source;
    source.mid = &take;
    source.rate = rate;
    source.render = &render;
    const auto written = writeEditedSinging(juce::File::getCurrentWorkingDirectory().getChildFile(out), source);
    if (written.failed())
        std::fprintf(stderr, "voicetool render: %s was not written: %s\n", out.c_str(),
                     written.getErrorMessage().toRawUTF8());
    return written.wasOk();
}

// The notes with their edits as the plug-in's MIDI export writes them for an
// opened file: no DAW tempo, so the singer's beats where a tempo was read.
bool exportMidi(const std::string& out, const std::shared_ptr<const AnalysisResult>& result,
                const std::map<int, NoteEdit>& edits)
{
    MidiTrackSource track;
    track.result = result;
    track.edits = edits;
    track.tempo.fileMode = true;
    TrackTempo tempo;
    tempo.fileMode = true;
    tempo.result = result.get();
    track.tempo.grid = barGridWithoutLog(tempo);
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(out);
    const auto written = writeMidiFile(file, midiFileOf(midiTrack(track)));
    if (written.failed())
        std::fprintf(stderr, "voicetool render: %s was not written: %s\n", out.c_str(),
                     written.getErrorMessage().toRawUTF8());
    return written.wasOk();
}
#endif

} // namespace

int runRender(const Args& given)
{
    Args args = given;
    std::vector<std::string> editFiles;
    for (std::string f; !(f = takeOption(args, "--edits", "")).empty();)
        editFiles.push_back(f);
    const std::string models = takeOption(args, "--models", SV_MODELS_DIR);
    const std::string out = takeOption(args, "--out", "rendered.wav");
    const double play = std::atof(takeOption(args, "--play", "0").c_str());
    const std::string midiOut = takeOption(args, "--midi", "");
    const bool correctEveryNote = takeFlag(args, "--correct-all");
    if (args.size() != 1 || editFiles.empty() == !correctEveryNote)
        return usageError("render");
#if !SV_VOICETOOL_RETUNER
    if (!midiOut.empty())
    {
        std::fprintf(stderr, "voicetool render: --midi needs the plug-in's code in the build\n");
        return 2;
    }
#endif

#if defined(__GLIBC__)
    // Buffers of a quarter megabyte and more come from the system and go
    // back to it when freed. glibc would otherwise raise that threshold to
    // the largest buffer freed so far and carve later ones out of its heaps,
    // where the render's long-lived pieces, made between short-lived working
    // buffers on many threads, leave holes that no later buffer fits.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
    svtest::WavData take;
    std::string error;
    if (!readTake("render", args[0], take))
        return 1;

    auto result = std::make_shared<AnalysisResult>();
    if (!svtest::transcribeWithModels(take.samples, take.sampleRate, models, *result, &error))
    {
        std::fprintf(stderr, "voicetool render: %s\n", error.c_str());
        *result = standInResult(take);
    }
    std::printf("take: %.2f s at %.0f Hz, %zu notes\n", result->length, take.sampleRate, result->notes.size());
#if defined(__GLIBC__)
    // The transcription's smaller working buffers are freed by now, but
    // glibc keeps the freed pages of this thread's heap, and the render's
    // pool threads allocate from heaps of their own and never reuse them:
    // handed back, they do not stay on top of the render's peak.
    malloc_trim(0);
#endif

#if SV_VOICETOOL_RETUNER
    const juce::ScopedJuceInitialiser_GUI juce; // the Retuner's threads and settings expect JUCE running
#endif
    Core core;
    core.setPlayPosition(play);
    bool firstRender = true;
    // The samples move into the one buffer the render reads and the export
    // mixes: the file's samples are not needed apart from it.
    const auto audio = std::make_shared<std::vector<float>>(std::move(take.samples));
    std::shared_ptr<const Retuned> snapshot;
    std::shared_ptr<const AnalysisResult> lastResult;
    std::map<int, NoteEdit> lastEdits;
    if (correctEveryNote)
    {
        editFiles.push_back("every note corrected");
        std::printf("key: %s\n",
                    result->keyFound
                        ? (std::to_string(result->key.root) + (result->key.minor ? " minor" : " major")).c_str()
                        : "none found (chromatic)");
    }
    for (const std::string& file : editFiles)
    {
        std::map<int, NoteEdit> edits;
        std::vector<voice::Note> notes;
        bool notesGiven = false;
        if (correctEveryNote)
            edits = correctAll(*result);
        else
            readEditsFile(file, edits, notes, notesGiven);
        std::shared_ptr<const AnalysisResult> used = result;
        if (notesGiven)
        {
            auto withNotes = std::make_shared<AnalysisResult>(*result);
            withNotes->notes = notes;
            used = withNotes;
        }

        RetunerCore::Request request;
        request.result = used;
        request.audio = audio;
        request.sampleRate = take.sampleRate;
        request.edits = edits;
        const uint64_t hits = core.scaleCache()->hits, computed = core.scaleCache()->computed;
        std::set<const Retuned::Piece*> before;
        for (const auto& s : core.planner().pieceCache())
            before.insert(s.piece.get());
        std::printf("\n%s: %zu edits\n", file.c_str(), edits.size());
        const auto started = std::chrono::steady_clock::now();
        render(core, request, audio, firstRender);
        firstRender = false;
        std::printf("rendered in %.1f ms\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        snapshot = core.rendered();
        if (!snapshot)
        {
            std::fprintf(stderr, "voicetool render: nothing was published\n");
            return 1;
        }
        printRender(core, *snapshot, before, hits, computed);
        lastResult = used;
        lastEdits = edits;
    }

#if SV_VOICETOOL_RETUNER
    if (!exportWav(out, *snapshot->audio, take.sampleRate, *snapshot))
        return 1;
    std::printf("\nwrote %s\n", out.c_str());
    if (!midiOut.empty())
    {
        if (!exportMidi(midiOut, lastResult, lastEdits))
            return 1;
        std::printf("wrote %s (%zu notes)\n", midiOut.c_str(), lastResult->notes.size());
    }
#else
    std::vector<float> mixed = *snapshot->audio;
    for (const auto& piece : snapshot->pieces)
        for (size_t k = 0; k < piece->samples.size() && static_cast<size_t>(piece->start) + k < mixed.size(); ++k)
            mixed[static_cast<size_t>(piece->start) + k] += piece->samples[k];
    if (!svtest::writeWav(out, mixed, take.sampleRate))
    {
        std::fprintf(stderr, "voicetool render: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("\nwrote %s\n", out.c_str());
#endif
    return snapshot->complete ? 0 : 1;
}

} // namespace voicetool
