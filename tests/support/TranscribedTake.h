#pragma once

// A take transcribed through a models folder, as the AnalysisResult the render
// engine reads, for end-to-end tests and developer tools.
//
// This is the tools' and tests' own short conversion, not the analysis
// service's: notes, pitch line (f0 where the line is voiced), breaths and key
// are carried over; the drawing layers stay empty. The pitch-model pipeline
// runs (rmvpe.onnx, segmenter.onnx, segmenter.json; breath.onnx and
// breath.json when both are there).

#include "model/AnalysisResult.h"
#include "voicelib/notes/VoiceTypes.h"

#include <string>
#include <vector>

namespace svtest
{

/** The result of a transcription of `seconds` of audio, numbered `id`. */
AnalysisResult toAnalysisResult(const voice::Transcription& t, double seconds, int64_t id);

/** Transcribes `samples` at `sampleRate` with the models in `modelsDir`. False,
    with `error` naming what is missing or failed, when it cannot. */
bool transcribeWithModels(const std::vector<float>& samples, double sampleRate, const std::string& modelsDir,
                          AnalysisResult& out, std::string* error = nullptr);

} // namespace svtest
