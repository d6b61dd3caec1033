#include "voicelib/infer/OnnxRecord.h"

#include "voicelib/notes/Cores.h"

#include <algorithm>
#include <map>

namespace voice
{

OnnxRecord::OnnxRecord(const char* logId, int64_t channelsPerFrame)
    : env(ORT_LOGGING_LEVEL_ERROR, logId), memory(Ort::MemoryInfo::cpu(OrtArenaAllocator, OrtMemTypeDefault)),
      channels(channelsPerFrame)
{}

int defaultIntraOpThreads()
{
    return std::max(1, usableCores() / 2);
}

Ort::SessionOptions onnxSessionOptions(int intraOpThreads)
{
    Ort::SessionOptions options;
    // Always an explicit count: left to itself the runtime sizes its pool by
    // the cores and pins each of its threads to one of them. On a machine
    // whose cores a host and other plug-ins keep busy, every parallel step
    // then waits for the slowest pinned thread to get its own core back
    // (seconds where the quiet run takes a quarter of one). With a count of
    // ours the threads are not pinned and the scheduler moves them to
    // whichever core is free.
    options.setIntraOpNumThreads(intraOpThreads > 0 ? intraOpThreads : defaultIntraOpThreads());
    options.addConfigEntry("session.intra_op.allow_spinning", "0");
    return options;
}

void openOnnxSession(OnnxRecord& record, const std::string& modelPath, const Ort::SessionOptions& options,
                     bool useCoreMl, const std::string& cacheDirectory)
{
    if (useCoreMl)
    {
        std::map<std::string, std::string> provider = { { "ModelFormat", "MLProgram" }, { "MLComputeUnits", "ALL" } };
        if (!cacheDirectory.empty())
            provider["ModelCacheDirectory"] = cacheDirectory;
        try
        {
            Ort::SessionOptions withCoreMl = options.clone();
            withCoreMl.appendExecutionProvider("CoreML", provider);
            record.session = Ort::Session(record.env, modelPath, withCoreMl);
            return;
        }
        catch (const Ort::Exception&)
        {
            // No Core ML here, or the model is not for it: the CPU serves.
        }
    }
    record.session = Ort::Session(record.env, modelPath, options);
}

std::vector<float> copyFloats(const Ort::Value& value)
{
    const size_t count = value.elementCount();
    const float* data = value.data<float>();
    return std::vector<float>(data, data + count);
}

} // namespace voice
