#include "voicelib/segment/SegmenterFeatures.h"

#include "voicelib/notes/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{

using voice::Line;

struct FrameSpec
{
    double midi; // <= 0: f0 0
    double confidence;
    double rms;
};

Line lineOf(const std::vector<FrameSpec>& frames)
{
    Line line;
    for (size_t k = 0; k < frames.size(); ++k)
    {
        voice::LineFrame f;
        f.time = static_cast<double>(k) * 0.01;
        f.f0 = frames[k].midi > 0 ? voice::midiToHz(frames[k].midi) : 0.0;
        f.confidence = frames[k].confidence;
        f.rms = frames[k].rms;
        line.frames.push_back(f);
    }
    return line;
}

std::vector<float> flatMel(size_t frames, float value = 0.0f)
{
    return std::vector<float>(frames * 128, value);
}

std::string messageOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "";
}

TEST(SegmenterFeatures, SharedChannelsPerFrame)
{
    // Frames: voiced 60, voiced 63 (step +3, clamped to 2), unvoiced by
    // confidence, voiced 61 (no step: frame before is not voiced).
    const Line line = lineOf({ { 60, 0.9, 0.1 }, { 63, 0.3, 0.01 }, { 70, 0.29, 0.001 }, { 61, 1.0, 0.0 } });
    const std::vector<float> onsets { 0.0f, 1.0f, -2.0f, 0.5f };
    std::vector<float> mel = flatMel(4, -20.0f); // below the grid: -11.6
    mel[5 * 4 + 2] = 0.0f;                       // band 5, frame 2: on the grid
    std::vector<float> rows(4 * 136, 0.0f);
    voice::frameFeatures(line, onsets, mel, rows, 136, "test");

    auto at = [&](size_t k, size_t c) { return rows[k * 136 + c]; };
    EXPECT_FLOAT_EQ(at(0, 0), -11.6f);
    EXPECT_NEAR(at(2, 5), std::floor(11.6 / 15 * 255 + 0.5) / 255 * 15 - 11.6, 1e-6);
    // M = mean of the middle two of {60, 61, 63} sorted... three values: 61.
    const float expected130[] = { -1.0f / 12, 2.0f / 12, 0.0f, 0.0f };
    const float expected129[] = { 1, 1, 0, 1 };
    const float expected131[] = { 0, 2, 0, 0 };
    const float expected132[] = { 1.0f, 0.5f, 0.0f, -0.5f }; // -20 dB steps / 40, floored at 1e-5 (-100 dB)
    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(at(k, 128), static_cast<float>(line.frames[k].confidence));
        EXPECT_EQ(at(k, 129), expected129[k]);
        EXPECT_NEAR(at(k, 130), expected130[k], 1e-5);
        EXPECT_NEAR(at(k, 131), expected131[k], 1e-5);
        EXPECT_NEAR(at(k, 132), k == 3 ? 1.0f - 80.0f / 40.0f : expected132[k], 1e-5);
        EXPECT_FLOAT_EQ(at(k, 133), std::log1p(std::max(onsets[k], 0.0f)));
        EXPECT_EQ(at(k, 134), 0.0f);
    }
}

TEST(SegmenterFeatures, NoVoicedFrame)
{
    const Line line = lineOf({ { 60, 0.1, 0.1 }, { 0, 0.9, 0.1 }, { 62, 0.2, 0.1 } });
    const auto rows = voice::segmenterInput(line, std::vector<float>(3, 0.0f), flatMel(3));
    for (size_t k = 0; k < 3; ++k)
    {
        EXPECT_EQ(rows[k * 136 + 129], 0.0f);
        EXPECT_EQ(rows[k * 136 + 130], 0.0f);
        EXPECT_EQ(rows[k * 136 + 135], 0.0f);
    }
    const auto summary = voice::takeSummary(line, flatMel(3));
    EXPECT_EQ(summary.medianConfidence, 0.0);
    EXPECT_TRUE(summary.solo);
    EXPECT_EQ(summary.unvoicedShare, 1.0);
}

TEST(SegmenterFeatures, SizeErrorsNameTheCaller)
{
    const Line line = lineOf({ { 60, 1, 0.1 }, { 60, 1, 0.1 } });
    EXPECT_EQ(messageOf([&] {
                  voice::segmenterInput(line, { 0, 0 }, flatMel(3));
              }),
              "segmenterInput: the log-mel and the line differ in frames");
    EXPECT_EQ(messageOf([&] { voice::segmenterInput(line, { 0 }, flatMel(2)); }),
              "segmenterInput: the onsets and the line differ in frames");
}

TEST(SegmenterFeatures, RuleNoteMarks)
{
    // A 0.3 s note from frame 0, silence, a 0.3 s note from frame 40.
    std::vector<FrameSpec> frames;
    for (size_t k = 0; k < 80; ++k)
        frames.push_back(k < 30   ? FrameSpec { 60, 1, 0.1 }
                         : k < 40 ? FrameSpec { 0, 0, 0.0001 }
                                  : FrameSpec { 64, 1, 0.1 });
    const auto rows = voice::segmenterInput(lineOf(frames), std::vector<float>(80, 0.0f), flatMel(80));
    auto mark = [&](size_t k) { return rows[k * 136 + 134]; };
    auto inside = [&](size_t k) { return rows[k * 136 + 135]; };
    EXPECT_EQ(mark(0), 1.0f);
    EXPECT_FLOAT_EQ(mark(1), 0.6f);
    EXPECT_FLOAT_EQ(mark(2), 0.2f);
    EXPECT_EQ(mark(3), 0.0f);
    EXPECT_EQ(inside(0), 1.0f);
    EXPECT_EQ(inside(29), 1.0f);
    EXPECT_EQ(inside(30), 0.0f);
    // The second note starts at 0.395 s: frame 40 (39.5 rounded half up).
    EXPECT_FLOAT_EQ(mark(38), 0.2f);
    EXPECT_FLOAT_EQ(mark(39), 0.6f);
    EXPECT_EQ(mark(40), 1.0f);
    EXPECT_FLOAT_EQ(mark(42), 0.2f);
    EXPECT_EQ(inside(39), 0.0f);
    EXPECT_EQ(inside(40), 1.0f);
    EXPECT_EQ(inside(79), 1.0f);
}

TEST(SegmenterFeatures, ContextHeadChannels)
{
    voice::CtxHeads heads;
    heads.frames = 2;
    heads.pitch.assign(2 * 360, 0.0f);
    heads.notes = { 0.1f, 0.2f, 0.7f, 0.0f, 0.0f, 0.0f };
    heads.intended.assign(2 * 89, 0.0f);
    // Frame 0: pitch peak at bin 175 with equal neighbours (centre of mass on
    // the bin), intended class 40 (MIDI 60).
    heads.pitch[174] = heads.pitch[176] = 0.25f;
    heads.pitch[175] = 0.5f;
    heads.intended[40] = 0.6f;
    heads.intended[0] = 0.3f;
    // Frame 1: confident pitch but no intended note above 0.3.
    heads.pitch[360 + 100] = 0.9f;
    heads.intended[89 + 10] = 0.2f;

    const auto f = voice::ctxSegmenterFeatures(heads);
    ASSERT_EQ(f.size(), 14u);
    const double p = (20.0 * 175 + 1997.379408437619 - 6551.317942364757) / 100.0 + 69.0;
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 0.0999755859375f); // 0.1 at 11 significant bits
    EXPECT_EQ(f[3], 0.7001953125f);
    EXPECT_NEAR(f[4], std::clamp(60.0 - p, -6.0, 6.0) / 12.0, 1e-3);
    EXPECT_NEAR(f[5], 0.6f, 1e-3);
    EXPECT_NEAR(f[6], 0.3f, 1e-3);
    EXPECT_NEAR(f[7], 0.9f, 1e-3);
    EXPECT_EQ(f[11], 0.0f);
    EXPECT_NEAR(f[12], 0.2f, 1e-3);
}

TEST(SegmenterFeatures, TakeSummary)
{
    // Ten loud frames (5 confidently voiced), one frame 40 dB quieter.
    std::vector<FrameSpec> frames;
    for (size_t k = 0; k < 10; ++k)
        frames.push_back(k < 5 ? FrameSpec { 60, k == 1 || k == 2 ? 0.97 : 0.9, 0.1 } : FrameSpec { 0, 0, 0.1 });
    frames.push_back({ 60, 0.95, 0.001 });
    const auto s = voice::takeSummary(lineOf(frames), flatMel(11)); // every band exp(0) = 1
    EXPECT_DOUBLE_EQ(s.unvoicedShare, 0.5);
    EXPECT_NEAR(s.lowBandDb, 10.0 * std::log10(2.0 / 128.0), 1e-9); // bands 0 and 1 lie below 65 Hz
    EXPECT_DOUBLE_EQ(s.medianConfidence, 0.95);                     // upper median of .9 .9 .9 .95 .97 .97
    EXPECT_FALSE(s.solo);                                           // unvoiced share not below 0.5

    const auto defaults = voice::takeSummary(Line {}, {});
    EXPECT_EQ(defaults.unvoicedShare, 0.0);
    EXPECT_TRUE(defaults.solo);
}

// A take sounds like a solo voice only when the pitch line is sure of itself
// over most of it: a median confidence of 0.86 or more. Below that the header
// warns of a mix and the voice profile does not learn from the take.
TEST(SegmenterFeatures, SoloNeedsAConfidentLine)
{
    const struct
    {
        double confidence;
        bool solo;
    } cases[] = {
        { 0.86, true },
        { 0.859, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.confidence);
        const auto s = voice::takeSummary(lineOf(std::vector<FrameSpec>(5, { 60, c.confidence, 0.1 })), flatMel(5));
        EXPECT_DOUBLE_EQ(s.medianConfidence, c.confidence);
        EXPECT_EQ(s.unvoicedShare, 0.0);
        EXPECT_EQ(s.solo, c.solo);
    }
}

} // namespace
