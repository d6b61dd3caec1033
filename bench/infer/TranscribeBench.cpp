// The whole transcription of a three-minute synthetic take (44.1 kHz) on the
// context path, through ONNX Runtime on the generated models folder: resampling,
// log-mel, three shifted context passes, the segmenter, decoding, breaths, key,
// tempo and beats. The models get the thread count the analysis service gives
// them (half the hardware threads when more than 3, else 1). Reports the
// real-time factor (seconds of take per second of work) as "x_realtime", and
// the context model alone over the same take.

#include "tests/support/SyntheticTake.h"
#include "voicelib/ctx/CtxPasses.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/infer/OnnxCtx.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/transcribe/Transcribe.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace
{

constexpr double kTakeSeconds = 180.0;
const std::string kModels = std::string(SV_MODELS_DIR) + "/";

const svtest::SynthTake& take()
{
    static const svtest::SynthTake t = svtest::scaleRunTake(kTakeSeconds, 30.0, -65.0);
    return t;
}

int modelThreads()
{
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 3 ? int(hardware / 2) : 1;
}

void wholeTranscription(benchmark::State& state)
{
    voice::OnnxCtx ctx(kModels + "ctx.onnx", modelThreads(), false, "");
    voice::OnnxSegmenter segmenter(kModels + "segmenter-ctx.onnx", modelThreads(), 143);
    voice::OnnxSegmenter breathNet(kModels + "breath.onnx", modelThreads(), 135);
    voice::LearnedDecode decode;
    voice::BreathModel breath;
    if (!voice::readLearnedDecode(kModels + "segmenter-ctx.json", decode) ||
        !voice::readBreathModel(kModels + "breath.json", breath))
    {
        state.SkipWithError("the models folder's set-up files do not read");
        return;
    }
    breath.model = breathNet.inference();
    const voice::CtxModel ctxCall = [&](const std::vector<float>& chunk) { return ctx.run(chunk); };
    size_t notes = 0;
    for (auto _ : state)
    {
        voice::Transcription result = voice::transcribeCtx(take().samples, take().sampleRate, ctxCall,
                                                           segmenter.inference(), decode, {}, &breath);
        notes = result.notes.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kTakeSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["notes"] = double(notes);
    state.counters["model_threads"] = modelThreads();
}
BENCHMARK(wholeTranscription)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void contextModelAlone(benchmark::State& state)
{
    voice::OnnxCtx ctx(kModels + "ctx.onnx", modelThreads(), false, "");
    const std::vector<float> samples =
        voice::resample(take().samples.data(), take().samples.size(), {}, take().sampleRate, 16000.0);
    const std::vector<float> mel = voice::logMel(samples.data(), samples.size(), voice::MelConfig {}, {});
    const voice::CtxModel ctxCall = [&](const std::vector<float>& chunk) { return ctx.run(chunk); };
    for (auto _ : state)
        benchmark::DoNotOptimize(voice::ctxInChunks(ctxCall, mel, mel.size() / 128, {}));
    state.counters["x_realtime"] =
        benchmark::Counter(kTakeSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(contextModelAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
