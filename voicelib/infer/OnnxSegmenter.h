// Note segmenters and the breath model on ONNX Runtime.
//
// Contract of the model files ("segmenter.onnx" with 136 channels,
// "segmenter-ctx.onnx" and "segmenter-ctx-cpu.onnx" with 143, "breath.onnx"
// with 135): input "x", float32 [1, frames, channels], frame after frame;
// output "prob", float32, frame-major: 3 values a frame for the segmenters
// (onset, offset, inside probability), 1 score a frame for the breath model.
#pragma once

#include "voicelib/notes/VoiceTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voice
{

struct OnnxRecord;

/** Owns one inference session of a frame model with `channels` inputs a frame.
    Runs are serialised by the wrapper's lock. [[ any_thread ]] */
class OnnxSegmenter
{
public:
    /** Throws Ort::Exception when the runtime or the model cannot be opened. */
    OnnxSegmenter(const std::string& modelPath, int intraOpThreads, int64_t channels);
    ~OnnxSegmenter();

    /** `features` hold `frames` x channels values, frame after frame (else
        Ort::Exception); returns the whole "prob". */
    std::vector<float> run(const std::vector<float>& features, size_t frames);

    /** A function object calling run() on this wrapper, which must outlive it. */
    FrameModel inference();

private:
    std::unique_ptr<OnnxRecord> record_;
};

} // namespace voice
