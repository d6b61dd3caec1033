#include "voicelib/infer/OnnxRecord.h"

#include <map>

namespace voice
{

OnnxRecord::OnnxRecord(const char* logId, int64_t channelsPerFrame)
    : env(ORT_LOGGING_LEVEL_ERROR, logId), memory(Ort::MemoryInfo::cpu(OrtArenaAllocator, OrtMemTypeDefault)),
      channels(channelsPerFrame)
{}

Ort::SessionOptions onnxSessionOptions(int intraOpThreads)
{
    Ort::SessionOptions options;
    if (intraOpThreads > 0)
        options.setIntraOpNumThreads(intraOpThreads);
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
