/*
 * Checks how long inputs are cut into overlapping windows for a frame model, how two models are
 * mixed by weight, and how the mixing weights are read from a JSON file. Fake models stand in for
 * real ones: one logs its windows and echoes frame indices, others return constants, wrong sizes
 * or errors. The frame indices travel from the input rows through the model into the joined
 * output, so a frame that lands in the wrong place shows a wrong number.
 */
#include "voicelib/segment/SegmentInChunks.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace
{

// A segmenter that records the windows it is given and answers with the
// frame index the first channel carries, so kept frames can be traced back.
struct Recorder
{
    std::vector<std::pair<float, size_t>> calls; // first frame's index, frames
    // Values added to the end of each answer, or cut from it when negative, to fake a model with
    // the wrong output size.
    int extra = 0;

    voice::FrameModel model(size_t channels)
    {
        // The returned model holds a pointer to this recorder, so the recorder must outlive it and
        // stay where it is.
        return [this, channels](const std::vector<float>& rows, size_t frames) {
            calls.emplace_back(frames > 0 ? rows[0] : -1.0f, frames);
            // The sum is done in signed arithmetic so that a negative extra works: 10 frames with
            // -1 give 29 values.
            std::vector<float> out(static_cast<size_t>(static_cast<long>(frames * 3) + extra));
            // The second condition keeps the writes inside a shortened answer.
            for (size_t k = 0; k < frames && 3 * k + 2 < out.size(); ++k)
                out[3 * k] = out[3 * k + 1] = out[3 * k + 2] = rows[k * channels];
            return out;
        };
    }
};

std::vector<float> indexRows(size_t frames, size_t channels)
{
    std::vector<float> rows(frames * channels, 0.0f);
    // Only the first channel carries the index; floats hold whole numbers of this size exactly, so
    // the tests can compare with ==.
    for (size_t k = 0; k < frames; ++k)
        rows[k * channels] = static_cast<float>(k);
    return rows;
}

TEST(SegmentInChunks, Windows)
{
    struct Case
    {
        size_t frames;
        std::vector<std::pair<float, size_t>> calls;
    };
    // With a core of 6000 and 1000 frames of context on either side, up to 8000 frames go through
    // in one call. Beyond that, window n covers 6000n - 1000 to 6000n + 7000, clipped to the
    // input: for 20000 frames the third runs from 11000 to 19000 and the fourth from 17000 to
    // 20000.
    const Case cases[] = {
        { 8000, { { 0.0f, 8000 } } },
        { 8001, { { 0.0f, 7000 }, { 5000.0f, 3001 } } },
        { 20000, { { 0.0f, 7000 }, { 5000.0f, 8000 }, { 11000.0f, 8000 }, { 17000.0f, 3000 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frames);
        Recorder recorder;
        const auto out = voice::segmentInChunks(recorder.model(2), indexRows(c.frames, 2), c.frames, 6000, 1000, 2);
        EXPECT_EQ(recorder.calls, c.calls);
        ASSERT_EQ(out.size(), c.frames * 3);
        for (size_t k = 0; k < c.frames; ++k)
            ASSERT_EQ(out[3 * k + 1], static_cast<float>(k)) << k;
    }
}

TEST(SegmentInChunks, OutputSize)
{
    Recorder longer;
    longer.extra = 5;
    EXPECT_EQ(voice::segmentInChunks(longer.model(1), indexRows(10, 1), 10, 6000, 1000, 1).size(), 30u);

    // 10 frames take the single-call path and 9000 the windowed one; both must report the same
    // message.
    for (size_t frames : { size_t(10), size_t(9000) })
    {
        Recorder shorter;
        shorter.extra = -1;
        try
        {
            voice::segmentInChunks(shorter.model(1), indexRows(frames, 1), frames, 6000, 1000, 1);
            ADD_FAILURE() << "no error for " << frames;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "segmentInChunks: the segmenter's output is not the size expected");
        }
    }
}

TEST(WeightedSegmenters, MixesByWeightAndPassesErrors)
{
    auto constant = [](float v) {
        return voice::FrameModel(
            [v](const std::vector<float>&, size_t frames) { return std::vector<float>(frames * 3, v); });
    };
    // The weights are normalised by their sum: (3 x 1 + 1 x 0) / 4 = 0.75.
    const auto mixed = voice::weightedSegmenters(constant(1.0f), 3.0, constant(0.0f), 1.0);
    EXPECT_EQ(mixed({}, 2), std::vector<float>(6, 0.75f));

    const auto uneven = voice::weightedSegmenters(constant(1.0f), 1.0, constant(0.5f), 1.0);
    EXPECT_EQ(uneven({}, 1), std::vector<float>(3, 0.75f));

    const voice::FrameModel one = [](const std::vector<float>&, size_t) { return std::vector<float>(3); };
    const voice::FrameModel two = [](const std::vector<float>&, size_t) { return std::vector<float>(6); };
    EXPECT_THROW(voice::weightedSegmenters(one, 1, two, 1)({}, 1), std::runtime_error);

    // The return type has to be spelled out, because a body that just throws would be deduced as
    // void. The error must arrive with its own type, not wrapped as a runtime_error.
    const voice::FrameModel failing = [](const std::vector<float>&, size_t) -> std::vector<float> {
        throw std::logic_error("b failed");
    };
    EXPECT_THROW(voice::weightedSegmenters(one, 1, failing, 1)({}, 1), std::logic_error);
}

TEST(ReadSegmenterSplit, Table)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool ok;
        int gpu, cpu;
    };
    const Case cases[] = {
        { "plain", R"({"split": {"gpu": 3, "cpu": 1}})", true, 3, 1 },
        { "truncated", R"({"decode": {}, "split": {"cpu": 1, "gpu": 2.7}})", true, 2, 1 },
        { "nested anywhere", R"({"models": [{"split": {"gpu": 1, "cpu": 4}}]})", true, 1, 4 },
        { "gpu 0", R"({"split": {"gpu": 0, "cpu": 1}})", false, -1, -1 },
        { "cpu missing", R"({"split": {"gpu": 1}})", false, -1, -1 },
        { "not an object", R"({"split": 3})", false, -1, -1 },
        { "beyond an int", R"({"split": {"gpu": 1e12, "cpu": 1}})", false, -1, -1 },
        { "not JSON", R"({"split": {"gpu": 1, "cpu": 1},})", false, -1, -1 },
    };
    const std::string path = ::testing::TempDir() + "split.json";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is read; opening it again empties the file of the previous case.
        std::ofstream(path) << c.text;
        // The -1 values show that a failed read leaves both outputs untouched, even when one of
        // the two numbers was valid.
        int gpu = -1, cpu = -1;
        EXPECT_EQ(voice::readSegmenterSplit(path, gpu, cpu), c.ok);
        EXPECT_EQ(gpu, c.gpu);
        EXPECT_EQ(cpu, c.cpu);
    }
    int gpu = -1, cpu = -1;
    EXPECT_FALSE(voice::readSegmenterSplit(::testing::TempDir() + "no-such-file.json", gpu, cpu));
}

} // namespace
