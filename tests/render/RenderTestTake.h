#pragma once

// A synthetic take as the render engine receives it: the samples and an
// AnalysisResult whose notes and f0 are the generator's truth, so renders are
// checked against known pitches.

#include "model/AnalysisResult.h"
#include "tests/support/SyntheticTake.h"

#include <cmath>
#include <memory>
#include <vector>

namespace rendertest
{

struct Take
{
    std::shared_ptr<std::vector<float>> audio;
    std::shared_ptr<const AnalysisResult> result;
    double sampleRate = 0.0;
    svtest::SynthTake synth;
};

/** The generator's take with its truth as the transcription (id `id`). */
inline Take makeTake(std::vector<svtest::SynthNote> notes, double sampleRate = 44100.0, int64_t id = 1,
                     double lengthSeconds = 0.0)
{
    svtest::SynthConfig config;
    config.sampleRate = sampleRate;
    config.lengthSeconds = lengthSeconds;
    Take take;
    take.synth = svtest::makeSyntheticTake(config, std::move(notes));
    take.sampleRate = sampleRate;
    take.audio = std::make_shared<std::vector<float>>(take.synth.samples);

    auto result = std::make_shared<AnalysisResult>();
    result->id = id;
    result->length = (double)take.synth.samples.size() / sampleRate;
    for (const auto& n : take.synth.notes)
    {
        voice::Note note;
        note.start = n.start;
        note.length = n.length;
        note.pitch = n.midi;
        note.key = (int)std::lround(n.midi);
        note.velocity = 100;
        result->notes.push_back(note);
    }
    for (double hz : take.synth.f0)
        result->f0.push_back((float)hz);
    result->f0Start = 0.0;
    result->f0Hop = 0.01;
    take.result = std::move(result);
    return take;
}

/** A run of `count` notes of `length` s with `gap` s between them, from
    `first` s on, cycling over a few pitches. */
inline std::vector<svtest::SynthNote> noteRun(int count, double first = 0.3, double length = 0.4, double gap = 0.1)
{
    static const double pitches[] = { 57.0, 60.0, 62.0, 64.0, 59.0, 55.0 };
    std::vector<svtest::SynthNote> notes;
    for (int i = 0; i < count; ++i)
    {
        svtest::SynthNote n;
        n.start = first + i * (length + gap);
        n.length = length;
        n.midi = pitches[i % 6];
        notes.push_back(n);
    }
    return notes;
}

} // namespace rendertest
