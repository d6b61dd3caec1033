// The phone recogniser on ONNX Runtime.
//
// Contract of the model file ("phones.onnx"): input "audio", float32
// [1, samples], 16 kHz samples normalised to zero mean and unit variance;
// output "ids", int64, one phone id per 320 input samples (20 ms).
//
// A take is recognised in windows of 30 s, each run with up to 1 s of its
// neighbours on either side so that phones at a window's edge are heard in
// context; only the ids of the window's own 20 ms frames are kept. This bounds
// the model's input to 32 s whatever the take's length.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace voice
{

struct OnnxRecord;

/** Owns one inference session of the phone recogniser. [[ any_thread ]] */
class OnnxPhones
{
public:
    /** Throws Ort::Exception when the runtime or the model cannot be opened. */
    OnnxPhones(const std::string& modelPath, int intraOpThreads);
    ~OnnxPhones();

    /** Asked before each window; true stops the run, which then throws
        voice::Cancelled: the ids of a stopped run cover only part of the
        samples and must never pass for the whole take's. May be empty. */
    std::function<bool()> stop;

    /** Phone ids, one per 20 ms of `samples16k`. Throws voice::Cancelled
        when `stop` ends the run. */
    std::vector<int> run(const std::vector<float>& samples16k);

private:
    std::unique_ptr<OnnxRecord> record_;
};

} // namespace voice
