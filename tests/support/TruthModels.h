#pragma once

// Fake models that answer with a synthetic take's truth, for end-to-end tests
// and benchmarks of the transcriptions where the point is the decoding, not a
// model.
//
// A fake is handed only log-mel frames, in whatever chunking, padding and
// layout its caller uses; it finds where they lie in the take by looking each
// frame up (on the context model's 256-step input grid) among the take's own
// log-mel frames. The first frame of a call that matches exactly one take
// frame fixes the call's offset; padding frames (every band at -11.6) and
// frames past the take get zeros. So the answers follow the frames, and a
// caller that misplaces frames gets answers that are visibly wrong.
//
// Truth per 10 ms frame: a pitch posterior peaked (1) on the true f0's bin;
// note probabilities with onset and offset peaks (1 at the frame, 0.5 beside
// it) at each note's rounded start and end and inside 1 between them; the
// "intended" class of the note's MIDI key (0.9), class 0 outside notes.

#include "tests/support/SyntheticTake.h"
#include "voicelib/notes/VoiceTypes.h"
#include "voicelib/segment/LearnedDecode.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace svtest
{

class TruthModels
{
public:
    /** `take` at any rate; its audio is resampled and measured as the
        transcriptions do. */
    explicit TruthModels(const SynthTake& take);

    size_t frames() const;

    /** The context model: the three heads of each 2048-frame chunk. */
    voice::CtxModel ctx() const;
    /** A 143-channel segmenter: returns the context model's "notes" head that
        its rows carry in channels 137..139. */
    voice::FrameModel ctxSegmenter() const;
    /** A 136-channel segmenter: the true note probabilities of its rows' frames. */
    voice::FrameModel segmenter() const;
    /** The pitch model: 128 x frames log-mel values (band-major) in, frames x
        360 posteriors out. */
    voice::FrameModel pitch() const;

    /** Model calls made so far through any of the functions above. */
    size_t calls() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

/** Decoder set-up for the truth models' clean posteriors: even thresholds,
    short minimum note, settle and gap. */
inline voice::LearnedDecode truthDecode()
{
    voice::LearnedDecode d;
    d.onset = 0.5;
    d.inside = 0.5;
    d.offset = 0.5;
    d.min_note = 0.05;
    d.settle = 0.03;
    d.min_gap = 0.05;
    return d;
}

} // namespace svtest
