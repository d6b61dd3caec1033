/*
 * Checks how a log-mel is cut into overlapping windows of 2048 frames, handed to a model window by
 * window, and how the kept parts of the answers are joined. The recording model stores its inputs
 * and answers with numbers that encode the call and the window frame, so the joined heads reveal
 * where each output frame came from. Further tests cover zero frames, the rounding of input values
 * and the errors for wrong shapes.
 */
#include "voicelib/ctx/CtxPasses.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// A context model that keeps every chunk it is given and answers with heads
// that name the call and the window frame: pitch[j][0] = 1000 * call + j,
// notes[j][1] = call, intended[j][88] = j.
struct RecordingModel
{
    // One entry per call, in call order. The tests pass the model through std::ref so that the
    // calls fill this object and not a copy of it.
    std::vector<std::vector<float>> chunks;

    std::vector<std::vector<float>> operator()(const std::vector<float>& chunk)
    {
        chunks.push_back(chunk);
        // The chunk is already stored, so the size less one is this call's index, counted from
        // zero.
        const float call = static_cast<float>(chunks.size() - 1);
        // The 0.5 that fills the rest of the pitch head lets a test check the last of a frame's
        // 360 columns as well as the first.
        std::vector<float> pitch(2048 * 360, 0.5f), notes(2048 * 3, 0.0f), intended(2048 * 89, 0.0f);
        for (size_t j = 0; j < 2048; ++j)
        {
            pitch[j * 360] = 1000.0f * call + static_cast<float>(j);
            notes[j * 3 + 1] = call;
            intended[j * 89 + 88] = static_cast<float>(j);
        }
        return { pitch, notes, intended };
    }
};

// A log-mel whose value names its frame and band, on the model's grid already.
std::vector<float> namedMel(size_t frames)
{
    std::vector<float> mel(128 * frames);
    // Before rounding, the values run from -11.0 to 0.9 in steps of 0.1 and repeat after 120
    // steps. One frame further moves 7 steps and one band further 1 step, so a swapped or shifted
    // index shows up: frame 1 of band 0 is -10.3, frame 0 of band 1 is -10.9.
    for (size_t b = 0; b < 128; ++b)
        for (size_t t = 0; t < frames; ++t)
            mel[b * frames + t] = voice::ctxGridValue(-11.0f + static_cast<float>((t * 7 + b) % 120) / 10.0f);
    return mel;
}

} // namespace

// Each chunk keeps up to 1536 frames. Windows after the first start 256 frames before the part
// they keep: chunk 1 keeps from 1536 and starts at 1280, chunk 2 keeps from 3072 and starts at
// 2816. So 1536 frames need one call and 1537 need two.
TEST(CtxInChunks, ChunkGridAndPadding)
{
    struct Case
    {
        size_t frames;
        std::vector<size_t> windowStarts;
    } cases[] = {
        { 1, { 0 } }, { 1536, { 0 } }, { 1537, { 0, 1280 } }, { 4000, { 0, 1280, 2816 } }, { 4608, { 0, 1280, 2816 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frames);
        RecordingModel model;
        std::vector<double> reports;
        const auto mel = namedMel(c.frames);
        const auto heads = voice::ctxInChunks(std::ref(model), mel, c.frames, [&](double p) { reports.push_back(p); });

        ASSERT_EQ(model.chunks.size(), c.windowStarts.size());
        for (size_t q = 0; q < model.chunks.size(); ++q)
        {
            const auto& chunk = model.chunks[q];
            ASSERT_EQ(chunk.size(), 2048u * 128u);
            const size_t w = c.windowStarts[q];
            // Frame-major input: window frame j, band b at j * 128 + b.
            for (size_t j = 0; j < 2048; ++j)
                for (size_t b = 0; b < 128; b += 31)
                {
                    // Window frames past the end of the mel hold -11.6, the lowest input value.
                    // With 1537 frames, chunk 1 starts at 1280, so it has 257 real frames and
                    // padding from j = 257 on.
                    const float want = w + j < c.frames ? mel[b * c.frames + w + j] : -11.6f;
                    ASSERT_EQ(chunk[j * 128 + b], want) << "chunk " << q << " frame " << j << " band " << b;
                }
            EXPECT_DOUBLE_EQ(reports[q], double(q + 1) / double(model.chunks.size()));
        }

        // Each frame's heads come from the chunk that keeps it, at its place in that window.
        ASSERT_EQ(heads.frames, c.frames);
        ASSERT_EQ(heads.pitch.size(), c.frames * 360);
        ASSERT_EQ(heads.notes.size(), c.frames * 3);
        ASSERT_EQ(heads.intended.size(), c.frames * 89);
        for (size_t t = 0; t < c.frames; ++t)
        {
            // Frame 1536 belongs to chunk 1, whose window starts at 1280, so j is 256 and the
            // expected pitch value is 1256.
            const size_t q = t / 1536;
            const size_t j = t - c.windowStarts[q];
            ASSERT_EQ(heads.pitch[t * 360], 1000.0f * q + j) << t;
            ASSERT_EQ(heads.pitch[t * 360 + 359], 0.5f) << t;
            ASSERT_EQ(heads.notes[t * 3 + 1], float(q)) << t;
            ASSERT_EQ(heads.intended[t * 89 + 88], float(j)) << t;
        }
    }
}

TEST(CtxInChunks, ZeroFramesCallNoModel)
{
    RecordingModel model;
    int reports = 0;
    const auto heads = voice::ctxInChunks(std::ref(model), {}, 0, [&](double) { ++reports; });
    EXPECT_EQ(heads.frames, 0u);
    EXPECT_TRUE(heads.pitch.empty() && heads.notes.empty() && heads.intended.empty());
    EXPECT_TRUE(model.chunks.empty());
    EXPECT_EQ(reports, 0);
}

// Inputs are clamped to -11.6..3.4 and rounded to the nearest of 256 levels. Level 100 is 100 /
// 255 * 15 - 11.6, about -5.718. The comparison is exact, so the expected values are computed in
// double and narrowed to float once.
TEST(CtxInChunks, InputGrid)
{
    struct Case
    {
        float in, out;
    } cases[] = {
        { -11.6f, -11.6f },
        { -20.0f, -11.6f },
        { -INFINITY, -11.6f },
        { 3.4f, 3.4f },
        { 9.0f, 3.4f },
        { INFINITY, 3.4f },
        // One step is 15 / 255: -11.6 + 0.4 x step rounds down, 0.6 x step up.
        { float(-11.6 + 0.4 * 15.0 / 255.0), -11.6f },
        { float(-11.6 + 0.6 * 15.0 / 255.0), float(1.0 / 255.0 * 15.0 - 11.6) },
        { float(-11.6 + 100 * 15.0 / 255.0), float(100.0 / 255.0 * 15.0 - 11.6) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(voice::ctxGridValue(c.in), c.out) << c.in;
}

TEST(CtxInChunks, RefusesMisshapenInputsAndOutputs)
{
    RecordingModel recording;
    // 1279 values cannot hold 128 bands of 10 frames. The refusal must come before the model is
    // called, which the empty record confirms.
    EXPECT_EQ(svtest::runtimeErrorText(
                  [&] { voice::ctxInChunks(std::ref(recording), std::vector<float>(128 * 10 - 1), 10, {}); }),
              "ctxInChunks: the log-mel is not 128 bands of the frames");
    EXPECT_TRUE(recording.chunks.empty());

    const std::string heads = "ctxInChunks: the model's outputs are not the three heads of a chunk";
    const std::vector<float> mel(128 * 10, -5.0f);
    const voice::CtxModel twoHeads = [](const std::vector<float>&) {
        return std::vector<std::vector<float>> { std::vector<float>(2048 * 360), std::vector<float>(2048 * 3) };
    };
    // The number of heads is right here, but the pitch head is one frame short.
    const voice::CtxModel shortPitch = [](const std::vector<float>&) {
        return std::vector<std::vector<float>> { std::vector<float>(2047 * 360), std::vector<float>(2048 * 3),
                                                 std::vector<float>(2048 * 89) };
    };
    // The first three heads have the right sizes; only the extra empty one makes the answer wrong.
    const voice::CtxModel fourHeads = [](const std::vector<float>&) {
        return std::vector<std::vector<float>> {
            std::vector<float>(2048 * 360), std::vector<float>(2048 * 3), std::vector<float>(2048 * 89), {}
        };
    };
    EXPECT_EQ(svtest::runtimeErrorText([&] { voice::ctxInChunks(twoHeads, mel, 10, {}); }), heads);
    EXPECT_EQ(svtest::runtimeErrorText([&] { voice::ctxInChunks(shortPitch, mel, 10, {}); }), heads);
    EXPECT_EQ(svtest::runtimeErrorText([&] { voice::ctxInChunks(fourHeads, mel, 10, {}); }), heads);
    // Calling an empty std::function throws this type, and it must reach the caller instead of the
    // shape error.
    EXPECT_THROW(voice::ctxInChunks(voice::CtxModel {}, mel, 10, {}), std::bad_function_call);
}
