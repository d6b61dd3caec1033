/*
 * Turns raw samples into an AnalysisResult by running the learned transcription with the models of
 * one folder. The required files are checked first, then the decoder settings are read, the breath
 * model is set up if its files allow it, and toAnalysisResult converts what the transcription
 * returns. A missing file, unreadable settings or a standard exception from the model stage ends
 * as false, with a message if the caller passed an error string.
 */
#include "tests/support/TranscribedTake.h"

#include "voicelib/infer/OnnxRmvpe.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/segment/Breaths.h"
#include "voicelib/segment/LearnedDecode.h"
#include "voicelib/transcribe/Transcribe.h"

#include <exception>
#include <filesystem>
#include <memory>

namespace svtest
{

AnalysisResult toAnalysisResult(const voice::Transcription& t, double seconds, int64_t id)
{
    AnalysisResult r;
    r.id = id;
    r.length = seconds;
    r.notes = t.notes;
    r.line = t.line;
    r.f0Hop = t.line.hop;
    r.f0Start = t.line.frames.empty() ? 0.0 : t.line.frames.front().time;
    // Unvoiced frames are written as 0 rather than left out, so f0 keeps the same indices as
    // line.frames.
    for (const auto& f : t.line.frames)
        r.f0.push_back(f.f0 > 0.0 ? static_cast<float>(f.f0) : 0.0f);
    r.breathMask = t.breaths;
    r.beats = t.beats;
    r.intended.assign(t.intended.begin(), t.intended.end());
    r.pitchRuns = t.pitchRuns;
    r.soloVoriz = t.summary.solo;
    if (t.key)
    {
        r.key.root = t.key->root;
        r.key.minor = t.key->minor;
        r.keyFound = true;
    }
    return r;
}

bool transcribeWithModels(const std::vector<float>& samples, double sampleRate, const std::string& modelsDir,
                          AnalysisResult& out, std::string* error)
{
    namespace fs = std::filesystem;
    const fs::path dir = modelsDir;
    for (const char* name : { "rmvpe.onnx", "segmenter.onnx", "segmenter.json" })
        if (!fs::is_regular_file(dir / name))
        {
            if (error)
                *error = "the models folder " + modelsDir + " lacks " + name;
            return false;
        }
    try
    {
        voice::LearnedDecode decode;
        if (!voice::readLearnedDecode((dir / "segmenter.json").string(), decode))
        {
            if (error)
                *error = "segmenter.json does not read";
            return false;
        }
        // Declared outside the if so that it still exists when transcribeLearned runs. It is also
        // the flag for the breath pass: while it is null, nullptr is passed on, whatever breath
        // holds.
        std::unique_ptr<voice::OnnxSegmenter> breathWrapper;
        voice::BreathModel breath;
        if (fs::is_regular_file(dir / "breath.onnx") && voice::readBreathModel((dir / "breath.json").string(), breath))
        {
            breathWrapper = std::make_unique<voice::OnnxSegmenter>((dir / "breath.onnx").string(), 0, 135);
            breath.model = breathWrapper->inference();
        }
        voice::OnnxRmvpe pitch((dir / "rmvpe.onnx").string(), 0, false, "");
        voice::OnnxSegmenter segmenter((dir / "segmenter.onnx").string(), 0, 136);
        const voice::Transcription t =
            voice::transcribeLearned(samples, sampleRate, pitch.inference(), segmenter.inference(), decode, {},
                                     breathWrapper ? &breath : nullptr);
        // out is assigned only once the transcription has succeeded, so a failed call leaves the
        // caller's result as it was. The length comes from the input: 96000 samples at 48000 give
        // 2 seconds.
        out = toAnalysisResult(t, static_cast<double>(samples.size()) / sampleRate, 1);
        return true;
    }
    catch (const std::exception& e)
    {
        if (error)
            *error = e.what();
        return false;
    }
}

} // namespace svtest
