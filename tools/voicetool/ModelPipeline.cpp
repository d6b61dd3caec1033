/*
 * Loads the networks of one of two transcription pipelines from a folder and runs them on takes.
 * The constructor checks that the required files exist before it loads a network, then fills
 * either ctx_ or pitch_, never both. transcribe branches on the same useCtx_, so it reaches only
 * the pointer that was set. Breath detection is an extra that can drop out without failing the
 * rest.
 */
#include "tools/voicetool/ModelPipeline.h"

#include "voicelib/transcribe/Transcribe.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace voicetool
{
namespace
{

namespace fs = std::filesystem;

// The first of `names` present in `dir`, or none.
std::optional<fs::path> findModel(const fs::path& dir, std::initializer_list<const char*> names)
{
    // The order of the names is the order of preference: segmenter-ctx.onnx wins over
    // segmenter-ctx-cpu.onnx when both are there.
    for (const char* name : names)
        if (fs::is_regular_file(dir / name))
            return dir / name;
    return std::nullopt;
}

} // namespace

ModelPipeline::ModelPipeline(const fs::path& folder, bool useCtx, int threads) : useCtx_(useCtx)
{
    // Every file this pipeline needs, reported together when any is missing.
    const auto mainModel = findModel(folder, { useCtx ? "ctx.onnx" : "rmvpe.onnx" });
    const auto segmenterModel = useCtx ? findModel(folder, { "segmenter-ctx.onnx", "segmenter-ctx-cpu.onnx" })
                                       : findModel(folder, { "segmenter.onnx" });
    const fs::path decodeFile = folder / (useCtx ? "segmenter-ctx.json" : "segmenter.json");
    // Each name brings its own leading space, so the list reads on after "lacks:", as in "lacks:
    // rmvpe.onnx segmenter.json".
    std::string missing;
    if (!mainModel)
        missing += useCtx ? " ctx.onnx" : " rmvpe.onnx";
    if (!segmenterModel)
        missing += useCtx ? " segmenter-ctx.onnx (or segmenter-ctx-cpu.onnx)" : " segmenter.onnx";
    if (!fs::is_regular_file(decodeFile))
        missing += " " + decodeFile.filename().string();
    if (!missing.empty())
        throw std::runtime_error("the models folder " + folder.string() + " lacks:" + missing +
                                 "\n(build the models target, or pass --models DIR)");
    // The file exists at this point, so a failure here means its contents did not read.
    if (!voice::readLearnedDecode(decodeFile.string(), decode_))
        throw std::runtime_error("no decoding in " + decodeFile.string());

    // Breaths are optional: without both files (or with a set-up that does not
    // read) the take is transcribed without them.
    const fs::path breathFile = folder / "breath.json";
    // Without breath.onnx nothing is reported; only a model whose breath.json does not read gets a
    // line on stderr.
    if (const auto breathModel = findModel(folder, { "breath.onnx" }))
    {
        if (voice::readBreathModel(breathFile.string(), breath_))
        {
            // Kept as a member so that the network lives as long as breath_, whose model is taken
            // from it.
            breathNet_ = std::make_unique<voice::OnnxSegmenter>(breathModel->string(), threads, 135);
            breath_.model = breathNet_->inference();
        }
        else
            std::fprintf(stderr, "voicetool: %s does not read; no breaths\n", breathFile.string().c_str());
    }

    // The last argument differs between the pipelines and has to match the segmenter file chosen
    // above.
    segmenter_ = std::make_unique<voice::OnnxSegmenter>(segmenterModel->string(), threads, useCtx ? 143 : 136);
    if (useCtx)
        ctx_ = std::make_unique<voice::OnnxCtx>(mainModel->string(), threads, false, "");
    else
        pitch_ = std::make_unique<voice::OnnxRmvpe>(mainModel->string(), threads, false, "");
}

voice::Transcription ModelPipeline::transcribe(const std::vector<float>& samples, double sampleRate,
                                               const std::function<void(double)>& progress) const
{
    // breath_ is passed in both branches even when no breath network was loaded; the constructor
    // has then not assigned its model.
    if (useCtx_)
        return voice::transcribeCtx(
            samples, sampleRate, [this](const std::vector<float>& chunk) { return ctx_->run(chunk); },
            segmenter_->inference(), decode_, progress, &breath_);
    return voice::transcribeLearned(samples, sampleRate, pitch_->inference(), segmenter_->inference(), decode_,
                                    progress, &breath_);
}

} // namespace voicetool
