// The words stage with the real recognisers: whisper.cpp on a random-weight
// model (its words mean nothing, but every call of a run is made) and the
// generated phone recogniser, on a short synthetic take. Slow (whisper.cpp
// decodes up to its token limit on random weights), hence a take test.
#include "analysis/Analysis.h"

#include "tests/analysis/AnalysisTestSupport.h"
#include "tests/support/SyntheticTake.h"
#include "tests/support/TinyWhisperModel.h"

#include <gtest/gtest.h>

using namespace analysistest;

#if SV_HAVE_WHISPER
TEST(WordsStageTake, TheRealRecognisersOnTheGeneratedModels)
{
    // The word recogniser on a random-weight whisper.cpp model (its words
    // mean nothing; the whole path runs) and the generated phone recogniser.
    TemporaryHome home;
    ASSERT_TRUE(home.models().createDirectory());
    for (const char* name :
         { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json", "phones.onnx", "phones.json", "cmudict.dict" })
        ASSERT_TRUE(
            juce::File(SV_BINARY_DIR "/models").getChildFile(name).copyFileTo(home.models().getChildFile(name)));
    ASSERT_TRUE(
        svtest::writeTinyWhisperModel(home.models().getChildFile("whisper.bin").getFullPathName().toStdString()));

    svtest::SynthConfig config;
    std::vector<svtest::SynthNote> sung;
    for (int i = 0; i < 2; ++i)
    {
        svtest::SynthNote n;
        n.start = 0.2 + 0.5 * i;
        n.length = 0.4;
        n.midi = 60 + 2 * i;
        n.consonantBefore = i == 1;
        sung.push_back(n);
    }
    const auto take = svtest::makeSyntheticTake(config, sung);

    Analysis analysis;
    analysis.startThread(juce::Thread::Priority::low);
    analysis.analyse(std::make_shared<const std::vector<float>>(take.samples), take.sampleRate, 0.0, "Real");
    ASSERT_TRUE(pumpUntil([&] { return analysis.jobsEnded > 0; }, 600000));
    const auto result = analysis.result();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->notes.size(), 2u);
    const std::lock_guard<std::mutex> lock(analysis.jobMutex);
    EXPECT_TRUE(analysis.status.startsWith("2 notes from Real, syllables")) << analysis.status;
    EXPECT_EQ(analysis.settledStatus, analysis.status);
    ASSERT_NE(analysis.currentSyllables, nullptr);
    EXPECT_TRUE(analysis.currentSyllables->final);
    EXPECT_EQ(analysis.currentSyllables->perNote.size(), 2u);
    EXPECT_EQ(analysis.phones.resultId, result->id);
    ASSERT_NE(analysis.phones.line, nullptr);
    EXPECT_FALSE(analysis.phones.line->times.empty());
    EXPECT_EQ(analysis.words.resultId, result->id);
}
#endif
