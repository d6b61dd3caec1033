// A structural note operation and its undo on a three-minute take with 300
// notes (synthetic singing at 44.1 kHz, its truth as the transcription, a
// syllable on every note, 43 notes edited, the per-frame records of a real
// transcription), through a processor's door as the window does it: from the
// call (a split in the middle of the take; then the undo of it) to the new
// notes and edits handed to the lead Retuner at the processor's next tick
// (adoptResult, called here at once). The Retuner's render of them runs on
// its own thread and is not timed.
//
// Prints min / mean / max wall-clock and thread time over the runs, with the
// build type. One thread (the window's message thread).
// Run: note_edit_bench [runs, default 50]
#include "editing/EditModel.h"
#include "editor/DoorEditTrack.h"
#include "plugin/SorvaneVorizProcessor.h"

#include "bench/project/BenchFigures.h"
#include "tests/render/RenderTestTake.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
#ifdef NDEBUG
    const char* build = "optimised";
#else
    const char* build = "debug";
#endif
    juce::ScopedJuceInitialiser_GUI juce;

    // 300 notes of 0.5 s with 0.1 s between them: 180 s.
    std::vector<svtest::SynthNote> notes;
    for (int i = 0; i < 300; ++i)
    {
        svtest::SynthNote n;
        n.start = 0.05 + 0.6 * i;
        n.length = 0.5;
        n.midi = 57.0 + (i * 5) % 12;
        notes.push_back(n);
    }
    const auto take = rendertest::makeTake(std::move(notes), 44100.0, AnalysisResult::nextId(), 180.0);
    std::printf("split and undo on a %.0f s take with %zu notes, %d runs, %s build, one thread, %u logical "
                "processors\n",
                take.result->length, take.result->notes.size(), runs, build, std::thread::hardware_concurrency());

    // Sized like a real transcription of that length: a pitch line, the
    // segmenter's output, intended notes and breaths per 10 ms frame (every
    // undo and note operation copies the result).
    auto full = std::make_shared<AnalysisResult>(*take.result);
    const auto frames = full->f0.size();
    full->line.frames.resize(frames);
    full->segmenterProbs.assign(3 * frames, 0.5f);
    full->intended.assign(frames, 60);
    full->breathMask.assign(frames, 0);
    const std::shared_ptr<const AnalysisResult> result = full;

    auto words = std::make_shared<Syllables>();
    for (size_t i = 0; i < take.result->notes.size(); ++i)
    {
        words->perNote.push_back("la");
        words->fromWords.push_back(true);
    }
    std::map<int, NoteEdit> edits;
    for (int i = 0; i < 300; i += 7)
        edits[i].cents = 20.0;

    // An analysis that loads no models: the take is handed in whole.
    Analysis::Seams noModels;
    noModels.transcribe = [](const std::vector<float>&, double, const std::function<void(double)>&) {
        return voice::Transcription {};
    };
    SorvaneVorizProcessor p(noModels);
    p.retuner.setTake(result, take.audio, {}, take.sampleRate);
    p.setResult(result, words, edits);
    p.adoptResult();
    DoorEditTrack door(p);
    EditModel model(&door);

    benchproject::Figures split, undo;
    const int middle = 150;
    const double at = result->notes[middle].start + 0.25;
    for (int i = 0; i < runs; ++i)
    {
        split.time([&] {
            model.splitNote(middle, at);
            p.adoptResult();
        });
        if (p.leadResult()->notes.size() != 301)
        {
            std::fprintf(stderr, "the split did not reach the lead\n");
            return 1;
        }
        undo.time([&] {
            model.stepHistory(false);
            p.adoptResult();
        });
        if (p.leadResult()->notes.size() != 300)
        {
            std::fprintf(stderr, "the undo did not reach the lead\n");
            return 1;
        }
    }
    split.print("split, call to the lead's new notes and edits");
    undo.print("undo of it");
    return 0;
}
