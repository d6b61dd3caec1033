// The note operations frame and the roll's operations on small hand-built
// takes with exact expected values: three notes A [0, 0.5), B [0.6, 1.0),
// C [1.2, 1.6), sung on MIDI 60, 62 and 64 (the pitch track voiced exactly
// under A and B, silent elsewhere).
#include "editing/NoteOps.h"

#include <gtest/gtest.h>

#include <cmath>

namespace note_ops_test
{

namespace
{
using noteops::Entry;

// Equal temperament from A4, MIDI 69 at 440 Hz: twelve semitones double the frequency, so hz(60)
// is about 261.63 and hz(62) about 293.66. Notes carry MIDI numbers while the pitch track carries
// Hz, so the tests convert here.
double hz(double midi)
{
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// The key is the pitch rounded to the nearest semitone, so a pitch of 67.4 gives key 67. The
// operations are held to the same rule for each note they leave.
voice::Note note(double start, double length, double pitch, int velocity = 80)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.key = static_cast<int32_t>(std::round(pitch));
    n.velocity = velocity;
    n.confidence = 0.9;
    return n;
}

// The syllables point at this object's own result. A copied Take would still point at the result
// of the one it was copied from, so build each Take in place.
struct Take
{
    AnalysisResult result;
    Syllables syllables;
    std::map<int, NoteEdit> edits;
    std::vector<double> pitch; // Hz per 10 ms frame, 2 s

    Take()
    {
        // Any value that is not likely to be a default will do: the round trip checks that the
        // rebuilt result still carries it.
        result.id = 7;
        result.length = 2.0;
        // The velocities 80, 90 and 70 put the loudest note in the middle, so a join that took the
        // first or the last velocity would be noticed.
        result.notes = { note(0.0, 0.5, 60.0), note(0.6, 0.4, 62.0, 90), note(1.2, 0.4, 64.0, 70) };
        syllables.result = &result;
        // One entry per note, in note order. B has an empty word, so a note without text goes
        // through the operations as well.
        syllables.perNote = { "la", "", "lo" };
        syllables.fromWords = { true, false, true };
        NoteEdit a;
        a.cents = 30.0;
        a.fadeIn = 10.0;
        a.fadeOut = 20.0;
        // NaN is unequal to itself, so the round trip also requires that comparing two records
        // counts a gap at the same place in the drawn curve as equal.
        a.penLine = { 60.0f, NAN, 61.0f };
        edits[0] = a;
        NoteEdit onlyScale; // differs from the default only in what the default rule ignores
        onlyScale.scale = 4;
        edits[2] = onlyScale;
        pitch.assign(200, 0.0);
        // Frame i stands for the time i * 0.01 s, so frames 0 to 49 cover A and 60 to 99 cover B.
        // C has no voiced frame, and an operation that looks up the sung pitch there finds none.
        for (size_t i = 0; i < 50; ++i)
            pitch[i] = hz(60.0);
        for (size_t i = 60; i < 100; ++i)
            pitch[i] = hz(62.0);
    }

    // Each call builds a new list, so a test can change its entries without touching the take or
    // another list.
    std::vector<Entry> entries(const std::vector<int>& selection = {}) const
    {
        return noteops::noteEntries(result, &syllables, edits, selection);
    }
};
} // namespace

// Goes from take to entries and back with no operation between, so whatever differs afterwards
// comes from the conversion itself.
TEST(NoteOps, EntriesAndBackKeepEverythingAndDropDefaultRecords)
{
    const Take t;
    const auto entries = t.entries({ 0, 2 });
    ASSERT_EQ(entries.size(), 3u);
    // The take sets no sung times of its own, so the entry takes them from the note: B was sung
    // from 0.6 to 0.6 + 0.4 s.
    EXPECT_EQ(entries[1].sungStart, 0.6);
    EXPECT_DOUBLE_EQ(entries[1].sungEnd, 1.0);
    EXPECT_EQ(entries[0].text, "la");
    EXPECT_TRUE(entries[2].textFlag);
    EXPECT_TRUE(entries[0].selected && !entries[1].selected && entries[2].selected);
    ASSERT_TRUE(entries[0].edit.has_value());
    EXPECT_FALSE(entries[1].edit.has_value());

    const auto out = noteops::rebuildFromEntries(entries, t.result, &t.syllables);
    EXPECT_EQ(out.result->id, 7) << "the same take";
    ASSERT_EQ(out.result->notes.size(), 3u);
    EXPECT_EQ(out.result->notes[1].velocity, 90);
    EXPECT_TRUE(out.result->sungStarts.empty() && out.result->sungEnds.empty()) << "nothing moved";
    ASSERT_EQ(out.edits.size(), 1u) << "a record differing only in its scale is dropped";
    EXPECT_TRUE(out.edits.at(0) == t.edits.at(0));
    EXPECT_EQ(out.selection, (std::vector<int> { 0, 2 }));
    ASSERT_NE(out.syllables, nullptr);
    // The syllables have to name the rebuilt result, not the one they were read from, just as the
    // take's syllables name its own result.
    EXPECT_EQ(out.syllables->result, out.result.get());
    EXPECT_EQ(out.syllables->perNote, t.syllables.perNote);
    EXPECT_EQ(out.syllables->fromWords, t.syllables.fromWords);
}

// A now runs from 1.7 to 2.2 s, behind C, which ends at 1.6 s. The rebuild orders notes by start,
// giving B, C, A, and whatever is keyed by index must go from 0 to 2 with the note.
TEST(NoteOps, AMovedNoteKeepsItsRecordAndSelectionUnderItsNewIndex)
{
    const Take t;
    auto entries = t.entries({ 0 });
    entries[0].note.start = 1.7; // A moves after C
    const auto moved = noteops::rebuildFromEntries(entries, t.result, &t.syllables);
    ASSERT_EQ(moved.result->notes.size(), 3u);
    EXPECT_EQ(moved.result->notes[2].start, 1.7);
    EXPECT_EQ(moved.selection, std::vector<int> { 2 });
    ASSERT_EQ(moved.edits.count(2), 1u);
    EXPECT_EQ(moved.edits.at(2).cents, 30.0);
    EXPECT_EQ(moved.syllables->perNote[2], "la");
    // Only A has moved, yet the arrays hold a value for each of the three notes: they are either
    // empty or as long as the note list.
    ASSERT_EQ(moved.result->sungStarts.size(), 3u) << "a timing edit keeps where the audio was sung";
    EXPECT_EQ(moved.result->sungStarts[2], 0.0);
    EXPECT_EQ(moved.result->sungEnds[2], 0.5);

    // Back to exactly where it was sung: the arrays empty again.
    auto back = noteops::noteEntries(*moved.result, moved.syllables.get(), moved.edits, moved.selection);
    // A is entry 2 here, since the entries were read from the reordered take. At 0.0 s with its
    // length of 0.5 s it matches its sung span again, as B and C did throughout.
    back[2].note.start = 0.0;
    const auto again = noteops::rebuildFromEntries(back, *moved.result, moved.syllables.get());
    EXPECT_TRUE(again.result->sungStarts.empty() && again.result->sungEnds.empty());
}

// The result pointer still fits, but two words for three notes do not. The count alone is enough
// to refuse them: the rebuild returns no syllables and the entries get empty text.
TEST(NoteOps, SyllablesOfAnotherResultAreNotCarried)
{
    Take t;
    t.syllables.perNote.pop_back();
    const auto out = noteops::rebuildFromEntries(t.entries(), t.result, &t.syllables);
    EXPECT_EQ(out.syllables, nullptr);
    EXPECT_TRUE(t.entries()[0].text.isEmpty());
}

TEST(NoteOps, SelectedSpansMergeAcrossShortGaps)
{
    AnalysisResult r;
    r.notes = { note(0.0, 0.5, 60), note(0.75, 0.5, 60), note(1.6, 0.4, 60) };
    // 0.25 s between the first two, 0.35 s before the third.
    const auto spans = noteops::selectedSpans(r, { 0, 1, 2, 9 });
    ASSERT_EQ(spans.size(), 2u);
    // A merged span includes the gap: it runs from the first start to the second note's end, 0.75
    // + 0.5 = 1.25 s. Index 9 names no note and adds nothing.
    EXPECT_EQ(spans[0], std::make_pair(0.0, 1.25));
    EXPECT_EQ(spans[1], std::make_pair(1.6, 2.0));
    EXPECT_TRUE(noteops::selectedSpans(r, {}).empty());
}

// Frames are 10 ms apart, and zero or negative values count as unvoiced. Of n sorted voiced values
// the one at position n / 2 is taken: with 60, 61, 62 and 64 that is position 2, so 62. The answer
// is a MIDI number although the track holds Hz.
TEST(NoteOps, PitchOverSpanIsTheUpperMedianOfTheVoicedFrames)
{
    const std::vector<double> pitch { hz(60), 0.0, hz(62), hz(61), hz(64), -1.0 };
    EXPECT_NEAR(noteops::pitchOverSpan(pitch, 0.0, 0.06), 62.0, 1e-9) << "60 61 62 64: the upper middle";
    EXPECT_NEAR(noteops::pitchOverSpan(pitch, 0.015, 0.04), 62.0, 1e-9) << "frames 2 and 3";
    // The only frame left from 0.05 s on is the negative one, and the span's end lies far beyond
    // the track. With nothing voiced the answer is NaN, which callers must test for.
    EXPECT_TRUE(std::isnan(noteops::pitchOverSpan(pitch, 0.05, 1.0)));
}

// Each operation on the three-note take: what it returns and the notes after.
TEST(NoteOps, OperationsOnThreeNotes)
{
    // The start and length say where a note stands now, the sung pair which stretch of the audio
    // it plays. Shifting or trimming changes only the first two, while split and draw cut both.
    struct Expected
    {
        double start, length, pitch, sungStart, sungEnd;
        const char* word;
        bool selected;
    };
    // Here applies is the value the operation must return, and notes lists the take after a
    // rebuild, in order of start. Rows that do not apply are checked by return value and entry
    // count.
    struct Case
    {
        const char* name;
        std::vector<int> selection;
        std::function<bool(std::vector<Entry>&, const std::vector<double>&)> op;
        bool applies;
        std::vector<Expected> notes;
    };
    // The inner lambda is called after the factory has returned, so it must capture by value;
    // references to the index and time would dangle. Both pieces must be longer than 0.03 s:
    // cutting A at 0.03 or 0.47 is refused, at 0.031 it works.
    const auto split = [](int i, double at) {
        return [=](auto& e, const auto& p) { return noteops::split(e, p, i, at); };
    };
    // The start is held at 0 before neighbours are trimmed: B drawn out to -0.5..1.0 becomes
    // 0..1.0, which covers A completely, so A goes.
    const auto span = [](int i, double s, double e) {
        return [=](auto& en, const auto&) { return noteops::span(en, i, s, e); };
    };
    // The selection moves as one block, limited by its first note. For B and C by -0.9 s, B can
    // only go back 0.6 s, so C also moves 0.6 s, to 0.6, and A keeps just 0.4 to 0.5 behind B. A
    // neighbour lying wholly inside the moved note stays: A at 1.15 to 1.65 s leaves C at 1.2 to
    // 1.6 s alone.
    const auto shift = [](double d) { return [=](auto& e, const auto&) { return noteops::shift(e, d); }; };
    // The last argument is the pointer's pitch, used only where nothing was sung: drawing at 70
    // within A still gives 60. The new note becomes the only selected one, even when A was
    // selected before.
    const auto draw = [](double s, double e, double p) {
        return [=](auto& en, const auto& pt) { return noteops::draw(en, pt, s, e, p); };
    };
    // The joined pitch is 60 because the whole stretch holds 50 voiced frames at 60 and 40 at 62,
    // and position 45 of those 90 falls among the first 50.
    const auto join = [](auto& e, const auto& p) { return noteops::join(e, p); };
    const auto remove = [](auto& e, const auto&) { return noteops::remove(e); };
    const Expected A { 0.0, 0.5, 60, 0.0, 0.5, "la", false }, B { 0.6, 0.4, 62, 0.6, 1.0, "", false },
        C { 1.2, 0.4, 64, 1.2, 1.6, "lo", false };
    const std::vector<Expected> unchanged { A, B, C };

    const std::vector<Case> cases {
        { "split 0.03 from the start", {}, split(0, 0.03), false, unchanged },
        { "split 0.03 from the end", {}, split(0, 0.47), false, unchanged },
        { "split an index that is no note", {}, split(3, 0.2), false, unchanged },
        { "split 0.031 into a note with a word",
          { 0 },
          split(0, 0.031),
          true,
          { { 0.0, 0.031, 60, 0.0, 0.031, "la", true }, { 0.031, 0.469, 60, 0.031, 0.5, "-", true }, B, C } },
        { "split over silence keeps the pitch",
          {},
          split(2, 1.4),
          true,
          { A, B, { 1.2, 0.2, 64, 1.2, 1.4, "lo", false }, { 1.4, 0.2, 64, 1.4, 1.6, "-", false } } },
        { "join three adjacent", { 0, 1, 2 }, join, true, { { 0.0, 1.6, 60, 0.0, 1.6, "la", true } } },
        { "join two with an unselected note between", { 0, 2 }, join, false, unchanged },
        { "remove one of three", { 1 }, remove, true, { A, C } },
        { "remove nothing", {}, remove, false, unchanged },
        { "span starting before the take starts at 0",
          {},
          span(1, -0.5, 1.0),
          true,
          { { 0.0, 1.0, 62, 0.6, 1.0, "", false }, C } },
        { "span of 0.02 s", {}, span(1, 0.7, 0.72), false, unchanged },
        // A neighbour trimmed to just under 0.03 s by rounding stays; one
        // shorter than 0.029999 s goes.
        { "span trimming the first note to 2.03 - 2.0 s keeps it",
          {},
          span(1, 2.03 - 2.0, 1.0),
          true,
          { { 0.0, 2.03 - 2.0, 60, 0.0, 0.5, "la", false },
            { 2.03 - 2.0, 1.0 - (2.03 - 2.0), 62, 0.6, 1.0, "", false },
            C } },
        { "span trimming the first note to 0.0299989 s drops it",
          {},
          span(1, 0.0299989, 1.0),
          true,
          { { 0.0299989, 1.0 - 0.0299989, 62, 0.6, 1.0, "", false }, C } },
        { "span into a longer neighbour cuts it at the new start, its rest is lost",
          {},
          span(1, 0.1, 0.3),
          true,
          { { 0.0, 0.1, 60, 0.0, 0.5, "la", false }, { 0.1, 0.2, 62, 0.6, 1.0, "", false }, C } },
        { "span over a shorter neighbour removes it",
          {},
          span(2, 0.4, 1.8),
          true,
          { { 0.0, 0.4, 60, 0.0, 0.5, "la", false }, { 0.4, 1.4, 64, 1.2, 1.6, "lo", false } } },
        { "shift by 0.00005 s", { 1 }, shift(0.00005), false, unchanged },
        { "shift with nothing selected", {}, shift(0.1), false, unchanged },
        { "shift a second later trims the next note",
          { 1 },
          shift(0.4),
          true,
          { A, { 1.0, 0.4, 62, 0.6, 1.0, "", true }, { 1.4, 0.2, 64, 1.2, 1.6, "lo", false } } },
        { "shift before the take starts at 0",
          { 1 },
          shift(-0.9),
          true,
          { { 0.0, 0.4, 62, 0.6, 1.0, "", true }, { 0.4, 0.1, 60, 0.0, 0.5, "la", false }, C } },
        { "shift two notes before the take moves both as far as the first can go, keeping their spacing",
          { 1, 2 },
          shift(-0.9),
          true,
          { { 0.0, 0.4, 62, 0.6, 1.0, "", true },
            { 0.4, 0.1, 60, 0.0, 0.5, "la", false },
            { 0.6, 0.4, 64, 1.2, 1.6, "lo", true } } },
        { "shift of a note already at the take's start further before it", { 0 }, shift(-0.3), false, unchanged },
        { "shift over a note lying inside leaves both",
          { 0 },
          shift(1.15),
          true,
          { B, { 1.15, 0.5, 60, 0.0, 0.5, "la", true }, C } },
        { "draw inside a longer note cuts it around the new one",
          { 0 },
          draw(0.1, 0.3, 70),
          true,
          { { 0.0, 0.1, 60, 0.0, 0.1, "la", false },
            { 0.1, 0.2, 60, 0.1, 0.3, "", true },
            { 0.3, 0.2, 60, 0.3, 0.5, "-", false },
            B,
            C } },
        { "draw over silence takes the pointer's pitch",
          {},
          draw(1.7, 1.9, 67.4),
          true,
          { A, B, C, { 1.7, 0.2, 67.4, 1.7, 1.9, "", true } } },
        { "draw 0.01 s into a note drops the short head",
          {},
          draw(0.61, 0.8, 70),
          true,
          { A, { 0.61, 0.19, 62, 0.61, 0.8, "", true }, { 0.8, 0.2, 62, 0.8, 1.0, "", false }, C } },
        { "draw shorter than 0.03 s", {}, draw(1.7, 1.72, 60), false, unchanged },
    };

    const Take t;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto entries = t.entries(c.selection);
        ASSERT_EQ(c.op(entries, t.pitch), c.applies);
        if (!c.applies)
        {
            EXPECT_EQ(entries.size(), 3u);
            continue;
        }
        // The expected notes are in order of start, so the entries go through a rebuild and back
        // before they are compared. This also shows that sung times, words and selection survive
        // being stored in the take.
        const auto out = noteops::rebuildFromEntries(entries, t.result, &t.syllables);
        // Must stop the test on a mismatch, since the loop below indexes the notes read back by
        // the expected count.
        ASSERT_EQ(out.result->notes.size(), c.notes.size());
        const auto back = noteops::noteEntries(*out.result, out.syllables.get(), out.edits, out.selection);
        for (size_t i = 0; i < c.notes.size(); ++i)
        {
            SCOPED_TRACE(i);
            const auto& want = c.notes[i];
            const auto& got = back[i];
            EXPECT_NEAR(got.note.start, want.start, 1e-9);
            EXPECT_NEAR(got.note.length, want.length, 1e-9);
            EXPECT_NEAR(got.note.pitch, want.pitch, 1e-9);
            EXPECT_EQ(got.note.key, static_cast<int32_t>(std::round(want.pitch)));
            EXPECT_NEAR(got.sungStart, want.sungStart, 1e-9);
            EXPECT_NEAR(got.sungEnd, want.sungEnd, 1e-9);
            EXPECT_EQ(got.text, want.word);
            EXPECT_EQ(got.selected, want.selected);
        }
    }
}

TEST(NoteOps, SplitAndJoinCarryTheFirstNotesRecordAndTheLoudestVelocity)
{
    const Take t;
    auto entries = t.entries({ 0 });
    ASSERT_TRUE(noteops::split(entries, t.pitch, 0, 0.25));
    ASSERT_TRUE(entries[0].edit && entries[1].edit);
    EXPECT_TRUE(*entries[1].edit == *entries[0].edit) << "both halves the note's edit, drawn curve included";

    // The velocity is B's, the loudest of 80, 90 and 70, while the record is A's with its 30
    // cents, although C has a record too.
    auto three = t.entries({ 0, 1, 2 });
    ASSERT_TRUE(noteops::join(three, t.pitch));
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(three[0].note.velocity, 90);
    ASSERT_TRUE(three[0].edit.has_value());
    EXPECT_EQ(three[0].edit->cents, 30.0);
}

// A is cut into 0 to 0.1 and 0.3 to 0.5 s around the new note, which with B and C makes five
// entries, already in order of start. Both remainders copy A's record, but a fade stays only at
// A's original edges: 10 at the front, 20 at the back.
TEST(NoteOps, ADrawnNoteInsideALongerOneClearsTheFadesAtTheCut)
{
    const Take t;
    auto entries = t.entries();
    ASSERT_TRUE(noteops::draw(entries, t.pitch, 0.1, 0.3, 70));
    ASSERT_EQ(entries.size(), 5u);
    ASSERT_TRUE(entries[0].edit && entries[2].edit);
    EXPECT_EQ(entries[0].edit->fadeOut, 0.0);
    EXPECT_EQ(entries[0].edit->fadeIn, 10.0);
    EXPECT_EQ(entries[2].edit->fadeIn, 0.0);
    EXPECT_EQ(entries[2].edit->fadeOut, 20.0);
    EXPECT_FALSE(entries[1].edit.has_value());
    // A drawn note starts with its own velocity and no record; it does not take over A's 80 or its
    // edits.
    EXPECT_EQ(entries[1].note.velocity, 100);
}

} // namespace note_ops_test
