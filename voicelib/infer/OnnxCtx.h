// The context model on ONNX Runtime.
//
// Contract of the model file ("ctx.onnx"): input "mel", float32 [1, 2048, 128],
// kCtxChunk frames of 128 log-mel bands, frame after frame; outputs, in this
// order, "pitch" (360 values a frame), "notes" (3: onset, offset, inside) and
// "intended" (89: no note, then MIDI 21..108), float32, frame-major.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace voice
{

struct OnnxRecord;

/** Owns one inference session of the context model; the analysis and the
    live line share one object, whose lock serialises their runs. [[ any_thread ]] */
class OnnxCtx
{
public:
    /** As OnnxRmvpe's constructor. */
    OnnxCtx(const std::string& modelPath, int intraOpThreads, bool useCoreMl, const std::string& cacheDirectory);
    ~OnnxCtx();

    /** `chunk` holds exactly 2048 x 128 values (else std::runtime_error, before
        the model runs); returns the heads "pitch", "notes", "intended". */
    std::vector<std::vector<float>> run(const std::vector<float>& chunk);

private:
    std::unique_ptr<OnnxRecord> record_;
};

} // namespace voice
