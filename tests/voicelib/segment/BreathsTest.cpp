/*
 * Checks the path from a breath model to marked frames: building its input rows, running it over a
 * long take in overlapping windows, turning the scores into one 0 or 1 per frame, and reading the
 * settings from JSON. The decode cases mostly share a synthetic take in which a short stretch
 * differs from the loud singing around it, which gives the level limits a sung reference. The
 * models are lambdas, so no trained model is loaded.
 */
#include "voicelib/segment/Breaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace
{

using voice::BreathModel;

// A take of 100 frames: loud sung frames (rms 0.1, voiced) around a stretch
// [from, from + scores.size()) of the given frames; the 95th-percentile level
// is the sung -20 dB.
struct Stretch
{
    // Its size sets the length of the stretch. The two vectors below need as many entries, because
    // lineFor reads all three with one index.
    std::vector<float> scores;
    std::vector<double> relDb; // level relative to the sung frames, per stretch frame
    std::vector<bool> voiced;  // per stretch frame
};

constexpr size_t kFrom = 40;

voice::Line lineFor(const Stretch& s)
{
    voice::Line line;
    for (size_t k = 0; k < 100; ++k)
    {
        voice::LineFrame f;
        f.time = static_cast<double>(k) * 0.01;
        f.rms = 0.1;
        f.f0 = 220.0;
        f.confidence = 0.9;
        if (k >= kFrom && k < kFrom + s.scores.size())
        {
            const size_t i = k - kFrom;
            // Turns decibels into an amplitude ratio: -30 dB gives 0.1 * 10^-1.5, about 0.0032,
            // and 0 dB gives the sung 0.1.
            f.rms = 0.1 * std::pow(10.0, s.relDb[i] / 20.0);
            if (!s.voiced[i])
                f.f0 = f.confidence = 0.0;
        }
        line.frames.push_back(f);
    }
    return line;
}

// Pads the scores with 0 around the stretch, decodes the whole take and returns the marks of the
// stretch alone. A mark elsewhere fails the test here.
std::vector<uint8_t> decodeStretch(const Stretch& s, const BreathModel& breath)
{
    std::vector<float> scores(100, 0.0f);
    std::copy(s.scores.begin(), s.scores.end(), scores.begin() + kFrom);
    const auto marks = voice::decodeBreaths(scores, lineFor(s), breath);
    EXPECT_EQ(marks.size(), 100u);
    for (size_t k = 0; k < 100; ++k)
        if ((k < kFrom || k >= kFrom + s.scores.size()) && marks[k] != 0)
            ADD_FAILURE() << "marked outside the stretch at " << k;
    return std::vector<uint8_t>(marks.begin() + kFrom, marks.begin() + kFrom + static_cast<long>(s.scores.size()));
}

Stretch quiet(std::vector<float> scores)
{
    const size_t n = scores.size();
    return { std::move(scores), std::vector<double>(n, -30.0), std::vector<bool>(n, false) };
}

TEST(DecodeBreaths, Table)
{
    // With the default minimum of 8 frames, the runs of 3 on both sides of the four-frame gap
    // would be dropped and the gap rule could not be seen.
    BreathModel b3;
    b3.shortest_frames = 3;
    struct Case
    {
        const char* name;
        Stretch stretch;
        BreathModel breath;
        std::vector<uint8_t> marks;
    };
    Stretch trimmed = quiet(std::vector<float>(12, 0.9f));
    trimmed.voiced[0] = trimmed.voiced[1] = true;
    trimmed.relDb[0] = trimmed.relDb[1] = -5.0; // 10 dB above over_db
    // Six of ten frames are voiced, a share of 0.6 against the default limit of 0.5, and -10 dB is
    // over the default limit of -15.
    Stretch mostlySung = quiet(std::vector<float>(10, 0.9f));
    for (size_t i = 0; i < 10; ++i)
    {
        mostlySung.voiced[i] = i < 6;
        mostlySung.relDb[i] = -10.0;
    }
    // Eight frames would just reach the default minimum, so the empty result shows that the length
    // is tested after trimming.
    Stretch shortAfterTrim = quiet(std::vector<float>(8, 0.9f));
    for (size_t i = 0; i < 6; ++i)
    {
        shortAfterTrim.voiced[i] = true;
        shortAfterTrim.relDb[i] = -5.0;
    }
    BreathModel withFloor;
    withFloor.under_db = -25.0;

    // A score of 0.79 fails because the default threshold is 0.8. The quiet frames at -30 dB pass
    // the default limits but lie below the floor of -25.
    const std::vector<Case> cases {
        { "a gap of two frames is closed", quiet({ 0.9f, 0.9f, 0.1f, 0.1f, 0.9f }), b3, { 1, 1, 1, 1, 1 } },
        { "a gap of four frames is not",
          quiet({ 0.9f, 0.9f, 0.9f, 0.1f, 0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f }),
          b3,
          { 1, 1, 1, 0, 0, 0, 0, 1, 1, 1 } },
        { "8 frames with shortest 8 are kept", quiet(std::vector<float>(8, 0.9f)), BreathModel {},
          std::vector<uint8_t>(8, 1) },
        { "7 frames are not", quiet(std::vector<float>(7, 0.9f)), BreathModel {}, std::vector<uint8_t>(7, 0) },
        { "loud voiced frames are trimmed off the ends",
          trimmed,
          BreathModel {},
          { 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 } },
        { "2 frames left after trimming mark nothing", shortAfterTrim, BreathModel {}, std::vector<uint8_t>(8, 0) },
        { "mostly sung and loud is no breath", mostlySung, BreathModel {}, std::vector<uint8_t>(10, 0) },
        { "under the lower limit is no breath", quiet(std::vector<float>(10, 0.9f)), withFloor,
          std::vector<uint8_t>(10, 0) },
        { "scores under the threshold", quiet(std::vector<float>(10, 0.79f)), BreathModel {},
          std::vector<uint8_t>(10, 0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeStretch(c.stretch, c.breath), c.marks);
    }
}

TEST(DecodeBreaths, LeadingGapIsNeverClosedAndScoresDecodeOnlyWhereTheLineHasFrames)
{
    BreathModel b;
    b.shortest_frames = 3;
    // An unvoiced take: a two-frame run of non-candidates at its start stays.
    voice::Line line;
    for (size_t k = 0; k < 20; ++k)
        line.frames.push_back({ static_cast<double>(k) * 0.01, 0.0, 0.0, 0.01 });
    std::vector<float> scores(20, 0.9f);
    // The default gap limit of 3 would close these two frames if marks stood on both sides, but
    // nothing precedes them.
    scores[0] = scores[1] = 0.1f;
    std::vector<uint8_t> expected(20, 1);
    expected[0] = expected[1] = 0;
    EXPECT_EQ(voice::decodeBreaths(scores, line, b), expected);
    // Scores beyond the line's frames (a model that answered long) are not read.
    std::vector<float> longer = scores;
    longer.resize(26, 0.9f);
    EXPECT_EQ(voice::decodeBreaths(longer, line, b), expected);

    Stretch s = quiet(std::vector<float>(10, 0.9f));
    voice::Line breathy = lineFor(s);
    // Now the scores are the shorter side, 45 for 100 frames. The marks keep the length of the
    // line, and frames 45..49 stay 0 although they are as quiet as frame 44.
    std::vector<float> early(45, 0.1f);
    early[0] = 0.1f;
    std::fill(early.begin() + 40, early.end(), 0.9f); // frames 40..44 only
    const auto marks = voice::decodeBreaths(early, breathy, b);
    ASSERT_EQ(marks.size(), 100u);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), 5);
    EXPECT_EQ(marks[44], 1);
    EXPECT_EQ(marks[45], 0);
}

TEST(BreathInput, LevelChannel)
{
    Stretch s = quiet({ 0.0f, 0.0f });
    s.relDb = { -30.0, -80.0 };
    const voice::Line line = lineFor(s);
    // Each frame becomes a row of 135 values with the level last, at index 134: the decibels
    // relative to the sung level, divided by 20. So -30 gives -1.5, while -80 is first raised to
    // -60 and gives -3. Two quiet frames in 100 are too few to move the 95th percentile.
    const auto rows = voice::breathInput(line, std::vector<float>(100, 0.0f), std::vector<float>(100 * 128, 0.0f));
    ASSERT_EQ(rows.size(), 100u * 135u);
    EXPECT_NEAR(rows[0 * 135 + 134], 0.0f, 1e-5);
    EXPECT_NEAR(rows[kFrom * 135 + 134], -1.5f, 1e-4);
    EXPECT_NEAR(rows[(kFrom + 1) * 135 + 134], -3.0f, 1e-6); // clamped at -60 dB
    EXPECT_THROW(voice::breathInput(line, std::vector<float>(99, 0.0f), std::vector<float>(100 * 128)),
                 std::runtime_error);
}

TEST(RunBreathModel, ChunksAndShortOutputs)
{
    std::vector<std::pair<size_t, size_t>> calls;
    BreathModel b;
    // Column 0 of the rows holds the frame number, so a recorded call shows where its window
    // starts and each score shows which row it came from.
    b.model = [&](const std::vector<float>& rows, size_t frames) {
        calls.emplace_back(static_cast<size_t>(rows[0]), frames);
        std::vector<float> out(frames);
        for (size_t k = 0; k < frames; ++k)
            out[k] = rows[k * 135];
        if (rows[0] == 5000.0f) // the second window answers short
            out.pop_back();
        return out;
    };
    const size_t frames = 12000;
    std::vector<float> rows(frames * 135, 0.0f);
    for (size_t k = 0; k < frames; ++k)
        rows[k * 135] = static_cast<float>(k);
    // Windows of 6000 frames get up to 1000 frames of context on each side: 0..6999, then
    // 5000..11999. Each window fills only its own 6000, so frame 5999 comes from the first. The
    // second answers 6999 scores for 7000 frames, and its part reads 0 at both ends.
    const auto scores = voice::runBreathModel(b, rows, frames, 6000, 1000);
    EXPECT_EQ(calls, (std::vector<std::pair<size_t, size_t>> { { 0, 7000 }, { 5000, 7000 } }));
    ASSERT_EQ(scores.size(), frames);
    EXPECT_EQ(scores[5999], 5999.0f);
    EXPECT_EQ(scores[6000], 0.0f);
    EXPECT_EQ(scores[11999], 0.0f);

    // Ten frames fit in one window, and then the result keeps the length the model gave, 8 or 12.
    // A caller can't assume one score per frame.
    b.model = [](const std::vector<float>&, size_t frames) { return std::vector<float>(frames - 2, 1.0f); };
    EXPECT_EQ(voice::runBreathModel(b, std::vector<float>(10 * 135), 10, 6000, 1000).size(), 8u);
    b.model = [](const std::vector<float>&, size_t frames) { return std::vector<float>(frames + 2, 1.0f); };
    EXPECT_EQ(voice::runBreathModel(b, std::vector<float>(10 * 135), 10, 6000, 1000).size(), 12u)
        << "a long single output as the model gave it";
}

TEST(ReadBreathModel, Table)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool ok;
        double threshold;
        int shortest, gap;
        double voicedShare, overDb, underDb; // underDb NaN compared as NaN
    };
    const double nan = std::nan("");
    // A failed read can leave the model partly filled: without a threshold the shortest length is
    // still taken over, and 1e10 frames leaves a 0. The text that doesn't parse leaves the
    // compared fields at their start values. In the first case 7.5 frames round to 8.
    const Case cases[] = {
        { "full", R"({"threshold": 0.7, "shortest_frames": 7.5, "gap_frames": 2,
            "gate": {"voiced_share": 0.4, "over_db": -12, "under_db": -40}})",
          true, 0.7, 8, 2, 0.4, -12, -40 },
        { "under_db null", R"({"threshold": 0.7, "shortest_frames": 6, "gate": {"under_db": null}})", true, 0.7, 6, 3,
          0.5, -15, nan },
        { "gate without under_db", R"({"threshold": 0.7, "shortest_frames": 6, "gate": {"over_db": -10}})", true, 0.7,
          6, 3, 0.5, -10, nan },
        { "no gate", R"({"threshold": 0.7, "shortest_frames": 6})", true, 0.7, 6, 3, 0.5, -15, -99 },
        { "no threshold", R"({"shortest_frames": 6})", false, 0.0, 6, 3, 0.5, -15, -99 },
        { "no shortest_frames", R"({"threshold": 0.7})", false, 0.7, 8, 3, 0.5, -15, -99 },
        { "frame count beyond an int", R"({"threshold": 0.7, "shortest_frames": 1e10})", false, 0.7, 0, 3, 0.5, -15,
          -99 },
        { "not JSON", R"({"threshold": 0.7, "shortest_frames": 6)", false, 0.8, 8, 3, 0.5, -15, -99 },
    };
    const std::string path = ::testing::TempDir() + "breath.json";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(path) << c.text;
        BreathModel b;
        // A value that no case sets. It tells a missing gate, which leaves the field alone, from a
        // gate without under_db, which sets NaN.
        b.under_db = -99;
        EXPECT_EQ(voice::readBreathModel(path, b), c.ok);
        EXPECT_EQ(b.threshold, c.threshold);
        EXPECT_EQ(b.shortest_frames, c.shortest);
        EXPECT_EQ(b.gap_frames, c.gap);
        EXPECT_EQ(b.voiced_share, c.voicedShare);
        EXPECT_EQ(b.over_db, c.overDb);
        if (std::isnan(c.underDb))
            EXPECT_TRUE(std::isnan(b.under_db));
        else
            EXPECT_EQ(b.under_db, c.underDb);
    }
}

} // namespace
