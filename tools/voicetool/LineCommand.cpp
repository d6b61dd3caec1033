// line: a take's pitch line as CSV. The take is mixed to mono, brought to the
// analysis rate of 16 kHz, given its log-mel and level skeleton, and tracked
// with a pitch model: "rmvpe.onnx" of a models folder through ONNX Runtime
// with --models, else the stand-in of StandInPitch.h.

#include "tools/voicetool/Commands.h"
#include "tools/voicetool/StandInPitch.h"

#include "tests/support/WavFile.h"
#include "voicelib/infer/OnnxRmvpe.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/pitch/PitchTrack.h"

#include <cstdio>
#include <memory>

namespace voicetool
{
namespace
{

voice::Line trackLine(const std::vector<float>& mono, double sampleRate, const voice::FrameModel& model)
{
    const auto samples = voice::resample(mono.data(), mono.size(), {}, sampleRate, 16000.0);
    const auto mel = voice::logMel(samples.data(), samples.size(), voice::MelConfig {}, {});
    return voice::trackRmvpe(samples, model, voice::LineDecode {}, {}, &mel);
}

} // namespace

int runLine(const Args& given)
{
    Args args = given;
    const std::string out = takeOption(args, "--out", "");
    const std::string models = takeOption(args, "--models", "");
    if (args.size() != 1)
        return usageError("line");
    svtest::WavData take;
    if (!readTake("line", args[0], take))
        return 1;

    std::unique_ptr<voice::OnnxRmvpe> pitchModel;
    if (!models.empty())
        pitchModel = std::make_unique<voice::OnnxRmvpe>(models + "/rmvpe.onnx", 2, false, "");
    else
        std::fprintf(stderr,
                     "voicetool line: pitch from the STAND-IN model (harmonic summation), not a trained model\n");
    const auto line =
        trackLine(take.samples, take.sampleRate, pitchModel ? pitchModel->inference() : makeStandInPitchModel());

    std::unique_ptr<FILE, int (*)(FILE*)> file(out.empty() ? stdout : std::fopen(out.c_str(), "w"),
                                               out.empty() ? [](FILE*) { return 0; } : std::fclose);
    if (!file)
    {
        std::fprintf(stderr, "voicetool line: cannot write %s\n", out.c_str());
        return 1;
    }
    std::fprintf(file.get(), "time,f0,confidence,rms\n");
    for (const auto& f : line.frames)
        std::fprintf(file.get(), "%.2f,%.3f,%.4f,%.6f\n", f.time, f.f0, f.confidence, f.rms);
    return std::ferror(file.get()) ? 1 : 0;
}

} // namespace voicetool
