#pragma once

// Whole-take transcription: samples of a take in, a Transcription out.
//
// transcribeCtx is the main pipeline. The context model sees only the sounding
// span of the take (widened by 1 s a side, so silence costs no model calls), in
// up to three passes shifted by 512 frames whose heads are averaged, so that no
// frame sits at a chunk edge in every pass. Its pitch head gives the line, its
// three heads join the segmenter features, a learned segmenter (143 channels)
// run in chunks gives the note probabilities, and its "intended" head votes
// each note's key. transcribeLearned is the pipeline for model sets without a
// context model: pitch model line, 136-channel segmenter. Both then find
// breaths (when given a breath model), key, tempo, beats and the drawn pitch
// runs.
//
// Progress goes to `progress` (may be empty) as a fraction of the whole call;
// stages that only poll report 0. Throwing from it (Cancelled) abandons the
// call at that point with nothing returned; every long step reports or polls,
// except transcribeLearned's resampling and log-mel, whose first report comes
// from the pitch tracker.
// Environment: "SORVANE_CTX_WHOLE" (set: one plain chunked pass over the whole
// take) and "SORVANE_CTX_PHASES" (1..3 shifted passes, default 3), read on
// every call.

#include "voicelib/notes/VoiceTypes.h"
#include "voicelib/segment/Breaths.h"
#include "voicelib/segment/LearnedDecode.h"

#include <functional>
#include <vector>

namespace voice
{

/** Transcribes one channel at `sampleRate` with the context model `ctx` and a
    143-channel `segmenter` decoded by `decode` ("segmenter-ctx.json").
    `breath` may be null, or hold an empty model: no breaths then. */
Transcription transcribeCtx(const std::vector<float>& samples, double sampleRate, const CtxModel& ctx,
                            const FrameModel& segmenter, const LearnedDecode& decode,
                            const std::function<void(double)>& progress, const BreathModel* breath);

/** Transcribes one channel at `sampleRate` with the pitch model `pitchModel` and
    a 136-channel `segmenter` decoded by `decode` ("segmenter.json"); `intended`
    stays empty. */
Transcription transcribeLearned(const std::vector<float>& samples, double sampleRate, const FrameModel& pitchModel,
                                const FrameModel& segmenter, const LearnedDecode& decode,
                                const std::function<void(double)>& progress, const BreathModel* breath);

/** Sets the key of each note to the MIDI note most of its frames' `intended`
    values name (ties to the lower note); notes whose frames name none keep
    theirs. `hop` is the frame step of `intended`, s. Returns `notes`. */
std::vector<Note>& intendedPerNote(std::vector<Note>& notes, const std::vector<int>& intended, double hop);

} // namespace voice
