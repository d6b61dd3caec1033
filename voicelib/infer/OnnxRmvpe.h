// The pitch model on ONNX Runtime.
//
// Contract of the model file ("rmvpe.onnx"): input "input", float32
// [1, 128, frames], the band-major log-mel of the 16 kHz take at 10 ms frames
// as the front end makes it; output "output", float32, 360 pitch-bin values a
// frame, frame-major (bin b stands for 20 b + 1997.38 cents above 10 Hz).
#pragma once

#include "voicelib/notes/VoiceTypes.h"

#include <memory>
#include <string>
#include <vector>

namespace voice
{

struct OnnxRecord;

/** Owns one inference session of the pitch model. Runs are serialised by the
    wrapper's own lock, so one object may serve several threads. [[ any_thread ]] */
class OnnxRmvpe
{
public:
    /** Opens `modelPath` with `intraOpThreads` threads (0: half the hardware threads).
        With `useCoreMl` the Core ML execution provider is tried first (its
        compiled models cached in `cacheDirectory` when not empty); where it is
        absent the model runs on the CPU without a word. Throws Ort::Exception
        when the runtime or the model cannot be opened. */
    OnnxRmvpe(const std::string& modelPath, int intraOpThreads, bool useCoreMl, const std::string& cacheDirectory);
    ~OnnxRmvpe();

    /** `logMel` holds 128 x `frames` values, band-major; returns the whole
        "output" (360 values a frame). Throws Ort::Exception when the values do
        not match the shape. The buffer is read in place, not copied. */
    std::vector<float> run(const std::vector<float>& logMel, size_t frames);

    /** A function object calling run() on this wrapper, which must outlive it. */
    FrameModel inference();

private:
    std::unique_ptr<OnnxRecord> record_;
};

} // namespace voice
