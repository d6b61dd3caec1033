#pragma once

// The whole-take transcription of a models folder, as the plug-in's "Models"
// folder lays it out, loaded once and run on any number of takes (one at a
// time: the wrappers serialise their runs). The context pipeline needs
// ctx.onnx, segmenter-ctx.onnx (or segmenter-ctx-cpu.onnx) and
// segmenter-ctx.json; the pitch-model pipeline rmvpe.onnx, segmenter.onnx and
// segmenter.json. Breaths are found when breath.onnx and a readable
// breath.json are there too.

#include "voicelib/infer/OnnxCtx.h"
#include "voicelib/infer/OnnxRmvpe.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/notes/VoiceTypes.h"
#include "voicelib/segment/Breaths.h"
#include "voicelib/segment/LearnedDecode.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace voicetool
{

class ModelPipeline
{
public:
    /** Loads the models of one pipeline from `folder` with `threads` intra-op
        threads each (0: ONNX Runtime's choice). Throws std::runtime_error
        listing every missing file, or naming a set-up file that does not read.
        A breath set-up that does not read is reported on stderr and leaves the
        pipeline without breaths. */
    ModelPipeline(const std::filesystem::path& folder, bool useCtx, int threads);

    /** The transcription of one channel at `sampleRate`; `progress` may be empty. */
    voice::Transcription transcribe(const std::vector<float>& samples, double sampleRate,
                                    const std::function<void(double)>& progress) const;

private:
    bool useCtx_;
    voice::LearnedDecode decode_;
    std::unique_ptr<voice::OnnxCtx> ctx_;
    std::unique_ptr<voice::OnnxRmvpe> pitch_;
    std::unique_ptr<voice::OnnxSegmenter> segmenter_;
    std::unique_ptr<voice::OnnxSegmenter> breathNet_;
    voice::BreathModel breath_;
};

} // namespace voicetool
