// The lanes of a real sung take (the generated models transcribe it, the
// Retuner measures its traits), drawn on a roll's time axis and probed in the
// middle of its longest note.
#include "analysis/Analysis.h"
#include "render/Retuner.h"
#include "views/LaneStrip.h"

#include "tests/analysis/AnalysisTestSupport.h"
#include "tests/support/WavFile.h"
#include "tests/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace analysistest;

TEST(LaneStripTake, TheLanesOfASungTakeLieWhereTheRollsAxisPutsTheNotes)
{
    TemporaryHome home;
    ASSERT_TRUE(home.models().createDirectory());
    for (const char* name : { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json" })
        ASSERT_TRUE(
            juce::File(SV_BINARY_DIR "/models").getChildFile(name).copyFileTo(home.models().getChildFile(name)));
    svtest::WavData wav;
    std::string error;
    ASSERT_TRUE(svtest::readWav(SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav", wav, &error)) << error;
    Analysis analysis;
    analysis.startThread(juce::Thread::Priority::low);
    analysis.analyse(std::make_shared<const std::vector<float>>(wav.samples), wav.sampleRate, 0.0, "vocadito_10.wav");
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
    result->offset = 2.0; // the take starts 2 s into the timeline
    Retuner retuner;
    retuner.setTake(result, std::make_shared<std::vector<float>>(wav.samples), {}, wav.sampleRate);
    ASSERT_TRUE(pumpUntil(
        [&] {
        const auto t = retuner.traits_.load();
        return t != nullptr && t->result == result.get();
        },
        120000));

    const juce::TemporaryFile profile;
    LaneMeasures measures(profile.getFile());
    measures.setResult(result);
    measures.setTraits(retuner.traits_.load());
    ASSERT_TRUE(measures.take.measured);
    LaneStrip lanes(measures);

    // Lanes of 22 px under the labels' band (b px): the Vibrato lane's
    // middle at y b + 11.5, 7.5 px per 100 cents; the Air lane from y b + 42
    // (0) up to b + 26 (1).
    const int b = LaneStrip::labelBand;
    lanes.setSize(1000, 45 + b);
    RollViewState roll;
    roll.axis.startSec = 1.5;
    roll.axis.pxPerSec = 944.0 / (result->length + 1.0);
    lanes.followRoll(roll);
    const TimeAxis& axis = roll.axis;
    size_t longest = 0;
    for (size_t j = 0; j < result->notes.size(); ++j)
        if (result->notes[j].length > result->notes[longest].length)
            longest = j;
    const auto& note = result->notes[longest];
    const auto& deviation = measures.take.noteDeviations[longest];
    ASSERT_GT(deviation.size(), 20u);
    const size_t k = deviation.size() / 2;
    const double takeTime = (std::ceil(note.start / 0.01 - 1e-9) + static_cast<double>(k)) * 0.01;
    const int x = juce::roundToInt(axis.xOf(result->offset + takeTime));
    const double cents = std::clamp(deviation[k], -100.0, 100.0);
    const float wantY = static_cast<float>(b) + 11.5f - static_cast<float>(cents / 100.0) * 7.5f;

    const auto image = viewtest::snapshot(lanes);
    int brightest = b + 1;
    for (int y = b + 1; y < b + 22; ++y)
        if (image.getPixelAt(x, y).getBrightness() > image.getPixelAt(x, brightest).getBrightness())
            brightest = y;
    EXPECT_NEAR(brightest, wantY, 1.5) << "the note's pitch about its centre at its middle";

    // The Air lane at the same column: filled below the frame's value.
    const size_t frame = static_cast<size_t>(std::lround(takeTime / 0.01));
    ASSERT_LT(frame, measures.take.air.size());
    const float air = measures.take.air[frame];
    ASSERT_FALSE(std::isnan(air)) << "the middle of a sung note has a value";
    if (air > 0.15f)
    {
        EXPECT_NE(viewtest::argb(image, x, b + 41), 0xff111111u);
    }
}
