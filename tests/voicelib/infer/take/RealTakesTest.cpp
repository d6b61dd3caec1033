// Real sung takes through ONNX Runtime on our own models folder. There is no
// annotation to compare with, so these check what any good transcription of a
// solo voice shows: the take reads as a solo, the pitch line has no octave
// jumps inside its runs, the notes do not overlap and cover the confidently
// sung frames, and a key is found. (Plots for the eye: voicetool transcribe.)
#include "tests/support/WavFile.h"
#include "tests/voicelib/infer/ModelsFolder.h"
#include "voicelib/infer/OnnxCtx.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/transcribe/Transcribe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class RealTake : public ::testing::TestWithParam<const char*>
{};

TEST_P(RealTake, TranscribesLikeASoloVoice)
{
    svtest::WavData take;
    std::string error;
    ASSERT_TRUE(svtest::readWav(std::string(SV_SHARED_DIR) + "/fixtures/takes/" + GetParam(), take, &error)) << error;

    voice::OnnxCtx ctx(kModels + "ctx.onnx", 2, false, "");
    voice::OnnxSegmenter segmenter(kModels + "segmenter-ctx.onnx", 2, 143);
    voice::OnnxSegmenter breathNet(kModels + "breath.onnx", 2, 135);
    voice::LearnedDecode decode;
    voice::BreathModel breath;
    ASSERT_TRUE(voice::readLearnedDecode(kModels + "segmenter-ctx.json", decode));
    ASSERT_TRUE(voice::readBreathModel(kModels + "breath.json", breath));
    breath.model = breathNet.inference();
    const voice::Transcription result = voice::transcribeCtx(
        take.samples, take.sampleRate, [&](const std::vector<float>& c) { return ctx.run(c); }, segmenter.inference(),
        decode, {}, &breath);

    EXPECT_TRUE(result.summary.solo);
    EXPECT_TRUE(result.key.has_value());
    ASSERT_GE(result.notes.size(), 10u);

    // No octave jump between neighbouring points of a drawn run.
    for (const auto& run : result.pitchRuns)
        for (size_t i = 3; i < run.size(); i += 2)
            EXPECT_LT(std::fabs(run[i] - run[i - 2]), 6.0) << "at " << run[i - 1] << " s";

    std::vector<uint8_t> covered(result.line.frames.size(), 0);
    for (size_t i = 0; i < result.notes.size(); ++i)
    {
        const voice::Note& note = result.notes[i];
        if (i > 0)
        {
            EXPECT_GE(note.start + 1e-9, result.notes[i - 1].start + result.notes[i - 1].length);
        }
        EXPECT_GE(note.key, 36);
        EXPECT_LE(note.key, 96);
        for (size_t k = size_t(std::lround(note.start / 0.01));
             k < size_t(std::lround((note.start + note.length) / 0.01)) && k < covered.size(); ++k)
            covered[k] = 1;
    }
    size_t sung = 0, inNotes = 0;
    for (size_t k = 0; k < covered.size(); ++k)
        if (result.line.frames[k].confidence >= 0.9)
        {
            ++sung;
            inNotes += covered[k];
        }
    ASSERT_GT(sung, 200u);
    EXPECT_GE(double(inNotes) / double(sung), 0.85) << "confidently sung frames outside every note";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealTake, ::testing::Values("vocadito_10.wav", "vocadito_14.wav"));

} // namespace
