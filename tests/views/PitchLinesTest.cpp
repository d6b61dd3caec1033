/*
 * Checks how a take's note edits become what the piano roll draws, and how the drawn points are
 * reduced to pixel columns. The PitchLines tests set the take first, then the edit map, then,
 * where one is needed, the render, and read back the edited line, the level curve or the per-note
 * flags. Takes are synthetic, so the expected values follow from note times and pitches by hand.
 * The time map is tested on a take whose current notes differ from their sung positions, and the
 * thinning functions are tested on plain point lists.
 */
#include "views/PitchLines.h"

#include "tests/views/RollTake.h"
#include "views/LineThinning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pitch_lines_test
{

namespace
{
// Each entry is start, length and pitch, so the notes sound at 0.2..1.0, 1.2..2.0 and 2.2..3.0 s.
// At 0.01 s a frame that is frames 20..100, 120..200 and 220..300, which the frame indices in the
// tests rely on.
const std::vector<rolltest::SungNote> threeNotes = { { 0.2, 0.8, 60.0 }, { 1.2, 0.8, 64.0 }, { 2.2, 0.8, 67.0 } };

NoteEdit centsEdit(double cents)
{
    NoteEdit e;
    e.cents = cents;
    return e;
}

std::shared_ptr<Retuned> renderOf(const std::shared_ptr<const AnalysisResult>& take, std::map<int, NoteEdit> edits)
{
    auto r = std::make_shared<Retuned>();
    r->result = take.get();
    // Shares ownership of the take, so the raw pointer in `result` stays valid for as long as the
    // render lives.
    r->resultRef = take;
    r->edits = std::move(edits);
    r->sampleRate = 44100.0;
    return r;
}
} // namespace

TEST(PitchLines, EachNotesChangeIsTheEditedPitchOfItsEdit)
{
    auto take = rolltest::makeTake({ { 0.2, 0.5, 61.8 } }, 1.0);
    NoteEdit pulled;
    // Half of the way from 61.8 to 62 is 0.1 semitone, hence the 10 cents expected below.
    pulled.correction = 0.5;
    pulled.scale = 0; // C major: 61.8 is pulled half way to D
    const struct
    {
        const char* name;
        std::map<int, NoteEdit> edits;
        int note;
        double cents;
    } cases[] = {
        { "no edit", {}, 0, 0.0 },
        { "half a correction onto D", { { 0, pulled } }, 0, 10.0 },
        { "an offset", { { 0, centsEdit(150.0) } }, 0, 150.0 },
        { "no such note", { { 0, centsEdit(150.0) } }, 3, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PitchLines lines;
        lines.setTake(take);
        lines.setEdits(c.edits);
        EXPECT_NEAR(lines.editOf(c.note), c.cents, 1e-9);
        // Only note 0 exists in this take, so the case asking for note 3 has no shown pitch to
        // compare.
        if (c.note == 0)
        {
            EXPECT_NEAR(lines.shownPitch(0), 61.8 + c.cents / 100.0, 1e-9);
        }
    }
}

TEST(PitchLines, TheEditedLineLiesOnTheNotesNewPitchAndNowhereElse)
{
    PitchLines lines;
    lines.setTake(rolltest::makeTake(threeNotes, 3.2));
    EXPECT_FALSE(lines.editedLineValid()) << "no edits: the sung line is drawn";

    ASSERT_TRUE(lines.setEdits({ { 1, centsEdit(300.0) } }));
    ASSERT_TRUE(lines.editedLineValid());
    const auto& line = lines.editedLine();
    // Stops the test before the unchecked indexing below, which reaches up to frame 260.
    ASSERT_GT(line.size(), 300u);
    // Inside note 1 (1.2 .. 2.0 s), away from its ends: on 67.
    for (int f = 140; f <= 180; f += 10)
    {
        EXPECT_NEAR(line[f], 67.0, 0.02) << "frame " << f;
        // The second argument is the sung pitch, returned unchanged where no edit applies. Here
        // the line wins: 64 goes in and 67 comes out, while at 0.5 s below the 60 comes back.
        EXPECT_NEAR(lines.editedValue(f * 0.01, 64.0), 67.0, 0.02);
    }
    // Notes 0 and 2 are not touched.
    EXPECT_EQ(line[50], 0.0f);
    EXPECT_EQ(line[260], 0.0f);
    EXPECT_DOUBLE_EQ(lines.editedValue(0.5, 60.0), 60.0);

    EXPECT_FALSE(lines.setEdits({ { 1, centsEdit(300.0) } })) << "the same map again changes nothing";
    ASSERT_TRUE(lines.setEdits({}));
    EXPECT_FALSE(lines.editedLineValid());
}

TEST(PitchLines, LevelCurveCarriesLevelEditsAndTheRendersNoiseSpans)
{
    auto take = rolltest::makeTake(threeNotes, 3.2);
    PitchLines lines;
    lines.setTake(take);
    lines.setEdits({ { 0, centsEdit(100.0) } });
    EXPECT_TRUE(lines.levelCurve().empty()) << "no level edit: the waveform is drawn unscaled";

    NoteEdit quieter;
    quieter.level = -6.0;
    quieter.sibilants = -12.0;
    lines.setEdits({ { 0, quieter } });
    // Taken as a copy, so that it still holds the values from before setRender when the two curves
    // are compared.
    const auto without = lines.levelCurve();
    ASSERT_FALSE(without.empty());
    // Frame 60 is 0.6 s, inside note 0. Only `level` shows here: `sibilants` has no effect until a
    // render tells where the sibilants are.
    EXPECT_NEAR(without[60], -6.0, 0.01);
    const int generation = lines.levelGeneration();

    auto render = renderOf(take, { { 0, quieter } });
    // The fields are first frame, end frame (exclusive), kind and note index. Frames 30..39
    // therefore get the extra -12 dB on top of the -6 dB, and frame 40 does not.
    render->noise.push_back({ 30, 40, 1, 0 }); // a sibilant of note 0
    render->noise.push_back({ 45, 50, 2, 1 }); // a breath of note 1, which has no edit
    lines.setRender(render);
    const auto& with = lines.levelCurve();
    ASSERT_EQ(with.size(), without.size());
    for (size_t f = 0; f < with.size(); ++f)
        EXPECT_NEAR(with[f] - without[f], f >= 30 && f < 40 ? -12.0 : 0.0, 1e-4) << "frame " << f;
    EXPECT_GT(lines.levelGeneration(), generation) << "the waveform is made again";

    // The render's next snapshot of the same work: nothing to make again.
    const auto curve = lines.levelCurve();
    const int settled = lines.levelGeneration();
    // A different object with equal contents, so the generation must depend on what the render
    // holds and not on its address.
    lines.setRender(std::make_shared<Retuned>(*render));
    EXPECT_EQ(lines.levelGeneration(), settled);
    EXPECT_EQ(lines.levelCurve(), curve);
}

TEST(PitchLines, NotesNotYetRenderedAreFlagged)
{
    auto take = rolltest::makeTake(threeNotes, 3.2);
    // Equal in content to `take` but a separate object: a render belongs to a take by identity, so
    // one made from this take must not count.
    auto other = rolltest::makeTake(threeNotes, 3.2);
    const std::map<int, NoteEdit> edits { { 0, centsEdit(100.0) }, { 1, centsEdit(-50.0) } };
    const double rate = 44100.0;
    // Pending and failed spans are in samples, so 2.2 s becomes 97020 at 44.1 kHz.
    auto span = [&](double a, double b) { return std::make_pair(int64_t(a * rate), int64_t(b * rate)); };

    struct Case
    {
        const char* name;
        std::map<int, NoteEdit> edits;
        std::shared_ptr<Retuned> render;
        // One entry per note, or an empty vector when no note is flagged; three zeros would not
        // compare equal to that.
        std::vector<char> flags;
    };
    std::vector<Case> cases;
    cases.push_back({ "nothing edited, nothing rendered", {}, nullptr, {} });
    cases.push_back({ "edited, no render yet", edits, nullptr, { 1, 1, 0 } });
    cases.push_back({ "a render of another take", edits, renderOf(other, edits), { 1, 1, 0 } });
    cases.push_back({ "rendered", edits, renderOf(take, edits), {} });
    {
        // Note 0 has the same edit in the render and is up to date. Note 1's edit is missing from
        // it, so only note 1 is flagged.
        auto r = renderOf(take, { { 0, centsEdit(100.0) } });
        cases.push_back({ "the render sings older edits", edits, r, { 0, 1, 0 } });
    }
    {
        auto r = renderOf(take, edits);
        // The first span covers just 0.05 s of note 0, which is enough because that note is
        // edited. The second covers 0.5 of the 0.8 s of note 2, over half, which an unedited note
        // needs. Note 1 is edited but touched by neither.
        r->pending = { span(0.9, 0.95), span(2.2, 2.7) };
        cases.push_back({ "pending: any overlap of an edited note, half of another", edits, r, { 1, 0, 1 } });
    }
    {
        auto r = renderOf(take, edits);
        // 0.3 of 0.8 s is 37.5 % of note 2, below the half that flags an unedited note.
        r->pending = { span(2.2, 2.5) };
        cases.push_back({ "pending under less than half of an unedited note", edits, r, {} });
    }
    {
        // A failed piece plays the take as sung: the note's new sound is not
        // there, so it must not be shown as rendered.
        auto r = renderOf(take, edits);
        r->failed = { span(1.3, 1.6) };
        // The failed span is also under half of its note, but note 1 is edited, so it is flagged
        // all the same.
        cases.push_back({ "a failed piece", edits, r, { 0, 1, 0 } });
    }
    {
        auto r = std::make_shared<Retuned>();
        r->edits = edits;
        cases.push_back({ "a render made without a take", edits, r, {} });
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PitchLines lines;
        lines.setTake(take);
        lines.setEdits(c.edits);
        lines.setRender(c.render);
        EXPECT_EQ(lines.editedNoteFlags(), c.flags);
    }
}

TEST(PitchLines, TheTimeMapPlacesTheLineUnderNotesMovedInTime)
{
    // Note 1 moved 0.3 s later than it was sung.
    auto moved = std::make_shared<AnalysisResult>(*rolltest::makeTake(threeNotes, 3.2));
    // The sung positions stay as they were while `notes` holds the current ones; the time map is
    // the difference between the two.
    moved->sungStarts = { 0.2, 1.2, 2.2 };
    moved->sungEnds = { 1.0, 2.0, 3.0 };
    moved->notes[1].start = 1.5;
    // The note is also shortened from 0.8 to 0.6 s, so sung time inside it runs at 0.75 of its
    // length. Sung 1.6 s is 0.4 s into the note and lands at 1.5 + 0.3 = 1.8 s.
    moved->notes[1].length = 0.6;
    PitchLines lines;
    lines.setTake(moved);
    EXPECT_NEAR(lines.sungTime(1.5), 1.2, 1e-9);
    EXPECT_NEAR(lines.sungTime(2.1), 2.0, 1e-9);
    EXPECT_NEAR(lines.currentTime(1.6), 1.5 + 0.4 * 0.75, 1e-9);
    EXPECT_NEAR(lines.currentTime(lines.sungTime(1.77)), 1.77, 1e-9);
    EXPECT_NEAR(lines.sungTime(0.5), 0.5, 1e-9) << "an unmoved note keeps its time";
}

TEST(LineThinning, ManyPointsAColumnKeepTheirExtremesInOrder)
{
    // 20 points in each of 3 columns, a peak and a trough in the middle one.
    std::vector<LinePoint> pts;
    // Steps of 0.05 px from x = 10 put points 20..39 in column 11, so both extremes, 27 and 33,
    // fall there. The smaller y is the peak, as y grows downwards.
    for (int i = 0; i < 60; ++i)
        pts.push_back({ 10.0f + i * 0.05f, 100.0f + (i == 27 ? -8.0f : i == 33 ? 9.0f : 0.0f) });
    const auto thin = thinToColumns(pts);
    // At most three points for each of the three columns.
    EXPECT_LE(thin.size(), 9u);
    EXPECT_EQ(thin.front(), pts.front());
    EXPECT_EQ(thin.back(), pts.back());
    // Gives the point's index in the thinned list, or the list's size when it was dropped, which
    // is why the checks below compare with the size.
    const auto at = [&](const LinePoint& p) { return std::find(thin.begin(), thin.end(), p) - thin.begin(); };
    ASSERT_LT(at(pts[27]), static_cast<long>(thin.size())) << "the peak is kept";
    ASSERT_LT(at(pts[33]), static_cast<long>(thin.size())) << "the trough is kept";
    EXPECT_LT(at(pts[27]), at(pts[33])) << "in time order";
    for (size_t i = 1; i < thin.size(); ++i)
        EXPECT_LE(thin[i - 1].x, thin[i].x);

    // A pixel or more apart: nothing is dropped.
    std::vector<LinePoint> sparse { { 0, 1 }, { 1.5f, 2 }, { 3, 0 } };
    EXPECT_EQ(thinToColumns(sparse), sparse);
}

TEST(LineThinning, ColumnSpansJoinNeighbouringColumns)
{
    // A steep rise from column 10 to column 11 and a flat run in column 12:
    // each column covers its points and half of the rise into the next, so
    // the filled columns leave no gap.
    const std::vector<LinePoint> pts {
        { 10.2f, 50.0f }, { 10.8f, 48.0f }, { 11.4f, 30.0f }, { 12.1f, 30.0f }, { 12.9f, 30.0f }
    };
    // The rise from 48 to 30 is split at its middle, 39: column 10 spans 39..50 and column 11
    // spans 30..39, so they meet. The flat column 12 keeps a span of zero height.
    const std::vector<ColumnSpan> want { { 10, 39.0f, 50.0f }, { 11, 30.0f, 39.0f }, { 12, 30.0f, 30.0f } };
    EXPECT_EQ(columnSpans(pts), want);
}

} // namespace pitch_lines_test
