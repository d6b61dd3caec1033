/*
 * Checks the path from samples to a decoded pitch line, with a fake model in place of the network.
 * The samples give a skeleton line of times and levels; the log-mel is cut into windows of 1024
 * frames for the model, and the posteriors are joined and decoded into that line. Because the fake
 * answers by position in the window, the decoded pitch tells which window a frame came from.
 * Misfit inputs and outputs must end in an error.
 */
#include "voicelib/pitch/PitchTrack.h"

#include "tests/support/ErrorText.h"
#include "voicelib/frontend/LogMel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pitch_track_test
{

namespace
{

// A pitch model that records each window's input and answers with a one-hot
// posterior at bin 100 + (window frame % 10), so the decoded line shows which
// window frame each take frame was copied from.
struct RecordingPitchModel
{
    std::vector<std::vector<float>> inputs;
    // Rows returned, whatever length is asked for, so that a test can make the output too short or
    // too long.
    size_t outputFrames = 1024;

    std::vector<float> operator()(const std::vector<float>& input, size_t frames)
    {
        EXPECT_EQ(frames, 1024u);
        inputs.push_back(input);
        std::vector<float> out(outputFrames * 360, 0.0f);
        // The bins climb one at a time from 100 to 109 and then drop back nine, the largest step
        // in the pattern.
        for (size_t j = 0; j < outputFrames; ++j)
            out[j * 360 + 100 + j % 10] = 1.0f; // steps the path can follow
        return out;
    }
};

double binHz(double bin)
{
    // Bins are 20 cents apart, counted from 10 Hz with a fixed offset: bin 100 lies 3997.38 cents
    // up, about 100.6 Hz.
    return 10.0 * std::pow(2.0, (20.0 * bin + 1997.3794084376191) / 1200.0);
}

} // namespace

TEST(RmsLine, SkeletonOfTimesAndLevels)
{
    const std::vector<float> ones(16000, 1.0f);
    const auto line = voice::rmsLine(ones);
    EXPECT_EQ(line.hop, 0.01);
    // One frame per 160 samples plus the one at time 0: 16000 / 160 + 1 = 101. By the same count
    // an empty take still has one frame.
    ASSERT_EQ(line.frames.size(), 101u);
    EXPECT_EQ(line.frames[37].time, 37 * 160 / 16000.0);
    // Half of the first frame's window lies before the take and counts as silence, so the mean
    // square of ones is 0.5 there.
    EXPECT_NEAR(line.frames[0].rms, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(line.frames[50].rms, 1.0, 1e-12);
    for (const auto& f : line.frames)
    {
        EXPECT_EQ(f.f0, 0.0);
        EXPECT_EQ(f.confidence, 0.0);
    }
    EXPECT_EQ(voice::rmsLine({}).frames.size(), 1u);
}

TEST(TrackRmvpe, WindowsPaddingAndProgress)
{
    struct Window
    {
        // The model's input begins at take frame start; the line takes frames from up to but not
        // including to out of that window's answer.
        size_t start, from, to;
    };
    struct Case
    {
        size_t frames;
        std::vector<Window> windows;
    } cases[] = {
        { 101, { { 0, 0, 101 } } },
        { 1024, { { 0, 0, 1024 } } },
        { 1025, { { 0, 0, 960 }, { 1, 960, 1025 } } },
        { 2000, { { 0, 0, 960 }, { 928, 960, 1920 }, { 976, 1920, 2000 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frames);
        // Loud enough everywhere; (frames - 1) * 160 samples give `frames` frames.
        std::vector<float> samples((c.frames - 1) * 160);
        // A square wave keeps the level at 0.3 in all frames, so none is lost to the voicing test.
        // Its own pitch doesn't matter, since the fake model ignores it.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i % 40 < 20) ? 0.3f : -0.3f;
        std::vector<float> mel(c.frames * 128);
        for (size_t b = 0; b < 128; ++b)
            for (size_t t = 0; t < c.frames; ++t)
                mel[b * c.frames + t] = static_cast<float>(t) + static_cast<float>(b) / 1000.0f;

        RecordingPitchModel model;
        std::vector<double> reports;
        // std::ref makes the call record into this model; a copy would take the recorded inputs
        // with it.
        const auto line = voice::trackRmvpe(
            samples, std::ref(model), {}, [&](double p) { reports.push_back(p); }, &mel);

        ASSERT_EQ(model.inputs.size(), c.windows.size());
        const float logFloor = static_cast<float>(std::log(1e-5));
        for (size_t w = 0; w < c.windows.size(); ++w)
        {
            const auto& in = model.inputs[w];
            ASSERT_EQ(in.size(), 128u * 1024u);
            for (size_t b = 0; b < 128; b += 17)
                for (size_t j = 0; j < 1024; ++j)
                {
                    const size_t t = c.windows[w].start + j;
                    // Past the end of the take the window is filled with the log-mel's floor, not
                    // with zeros: 101 frames leave 923 columns of log(1e-5).
                    const float want = t < c.frames ? mel[b * c.frames + t] : logFloor;
                    ASSERT_EQ(in[b * 1024 + j], want) << "window " << w << " band " << b << " frame " << j;
                }
            for (size_t t = c.windows[w].from; t < c.windows[w].to; ++t)
                ASSERT_NEAR(line.frames[t].f0, binHz(100 + (t - c.windows[w].start) % 10), 1e-9) << t;
        }

        const size_t windows = c.windows.size();
        ASSERT_EQ(reports.size(), windows + 2);
        EXPECT_EQ(reports.front(), 0.15);
        for (size_t w = 0; w < windows; ++w)
            EXPECT_DOUBLE_EQ(reports[w + 1], 0.15 + 0.8 * double(w + 1) / double(windows));
        EXPECT_EQ(reports.back(), 1.0);
    }
}

TEST(TrackRmvpe, ComputesTheLogMelWhenNotGiven)
{
    std::vector<float> samples(16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220.0 * i / 16000.0));
    RecordingPitchModel model;
    voice::trackRmvpe(samples, std::ref(model), {}, {}, nullptr);
    const auto mel = voice::logMel(samples.data(), samples.size(), {}, {});
    ASSERT_EQ(model.inputs.size(), 1u);
    for (size_t b = 0; b < 128; ++b)
        for (size_t t = 0; t < 101; ++t)
            ASSERT_EQ(model.inputs[0][b * 1024 + t], mel[b * 101 + t]);
}

TEST(TrackRmvpe, RefusesMisfitLogMelAndShortOutput)
{
    const std::vector<float> samples(16000, 0.1f);
    RecordingPitchModel model;
    // One frame less than the 101 that 16000 samples give.
    const std::vector<float> shortMel(100 * 128);
    EXPECT_EQ(svtest::runtimeErrorText([&] { voice::trackRmvpe(samples, std::ref(model), {}, {}, &shortMel); }),
              "trackRmvpe: the log-mel does not fit the samples");
    // The size is checked before the model is run.
    EXPECT_TRUE(model.inputs.empty());

    model.outputFrames = 1023;
    EXPECT_EQ(svtest::runtimeErrorText([&] { voice::trackRmvpe(samples, std::ref(model), {}, {}, nullptr); }),
              "trackRmvpe: the model's output is not the size expected");

    // A longer output is accepted; only its first 1024 rows are read.
    model.outputFrames = 1100;
    EXPECT_NO_THROW(voice::trackRmvpe(samples, std::ref(model), {}, {}, nullptr));
}

} // namespace pitch_track_test
