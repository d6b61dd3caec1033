#pragma once

// Synthetic takes with their transcription, and a render core that can be
// asked to exit.

#include "model/AnalysisResult.h"
#include "render/RetunerCore.h"
#include "tests/render/RenderTestTake.h"
#include "tests/support/SyntheticTake.h"

#include <cmath>
#include <memory>
#include <vector>

namespace rendertest
{

/** The transcription a perfect analysis would give: the true notes (as sung,
    no timing edits) and the true f0 on the 10 ms grid. */
inline std::shared_ptr<AnalysisResult> truthResult(const svtest::SynthTake& take, int64_t id)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = id;
    r->length = static_cast<double>(take.samples.size()) / take.sampleRate;
    r->f0.assign(take.f0.begin(), take.f0.end());
    for (const auto& n : take.notes)
    {
        voice::Note note;
        note.start = n.start;
        note.length = n.length;
        note.pitch = n.midi;
        note.key = static_cast<int32_t>(std::lround(n.midi));
        note.velocity = 90;
        r->notes.push_back(note);
    }
    return r;
}

inline Take makeTake(const svtest::SynthConfig& config, const std::vector<svtest::SynthNote>& notes, int64_t id = 1)
{
    Take t;
    t.synth = svtest::makeSyntheticTake(config, notes);
    t.sampleRate = config.sampleRate;
    t.result = truthResult(t.synth, id);
    t.audio = std::make_shared<std::vector<float>>(t.synth.samples);
    return t;
}

/** `count` notes of 0.8 s every 1.5 s from 0.5 s, on a little melody, with
    vibrato and a slight detune so a correction has something to do. */
inline std::vector<svtest::SynthNote> melody(size_t count)
{
    static const double steps[] = { 60, 62, 64, 65, 67, 65, 64, 62 };
    std::vector<svtest::SynthNote> notes(count);
    for (size_t i = 0; i < count; ++i)
    {
        auto& n = notes[i];
        n.start = 0.5 + 1.5 * static_cast<double>(i);
        n.length = 0.8;
        n.midi = steps[i % 8] + ((i % 3 == 0) ? 0.3 : -0.2);
        n.vibratoRateHz = 5.5;
        n.vibratoCents = 25.0;
        n.vibratoDelaySeconds = 0.2;
        n.vowel = static_cast<svtest::Vowel>(i % 5);
    }
    return notes;
}

inline NoteEdit cents(double value)
{
    NoteEdit e;
    e.cents = value;
    return e;
}

inline RetunerCore::Request request(const Take& take, std::map<int, NoteEdit> edits = {})
{
    RetunerCore::Request r;
    r.result = take.result;
    r.audio = take.audio;
    r.sampleRate = take.synth.sampleRate;
    r.edits = std::move(edits);
    return r;
}

/** The take as playback hears it under a snapshot: audio plus every piece. */
inline std::vector<float> played(const Retuned& snapshot)
{
    std::vector<float> out = *snapshot.audio;
    for (const auto& piece : snapshot.pieces)
        for (size_t k = 0; k < piece->samples.size(); ++k)
            if (piece->start + static_cast<int64_t>(k) < static_cast<int64_t>(out.size()))
                out[static_cast<size_t>(piece->start) + k] += piece->samples[k];
    return out;
}

/** A render core whose owner can ask it to exit, as a Retuner's destructor
    does. */
struct Probe : RetunerCore
{
    bool exitAsked = false;
    bool threadAskedToExit() const override { return exitAsked; }
};

} // namespace rendertest
