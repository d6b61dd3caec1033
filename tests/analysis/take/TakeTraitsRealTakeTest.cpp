// A real sung take through the analysis service (generated models), the
// Retuner's trait measurement and the lane measures, in the order the editor
// hands them over. No annotation exists for the take, so the checks are of
// consistency: everything a solo take should give is measured, every value
// lies in its range, and the take teaches a fresh profile exactly what the
// lanes measured.
#include "analysis/Analysis.h"
#include "analysis/LaneMeasures.h"
#include "render/Retuner.h"

#include "tests/analysis/AnalysisTestSupport.h"
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace analysistest;

TEST(TakeTraitsRealTake, EveryMeasureOfASungTakeInItsRange)
{
    TemporaryHome home;
    ASSERT_TRUE(home.models().createDirectory());
    for (const char* name : { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json" })
        ASSERT_TRUE(
            juce::File(SV_BINARY_DIR "/models").getChildFile(name).copyFileTo(home.models().getChildFile(name)));
    svtest::WavData wav;
    std::string error;
    ASSERT_TRUE(svtest::readWav(SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav", wav, &error)) << error;
    const auto audio = std::make_shared<const std::vector<float>>(wav.samples);

    Analysis analysis;
    analysis.startThread(juce::Thread::Priority::low);
    analysis.analyse(audio, wav.sampleRate, 0.0, "vocadito_10.wav");
    ASSERT_TRUE(pumpUntil([&] { return analysis.jobsEnded > 0; }, 120000));
    std::shared_ptr<AnalysisResult> result;
    {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        ASSERT_NE(analysis.current, nullptr);
        ASSERT_NE(analysis.layers, nullptr);
        result = std::make_shared<AnalysisResult>(*analysis.current);
        result->spectrum = analysis.layers->spectrum;
        result->harmonics = analysis.layers->harmonics;
    }
    ASSERT_GT(result->notes.size(), 10u);

    Retuner retuner;
    retuner.setTake(result, std::make_shared<std::vector<float>>(wav.samples), {}, wav.sampleRate);
    ASSERT_TRUE(pumpUntil(
        [&] {
        const auto t = retuner.traits_.load();
        return t != nullptr && t->result == result.get();
        },
        120000));

    const juce::TemporaryFile folder;
    ASSERT_TRUE(folder.getFile().createDirectory());
    LaneMeasures lanes(folder.getFile().getChildFile("voice-profile.json"));
    lanes.setResult(result);
    lanes.setTraits(retuner.traits_.load());
    const TakeTraits& t = lanes.take;

    ASSERT_TRUE(t.measured);
    for (const double mean : { t.airMean, t.toneMean, t.ringMean })
    {
        EXPECT_GT(mean, 0.0);
        EXPECT_LT(mean, 1.0);
    }
    for (const double mean : t.means)
        EXPECT_TRUE(std::isfinite(mean));
    for (const float v : t.ladder)
    {
        EXPECT_GE(v, -40.0f);
        EXPECT_LE(v, 0.0f);
    }
    size_t laddered = 0;
    for (const TakeTraits::Ladder& l : t.noteLadders)
        laddered += std::isnan(l[0]) ? 0 : 1;
    EXPECT_GT(laddered, t.noteLadders.size() / 2) << "most notes of a sung take are long and loud enough";
    for (size_t k = 0; k < t.vibratoDepth.size(); ++k)
        if (!std::isnan(t.vibratoRate[k]))
        {
            ASSERT_GE(t.vibratoRate[k], 100.0f / 28.0f - 1e-4f);
            ASSERT_LE(t.vibratoRate[k], 100.0f / 12.0f + 1e-4f);
            ASSERT_GT(t.vibratoDepth[k], 0.0f);
        }

    const VoiceProfile& p = lanes.profile;
    EXPECT_EQ(p.takes, 1);
    EXPECT_EQ(p.air, t.airMean);
    EXPECT_EQ(p.tone, t.toneMean);
    EXPECT_EQ(p.ring, t.ringMean);
    EXPECT_EQ(p.toneTakes, 1);
    EXPECT_EQ(p.effort, t.means[1]);
    EXPECT_EQ(p.ladderTakes, 1);
}
