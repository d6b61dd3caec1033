// What every ONNX model wrapper keeps, and the set-up they share.
//
// Each wrapper owns one environment, one session and the CPU memory
// description its input tensors are made on, and serialises its runs under a
// lock of its own. Members are declared in the order they are made; they are
// destroyed in reverse (lock, memory description, session, environment).
#pragma once

#include "voicelib/infer/Ort.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace voice
{

struct OnnxRecord
{
    OnnxRecord(const char* logId, int64_t channelsPerFrame = 0);

    Ort::Env env;
    Ort::Session session;
    Ort::MemoryInfo memory; ///< CPU, arena allocator, default memory type
    int64_t channels = 0;   ///< input channels a frame (segmenters only)
    std::mutex lock;        ///< held around each run and the copying of its outputs
};

/** The intra-op thread count a wrapper gets when its caller names none: half
    the cores this process may use, at least one. */
int defaultIntraOpThreads();

/** Session options of every wrapper: `intraOpThreads` when above 0, else
    defaultIntraOpThreads(); never the runtime's own default, which pins each
    of its threads to a core; idle worker threads that do not spin. */
Ort::SessionOptions onnxSessionOptions(int intraOpThreads);

/** Opens the session of `record` from `modelPath`. With `useCoreMl`, first
    tries the Core ML execution provider on a copy of `options` ("MLProgram",
    all compute units, `cacheDirectory` when not empty); a runtime without it
    or a model it refuses quietly gives a CPU session instead. */
void openOnnxSession(OnnxRecord& record, const std::string& modelPath, const Ort::SessionOptions& options,
                     bool useCoreMl = false, const std::string& cacheDirectory = {});

/** Copies a float output whole, in the model's own element order. */
std::vector<float> copyFloats(const Ort::Value& value);

} // namespace voice
