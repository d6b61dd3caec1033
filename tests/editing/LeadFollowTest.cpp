#include "editing/LeadFollow.h"
#include "editing/LeadMatch.h"

#include "model/AnalysisResult.h"
#include "voicelib/notes/Units.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using voice::retune::Anchor;

/** Both takes on one timeline, no timing edits: the time map is the
    identity, `frames` frames long. */
leadmatch::FollowInputs sameTimes(size_t frames)
{
    leadmatch::FollowInputs in;
    in.leadOffset = 0.0;
    for (size_t k = 0; k < frames; ++k)
        in.timeMap.push_back(static_cast<double>(k) * leadmatch::kFrame);
    in.ownHz.assign(frames, 0.0);
    in.leadSungHz.assign(frames, 0.0);
    return in;
}

void sing(std::vector<double>& hz, size_t first, size_t end, double midi)
{
    for (size_t k = first; k < end && k < hz.size(); ++k)
        hz[k] = voice::midiToHz(midi);
}

voice::Note noteAt(double startSec, double lengthSec, double pitch)
{
    voice::Note n;
    n.start = startSec;
    n.length = lengthSec;
    n.pitch = pitch;
    n.key = static_cast<int32_t>(std::lround(pitch));
    return n;
}
} // namespace

TEST(LeadFollow, ThroughAnchorsReadsEitherWay)
{
    // (current, sung): a note sung at 1..2 s now stands at 1.5..3 s.
    const std::vector<Anchor> anchors { { 1.5, 1.0 }, { 3.0, 2.0 } };
    const struct
    {
        const char* what;
        std::vector<Anchor> anchors;
        double seconds;
        bool fromSecond;
        double expected;
    } cases[] = {
        { "fewer than two anchors: unchanged", { { 1.5, 1.0 } }, 4.0, false, 4.0 },
        { "before the first: slope 1", anchors, 0.5, false, 0.0 },
        { "between: linear", anchors, 2.25, false, 1.5 },
        { "after the last: slope 1", anchors, 4.0, false, 3.0 },
        { "the other way: sung to current", anchors, 1.5, true, 2.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(leadmatch::throughAnchors(c.anchors, c.seconds, c.fromSecond), c.expected);
    }
}

TEST(LeadFollow, FramesHearTheLeadsRenderBeforeItsSungPitch)
{
    auto in = sameTimes(100);
    sing(in.ownHz, 10, 30, 60.0);
    sing(in.leadSungHz, 10, 25, 64.0); // the lead stops singing at frame 25
    in.leadHeardMidi.assign(100, 0.0f);
    for (size_t k = 10; k < 20; ++k)
        in.leadHeardMidi[k] = 65.0f; // its render sings a semitone higher there

    const auto frames = leadmatch::noteFrames(in, 0.1, 0.3, 50.0);
    EXPECT_EQ(frames.firstFrame, 10);
    ASSERT_EQ(frames.own.size(), 20u);
    for (size_t i = 0; i < frames.own.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(frames.own[i], 60.5, 1e-9) << "the double as its edit moves it";
        const double expected = i < 10 ? 65.0 : (i < 15 ? 64.0 : 0.0);
        EXPECT_NEAR(frames.lead[i], expected, 1e-9);
    }

    // The double sung later than it now stands, the lead's take starting 1 s
    // into the timeline: each frame is read where both were sung.
    auto moved = sameTimes(100);
    sing(moved.ownHz, 20, 40, 60.0);
    moved.ownAnchors = { { 0.2, 0.5 }, { 0.4, 0.7 } }; // current 0.2..0.4 s was sung at 0.5..0.7 s
    moved.leadOffset = 1.0;
    for (auto& t : moved.timeMap)
        t += 1.0;
    sing(moved.leadSungHz, 50, 70, 67.0);
    const auto read = leadmatch::noteFrames(moved, 0.2, 0.4, 0.0);
    ASSERT_EQ(read.lead.size(), 20u);
    EXPECT_NEAR(read.lead.front(), 67.0, 1e-9);
    EXPECT_NEAR(read.lead.back(), 67.0, 1e-9);

    EXPECT_TRUE(leadmatch::noteFrames(in, 0.101, 0.109, 0.0).own.empty()) << "shorter than a frame";
}

TEST(LeadFollow, TheSingersKeepTheirWholeSemitonesApart)
{
    leadmatch::NoteFrames frames;
    frames.own = { 60.2, 60.1, 60.3, 60.2, 0.0, 60.2 };
    frames.lead = { 64.0, 64.0, 64.0, 64.0, 64.0, 0.0 };
    double semitones = 0.0;
    EXPECT_FALSE(leadmatch::semitonesApart(frames, semitones)) << "four frames with both voices";
    frames.own.push_back(60.0);
    frames.lead.push_back(63.4);
    ASSERT_TRUE(leadmatch::semitonesApart(frames, semitones));
    EXPECT_EQ(semitones, -4.0) << "the median of -3.9 .. -3.4, rounded";

    // All the way: the lead's line at that distance; silent frames stay NaN.
    const auto line = leadmatch::followLine(frames, semitones, 1.0);
    ASSERT_EQ(line.size(), frames.own.size());
    EXPECT_FLOAT_EQ(line[0], 60.0f);
    EXPECT_FLOAT_EQ(line[6], 59.4f);
    EXPECT_TRUE(std::isnan(line[4]) && std::isnan(line[5]));

    // Half the way on steady lines: the double moves half its distance from
    // the lead's pitch less the kept semitones.
    leadmatch::NoteFrames steady;
    steady.own.assign(20, 60.4);
    steady.lead.assign(20, 64.0);
    const auto half = leadmatch::followLine(steady, -4.0, 0.5);
    for (const float v : half)
        EXPECT_NEAR(v, 60.2, 1e-5);
}

TEST(LeadFollow, EachNoteFollowsFromWhereItSounds)
{
    auto in = sameTimes(200);
    sing(in.ownHz, 10, 50, 61.38);   // note 0
    sing(in.ownHz, 60, 100, 61.38);  // note 1
    sing(in.ownHz, 110, 112, 61.38); // note 2: too short to follow
    sing(in.leadSungHz, 0, 200, 65.0);
    AnalysisResult own;
    own.notes = { noteAt(0.1, 0.4, 61.38), noteAt(0.6, 0.4, 61.38), noteAt(1.1, 0.02, 61.38) };

    // Note 1 under Hard tune in C major: it sounds at D (62), three below the
    // lead's F, not four as sung; its other values stay.
    NoteEdit hard;
    hard.hardTune = true;
    hard.scale = 0;
    hard.level = -3.0;
    const std::map<int, NoteEdit> base { { 1, hard }, { 2, hard } };
    bool drawn = false;
    const auto edits = leadmatch::followLead(own, base, in, 1.0, drawn);
    EXPECT_TRUE(drawn);
    ASSERT_EQ(edits.size(), 3u);

    const auto& first = edits.at(0);
    EXPECT_EQ(first.penStart, 10);
    ASSERT_EQ(first.penLine.size(), 40u);
    EXPECT_FLOAT_EQ(first.penLine.front(), 61.0f) << "sung 3.62 below: four semitones kept";

    const auto& second = edits.at(1);
    EXPECT_EQ(second.penStart, 60);
    ASSERT_EQ(second.penLine.size(), 40u);
    EXPECT_FLOAT_EQ(second.penLine.front(), 62.0f) << "three semitones below, from where Hard tune puts it";
    EXPECT_TRUE(second.hardTune);
    EXPECT_EQ(second.level, -3.0);

    EXPECT_EQ(edits.at(2), hard) << "a note that does not follow keeps its record";

    EXPECT_EQ(leadmatch::followLead(own, base, sameTimes(200), 1.0, drawn), base) << "no one sings";
    EXPECT_FALSE(drawn);
}
