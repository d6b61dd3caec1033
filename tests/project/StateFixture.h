#pragma once

// Fixed project-state contents for the state tests: a small hand-made
// transcription whose every field differs from its default (so a field that
// is lost or read into the wrong place shows), with syllables, phones, edits,
// harmony voices and a take. Values that the state stores as float32 are
// chosen exactly representable, so they compare equal after a round trip.

#include "project/ProjectState.h"

#include <memory>
#include <vector>

namespace statefixture
{
/** The transcription: 3 notes, 4 pitch frames, 3 spectrum frames (600 bytes),
    take length 1.5 s, id 7. */
std::shared_ptr<AnalysisResult> fixedResult();

/** Project values that all differ from a new instance's. */
ProjectValues unusualValues();

/** Two tempo changes. */
std::vector<TempoChange> twoTempoChanges();

/** Everything: fixedResult() with syllables and phones that belong to it, three
    edits (one equal to the defaults but for its scale code), two harmony
    voices, a link signature and a file fingerprint; no take. */
ProjectState fullState();

/** A take of `seconds` at `rate`: a sine of `peak` (and a quieter second
    channel when `stereo`). */
TakeAudio sineTake(double seconds, double rate, bool stereo, float peak = 0.5f);
} // namespace statefixture
