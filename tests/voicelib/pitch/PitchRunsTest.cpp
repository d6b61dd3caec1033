/*
 * Checks how a pitch line is cut into runs of sung frames. Tables of time, MIDI pitch and
 * confidence become a line through lineOf, pitchRuns cuts it with a confidence floor of 0.45, and
 * runLengths reduces the result to frame counts that are easy to compare. A second test reads the
 * stored values themselves, to pin down their rounding.
 */
#include "voicelib/pitch/PitchRuns.h"

#include "voicelib/notes/Units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

struct Point
{
    // The default confidence of 0.9 lies well above the 0.45 floor, so a point is unsure just
    // where a case writes a third number, such as 0.44.
    double time, midi, confidence = 0.9;
};

voice::Line lineOf(const std::vector<Point>& points)
{
    voice::Line line;
    for (const auto& p : points)
        line.frames.push_back({ p.time, voice::midiToHz(p.midi), p.confidence, 0.1 });
    return line;
}

std::vector<size_t> runLengths(const std::vector<std::vector<double>>& runs)
{
    std::vector<size_t> out;
    // A run is a flat list of time and pitch in turn, so six numbers make three frames.
    for (const auto& r : runs)
        out.push_back(r.size() / 2);
    return out;
}

} // namespace

TEST(PitchRuns, CutsAtGapsAndJumps)
{
    struct Case
    {
        const char* what;
        std::vector<Point> points;
        std::vector<size_t> runs;
    } cases[] = {
        { "steady frames form one run", { { 0.00, 60 }, { 0.01, 60 }, { 0.02, 60 }, { 0.03, 60 } }, { 4 } },
        { "a gap of 0.10 s cuts",
          { { 0.00, 60 }, { 0.01, 60 }, { 0.02, 60 }, { 0.12, 60 }, { 0.13, 60 }, { 0.14, 60 } },
          { 3, 3 } },
        { "a gap of 0.09 s does not", { { 0.00, 60 }, { 0.01, 60 }, { 0.10, 60 }, { 0.11, 60 } }, { 4 } },
        { "a step of 1.2 semitones cuts",
          { { 0.00, 60 }, { 0.01, 60 }, { 0.02, 60 }, { 0.03, 61.2 }, { 0.04, 61.2 }, { 0.05, 61.2 } },
          { 3, 3 } },
        { "a step of 0.9 semitones does not", { { 0.00, 60 }, { 0.01, 60 }, { 0.02, 60.9 }, { 0.03, 60.9 } }, { 4 } },
        { "an unsure frame is skipped without cutting",
          { { 0.00, 60 }, { 0.01, 60 }, { 0.02, 70, 0.44 }, { 0.03, 60 } },
          { 3 } },
        { "unsure frames leaving a gap over 0.095 s cut",
          { { 0.00, 60 },
            { 0.01, 60 },
            { 0.02, 60 },
            { 0.05, 60, 0.1 },
            { 0.08, 60, 0.1 },
            { 0.12, 60 },
            { 0.13, 60 },
            { 0.14, 60 } },
          { 3, 3 } },
        { "two frames are too few", { { 0.00, 60 }, { 0.01, 60 }, { 0.50, 60 }, { 0.51, 60 }, { 0.52, 60 } }, { 3 } },
        { "unvoiced frames take no part", { { 0.00, 60 }, { 0.01, 60 } }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(runLengths(voice::pitchRuns(lineOf(c.points), 0.45)), c.runs);
    }

    // f0 of 0 never takes part, whatever its confidence.
    auto line = lineOf({ { 0.00, 60 }, { 0.01, 60 }, { 0.02, 60 } });
    // Dropping the middle frame leaves two frames 0.02 s apart. They still join, but two are too
    // few for a run, so nothing comes back.
    line.frames[1].f0 = 0.0;
    line.frames[1].confidence = 1.0;
    EXPECT_TRUE(voice::pitchRuns(line, 0.45).empty());
}

TEST(PitchRuns, RoundsTimesToMillisecondsAndPitchesToCents)
{
    // Times round to the nearest millisecond (0.0206 gives 0.021) and pitches to the nearest
    // hundredth: 60.004 falls to 60.0, 60.006 rises to 60.01, 60.0149 falls to 60.01.
    const auto runs = voice::pitchRuns(lineOf({ { 0.0104, 60.004 }, { 0.0206, 60.006 }, { 0.0301, 60.0149 } }), 0.45);
    ASSERT_EQ(runs.size(), 1u);
    const std::vector<double> want = { 0.010, 60.0, 0.021, 60.01, 0.030, 60.01 };
    ASSERT_EQ(runs[0].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(runs[0][i], want[i], 1e-9) << i;
}
