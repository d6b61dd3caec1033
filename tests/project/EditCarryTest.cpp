// Edits carried from one transcription of a take to the next, and the
// harmony voices moved with the take.
#include "project/EditCarry.h"

#include <gtest/gtest.h>

namespace
{
voice::Note note(double start, double length, double pitch)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.key = static_cast<int32_t>(std::lround(pitch));
    return n;
}

NoteEdit moved(double cents)
{
    NoteEdit e;
    e.cents = cents;
    return e;
}

EditCarry carry(double start, double end, double pitch, double cents)
{
    return { start, end, pitch, moved(cents) };
}
} // namespace

TEST(EditCarry, RememberedByWhereTheNotesWereSung)
{
    AnalysisResult r;
    r.offset = 2.0;
    r.notes = { note(0.5, 1.0, 60.2), note(2.0, 0.5, 62.0) };
    const auto carries = carriesOf(r, { { 1, moved(30) }, { 0, moved(-20) }, { 7, moved(5) } });
    ASSERT_EQ(carries.size(), 2u) << "an index without a note is dropped";
    EXPECT_DOUBLE_EQ(carries[0].start, 2.5);
    EXPECT_DOUBLE_EQ(carries[0].end, 3.5);
    EXPECT_DOUBLE_EQ(carries[0].pitch, 60.2);
    EXPECT_DOUBLE_EQ(carries[0].edit.cents, -20.0);
    EXPECT_DOUBLE_EQ(carries[1].start, 4.0);
    EXPECT_DOUBLE_EQ(carries[1].edit.cents, 30.0);
}

TEST(EditCarry, ReattachedToTheNoteTheyOverlap)
{
    // A carried note of 1.0 s at 10..11 s against new notes; the new take
    // starts at 0 like the old one.
    struct Case
    {
        const char* name;
        std::vector<voice::Note> notes;
        int expected; // the note that gets the carry, -1 none
    };
    const Case cases[] = {
        { "0.2 s of a 0.4 s note", { note(10.8, 0.4, 60.0) }, 0 },
        { "0.19 s of a 0.4 s note", { note(10.81, 0.4, 60.0) }, -1 },
        { "0.99 semitone away", { note(10.0, 1.0, 60.99) }, 0 },
        { "1.0 semitone away", { note(10.0, 1.0, 61.0) }, -1 },
        { "the larger overlap wins", { note(9.5, 1.0, 60.0), note(10.5, 1.0, 60.0), note(10.2, 1.0, 60.0) }, 2 },
        { "of equal overlaps the earlier note", { note(9.5, 1.0, 60.0), note(10.5, 1.0, 60.0) }, 0 },
        { "no notes", {}, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AnalysisResult r;
        r.notes = c.notes;
        const auto edits = reattachCarries({ carry(10.0, 11.0, 60.0, 25.0) }, 0.0, r);
        if (c.expected < 0)
            EXPECT_TRUE(edits.empty());
        else
        {
            ASSERT_EQ(edits.size(), 1u);
            EXPECT_EQ(edits.begin()->first, c.expected);
            EXPECT_DOUBLE_EQ(edits.begin()->second.cents, 25.0);
        }
    }

    // Two carries best matching one note: the first wins it, the second
    // takes its next best note, a third finds none.
    AnalysisResult r;
    r.notes = { note(10.0, 1.0, 60.0), note(10.6, 1.0, 60.0) };
    const auto edits = reattachCarries(
        { carry(10.0, 11.0, 60.0, 1.0), carry(10.1, 11.1, 60.0, 2.0), carry(10.0, 11.0, 60.0, 3.0) }, 0.0, r);
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_DOUBLE_EQ(edits.at(0).cents, 1.0);
    EXPECT_DOUBLE_EQ(edits.at(1).cents, 2.0);
}

TEST(EditCarry, ATakeStartingEarlierShiftsCurvesAndVoices)
{
    // The new take starts 0.5 s earlier: the drawn curves move by +50 frames
    // so they stay on the same timeline times.
    AnalysisResult r;
    r.offset = 1.5;
    r.notes = { note(1.0, 1.0, 60.0) }; // 2.5..3.5 on the timeline
    EditCarry c = carry(2.5, 3.5, 60.0, 0.0);
    c.edit.penLine = { 61.0f, 61.5f };
    c.edit.penStart = 40;
    c.edit.speedLine = { 10.0f };
    c.edit.speedStart = 7;
    const auto edits = reattachCarries({ c }, 2.0, r);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits.at(0).penStart, 90);
    EXPECT_EQ(edits.at(0).speedStart, 57);
    EXPECT_EQ(edits.at(0).penLine, c.edit.penLine);

    // Half a frame rounds away from zero.
    AnalysisResult r2;
    r2.offset = 0.25;
    r2.notes = { note(2.25, 1.0, 60.0) };
    EXPECT_EQ(reattachCarries({ c }, 0.245, r2).at(0).penStart, 39);
    EXPECT_EQ(reattachCarries({ c }, 0.255, r2).at(0).penStart, 41);

    std::vector<HarmonyVoice> voices(2);
    voices[0].spans = { { 1.0, 2.0 } };
    voices[0].noteIntervals = { { 1000, 3 } };
    voices[0].takenOut = { 2500 };
    shiftVoices(voices, 0.5);
    EXPECT_EQ(voices[0].spans, (std::vector<std::pair<double, double>> { { 1.5, 2.5 } }));
    EXPECT_EQ(voices[0].noteIntervals, (std::map<int64_t, int32_t> { { 1500, 3 } }));
    EXPECT_EQ(voices[0].takenOut, (std::set<int64_t> { 3000 }));
    EXPECT_TRUE(voices[1].spans.empty());
}
