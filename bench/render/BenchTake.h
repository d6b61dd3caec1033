#pragma once

// The take both render benchmarks use: 180 s of synthetic singing at 44.1 kHz
// with the generator's truth as its transcription (the render tests' take).

#include "model/NoteEdit.h"
#include "tests/render/RenderTestTake.h"
#include "tests/support/SyntheticTake.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace benchtake
{

using Take = rendertest::Take;

/** 180 s of singing: notes of 0.25..0.9 s over a range of pitches, some with
    vibrato, phrases of eight notes with short gaps and a breath pause after. */
inline Take threeMinuteTake()
{
    std::vector<svtest::SynthNote> notes;
    double t = 0.4;
    const double pitches[] = { 57.0, 59.0, 60.0, 62.0, 64.0, 62.0, 60.0, 59.0, 55.0, 57.0, 64.0, 65.0 };
    int i = 0;
    while (t < 178.5)
    {
        svtest::SynthNote n;
        n.start = t;
        n.length = 0.25 + 0.65 * ((i * 37) % 11) / 10.0;
        n.midi = pitches[i % 12] + 0.2 * ((i % 5) - 2) / 2.0;
        if (n.length > 0.6)
        {
            n.vibratoRateHz = 5.5;
            n.vibratoCents = 35.0;
            n.vibratoDelaySeconds = 0.2;
        }
        notes.push_back(n);
        t += n.length + ((i % 8 == 7) ? 0.6 : 0.12);
        ++i;
    }
    Take take = rendertest::makeTake(std::move(notes), 44100.0, 42, 180.0);
    // The benchmarks need only the samples and the transcription: the
    // generator's copy goes now, as it always did, so the allocator meets the
    // render in the same state from run to run.
    take.synth = {};
    return take;
}

/** Every note corrected fully onto its key from `cents` off it. */
inline std::map<int, NoteEdit> correctAll(size_t notes, double cents)
{
    std::map<int, NoteEdit> edits;
    for (size_t i = 0; i < notes; ++i)
    {
        NoteEdit e;
        e.cents = cents;
        e.correction = 1.0;
        edits[static_cast<int>(i)] = e;
    }
    return edits;
}

} // namespace benchtake
