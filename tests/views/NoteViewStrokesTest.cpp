/*
 * Drives a NoteView with synthetic mouse strokes and keys, and checks what it reports through its
 * callbacks and what it paints. Nearly every test builds a Roll, whose callbacks write into one
 * log, so the order of events can be compared as text. The roll's fixed geometry ties pixels to
 * music: x = 56 is 0 s at 100 px/s, the ruler takes the top 26 px, and 12 px is a semitone. The
 * callbacks never hand a new take back, so after a release the view shows the notes it had, plus
 * its own edits. Strokes that must be examined midway send mouseDown, mouseDrag and mouseUp one by
 * one; the others use svtest::drag.
 */
#include "views/NoteView.h"

#include "tests/support/juce/SyntheticMouse.h"
#include "tests/views/RollTake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace notestrokestest
{
using juce::ModifierKeys;

constexpr int alt = ModifierKeys::altModifier;
// In JUCE this is the Command key on macOS and Ctrl elsewhere, so the rows that say Ctrl use the
// platform's own key.
constexpr int cmd = ModifierKeys::commandModifier;
constexpr int shift = ModifierKeys::shiftModifier;

// Notes at 0.5, 1.2 and 2.0 s; the middle one sung 20 cents flat of E.
const std::vector<rolltest::SungNote> notes = { { 0.5, 0.5, 60.0 }, { 1.2, 0.5, 63.8 }, { 2.0, 0.5, 67.0 } };

/** A roll 800 x 400 at 100 px/s from 0 s, 12 px a row from MIDI 72 down,
    every callback written into `log` as it comes. */
struct Roll
{
    // Declared ahead of the view, so it is still there when the view is destroyed.
    ManualClock clock;
    NoteView view;
    juce::StringArray log;
    std::map<int, NoteEdit> committed;
    int previews = 0;

    explicit Roll(int scaleCode = -1)
    {
        view.setClock(clock);
        view.setBounds(0, 0, 800, 400);
        view.setResult(rolltest::makeTake(notes, 3.0));
        view.setScale(scaleCode);
        // The geometry is set last, after the take and the scale, so that the tests' pixel sums
        // start from these numbers whatever the earlier calls did to the view.
        auto v = view.geometry().view();
        v.startSec = 0.0;
        v.pxPerSec = 100.0;
        v.topPitch = 72.0;
        v.pxPerSemitone = 12.0f;
        view.geometry().setView(v);

        auto fmt = [](double v) { return juce::String(v, 2); };
        // The callbacks capture `this`, so a Roll has to stay where it was constructed. Previews
        // during a stroke are only counted; a commit replaces the whole map, so taking off the
        // last edit leaves `committed` empty.
        view.onEdits = [this](const std::map<int, NoteEdit>& e, bool commit) {
            if (!commit)
            {
                ++previews;
                return;
            }
            committed = e;
            log.add("commit");
        };
        // Times are logged with two decimals, which hides rounding noise but also any difference
        // under 5 ms.
        view.onShift = [this, fmt](double s) { log.add("shift " + fmt(s)); };
        view.onNoteSpan = [this, fmt](int n, double a, double b) {
            log.add("span " + juce::String(n) + " " + fmt(a) + " " + fmt(b));
        };
        view.onDrawNote = [this, fmt](double a, double b, double row) {
            log.add("draw " + fmt(a) + " " + fmt(b) + " " + juce::String(row));
        };
        view.onSeek = [this, fmt](double s) { log.add("seek " + fmt(s)); };
        view.onAuditionNote = [this](int n, double c) { log.add("hear " + juce::String(n) + " " + juce::String(c)); };
        view.onAuditionEnd = [this] { log.add("hear end"); };
        view.onSplit = [this, fmt](int n, double t) { log.add("split " + juce::String(n) + " " + fmt(t)); };
        view.onJoin = [this] { log.add("join"); };
        view.onRemove = [this] { log.add("remove"); };
    }

    juce::Point<float> centre(int note) const { return view.noteRect(note).getCentre(); }
};

/** A point: the centre of `note` moved by (dx, dy), or (dx, dy) itself for note -1. */
struct At
{
    int note = -1;
    float dx = 0.0f, dy = 0.0f;
    // Worked out against the roll as it is at the call, so the zoom has to be set before a point
    // is asked for.
    juce::Point<float> in(const Roll& r) const
    {
        return note >= 0 ? r.centre(note) + juce::Point<float>(dx, dy) : juce::Point<float>(dx, dy);
    }
};

TEST(RollStrokes, TableOfStrokesOnAThreeNoteTake)
{
    struct Case
    {
        const char* what;
        int tool;
        std::vector<int> selected;
        // A bare { 0 } is the centre of note 0, and { -1, x, y } is a plain point in the view.
        // Equal `from` and `to` make a click.
        At from, to;
        int mods;
        std::vector<int> selectedAfter;
        // The complete log in order: a callback that should not have fired fails the row as much
        // as a missing one.
        juce::StringArray log;
        std::map<int, double> cents; ///< the committed map's cents (when it was committed)
        double pxPerSec = 100.0;
    };
    // The note runs from x = 106 to 155 with its centre at 130.5, so 24 px to the right is 154.5,
    // half a pixel inside its end.
    const float rightEdgeOf0 = 24.0f; // the first note is 49 px wide
    // The expected values follow from the geometry. Moving note 0 by 200 px asks for 2.00 s, but
    // its end may only reach 1.70 - 0.03 = 1.67 s, which is a shift of 0.67. Dragging note 1 up
    // 5.4 px is 0.45 of a semitone: 63.8 + 0.45 = 64.25 goes to 64, so 20 cents, or 45 with Alt.
    // Drawing from x = 400 starts at (400 - 56) / 100 = 3.44 s. At 42 px/s a note of 0.5 s is 21 -
    // 1 = 20 px wide.
    const Case cases[] = {
        { "a click selects the note and plays it while pressed",
          pointerTool,
          {},
          { 0 },
          { 0 },
          0,
          { 0 },
          { "hear 0 0", "hear end" },
          {} },
        { "Ctrl+click adds a note", pointerTool, { 0 }, { 2 }, { 2 }, cmd, { 0, 2 }, { "hear 2 0", "hear end" }, {} },
        { "Ctrl+click on a selected note takes it out",
          pointerTool,
          { 0, 2 },
          { 0 },
          { 0 },
          cmd,
          { 2 },
          { "hear 0 0", "hear end" },
          {} },
        { "a drag up a row moves the selection a semitone",
          pointerTool,
          { 0, 2 },
          { 0 },
          { 0, 0.0f, -12.0f },
          0,
          { 0, 2 },
          { "hear 0 0", "hear 0 100", "hear end", "commit" },
          { { 0, 100.0 }, { 2, 100.0 } } },
        { "a drag under 5 px decides nothing",
          pointerTool,
          {},
          { 0 },
          { 0, 3.0f, -4.0f },
          0,
          { 0 },
          { "hear 0 0", "hear end" },
          {} },
        { "0.45 semitone up on a note 20 c flat of E lands on E",
          pointerTool,
          {},
          { 1 },
          { 1, 0.0f, -5.4f },
          0,
          { 1 },
          { "hear 1 0", "hear 1 20", "hear end", "commit" },
          { { 1, 20.0 } } },
        { "with Alt the pitch drag is free",
          pointerTool,
          {},
          { 1 },
          { 1, 0.0f, -5.4f },
          alt,
          { 1 },
          { "hear 1 0", "hear 1 45", "hear end", "commit" },
          { { 1, 45.0 } } },
        { "a drag right moves the note in time",
          pointerTool,
          {},
          { 0 },
          { 0, 30.0f, 0.0f },
          alt,
          { 0 },
          { "hear 0 0", "hear end", "shift 0.30" },
          {} },
        { "not before the take's start",
          pointerTool,
          {},
          { 0 },
          { 0, -200.0f, 0.0f },
          alt,
          { 0 },
          { "hear 0 0", "hear end", "shift -0.50" },
          {} },
        { "not past the next note's end less 0.03 s",
          pointerTool,
          {},
          { 0 },
          { 0, 200.0f, 0.0f },
          alt,
          { 0 },
          { "hear 0 0", "hear end", "shift 0.67" },
          {} },
        { "a band over two notes selects them",
          pointerTool,
          { 2 },
          { -1, 80.0f, 60.0f },
          { -1, 230.0f, 300.0f },
          0,
          { 0, 1 },
          {},
          {} },
        { "a band with Shift adds to the selection",
          pointerTool,
          { 2 },
          { -1, 80.0f, 60.0f },
          { -1, 160.0f, 300.0f },
          shift,
          { 0, 2 },
          {},
          {} },
        { "Alt in the empty roll draws a note on the row",
          pointerTool,
          {},
          { -1, 400.0f, 200.0f },
          { -1, 450.0f, 200.0f },
          alt,
          {},
          { "draw 3.44 3.94 57" },
          {} },
        { "the end dragged before the start stops 0.03 s after it",
          pointerTool,
          {},
          { 0, rightEdgeOf0, 0.0f },
          { 0, -100.0f, 0.0f },
          0,
          {},
          { "span 0 0.50 0.53" },
          {} },
        // Only a note at least 20 px wide has edges to drag.
        { "the end of a note 20 px wide (42 px/s) is dragged",
          pointerTool,
          {},
          { 0, 9.0f, 0.0f },
          { 0, -100.0f, 0.0f },
          0,
          {},
          { "span 0 0.50 0.53" },
          {},
          42.0 },
        { "a note 19 px wide (40 px/s) has no edge: the press there selects it",
          pointerTool,
          {},
          { 0, 8.5f, 0.0f },
          { 0, 8.5f, 0.0f },
          0,
          { 0 },
          { "hear 0 0", "hear end" },
          {},
          40.0 },
        { "a drag on the ruler seeks as it goes and at the release",
          pointerTool,
          {},
          { -1, 100.0f, 10.0f },
          { -1, 156.0f, 10.0f },
          0,
          {},
          { "seek 1.00", "seek 1.00" },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new roll for each row, so no selection, edit or log entry is carried into the next.
        Roll r;
        auto v = r.view.geometry().view();
        v.pxPerSec = c.pxPerSec;
        // The zoom comes before the stroke because the points in the table are relative to the
        // note's rectangle, which changes with it.
        r.view.geometry().setView(v);
        r.view.setTool(c.tool);
        r.view.setSelection(c.selected);
        svtest::drag(r.view, c.from.in(r), c.to.in(r), ModifierKeys(c.mods));
        EXPECT_EQ(r.view.selection(), c.selectedAfter);
        EXPECT_EQ(r.log.joinIntoString(" | "), c.log.joinIntoString(" | "));
        // Whatever the stroke did, the release has to leave no drag running.
        EXPECT_EQ(r.view.dragMode(), 0);
        // Rows without cents need no check here: a commit they did not expect would already show
        // in the log.
        if (!c.cents.empty())
        {
            ASSERT_EQ(r.committed.size(), c.cents.size());
            for (const auto& [note, cents] : c.cents)
                EXPECT_DOUBLE_EQ(r.committed[note].cents, cents) << note;
            EXPECT_EQ(r.view.edits(), r.committed) << "the roll shows what it committed";
        }
    }
}

TEST(RollStrokes, TheRulerDrawsALoopOnTheBeatsAndAClickInsideSwitchesIt)
{
    Roll r;
    RollGrid grid;
    // Beats of 0.5 s are 50 px apart in this roll, at x = 56, 106, 156 and so on.
    grid.kind = 1;
    grid.beatSec = 0.5;
    r.view.setGrid(grid);
    r.view.onLoop = [&r](double a, double b, bool on) {
        r.log.add("loop " + juce::String(a, 2) + " " + juce::String(b, 2) + (on ? " on" : " off"));
    };
    // Too short for a loop, so it seeks to where it was released, (159 - 56) / 100 = 1.03 s,
    // without snapping to a beat.
    svtest::drag(r.view, { 156.0f, 10.0f }, { 159.0f, 10.0f });
    EXPECT_EQ(r.log, juce::StringArray { "seek 1.03" }) << "3 px is a click";
    r.log.clear();
    // x = 160 and 270 are 1.04 and 2.14 s, whose nearest beats are 1.00 and 2.00.
    svtest::drag(r.view, { 160.0f, 10.0f }, { 270.0f, 10.0f });
    EXPECT_EQ(r.log, juce::StringArray { "loop 1.00 2.00 on" }) << "snapped to the beats";
    r.log.clear();
    // x = 200 is 1.44 s, inside the loop just drawn. The view has to remember that loop itself,
    // since the callback here only logs it.
    svtest::click(r.view, { 200.0f, 10.0f });
    EXPECT_EQ(r.log, juce::StringArray { "loop 1.00 2.00 off" });
}

TEST(RollStrokes, PenStrokesWriteAndRubOutTheDrawnCurve)
{
    Roll r;
    r.view.setTool(penTool);
    // Right to left across the first note (0.5 .. 1.0 s), on the row of MIDI 62.
    const float y = r.view.geometry().yOf(62.0);
    // x = 146 and 116 are 0.90 and 0.60 s. The stroke runs backwards in time, yet the line must be
    // stored from its earlier end.
    svtest::drag(r.view, { 146.0f, y }, { 116.0f, y });
    ASSERT_EQ(r.log, juce::StringArray { "commit" });
    ASSERT_EQ(r.committed.count(0), 1u);
    const auto& pen = r.committed[0];
    // Frames are 10 ms, one pixel at this zoom: 0.60 s is frame 60 and 0.90 s is frame 90, which
    // makes 31 frames with both ends.
    EXPECT_EQ(pen.penStart, 60);
    ASSERT_EQ(pen.penLine.size(), 31u) << "every frame between the two points";
    for (const float v : pen.penLine)
        EXPECT_NEAR(v, 62.0, 0.05);
    EXPECT_GT(r.previews, 0);

    // Alt rubs out the middle, then the rest: with nothing else edited the record goes.
    svtest::drag(r.view, { 126.0f, y }, { 136.0f, y }, ModifierKeys(alt));
    // Read before the next stroke, which takes this record out of the map.
    const auto& rubbed = r.view.edits().at(0);
    EXPECT_EQ(rubbed.penStart, 60);
    // The rubbing covered frames 70 to 80, and index 10 is frame 60 + 10 = 70. Rubbed frames
    // become NaN and keep their places, so penStart does not move.
    EXPECT_TRUE(std::isnan(rubbed.penLine[10]));
    // From 0.44 to 1.04 s, past both ends of the line, so no drawn frame is left.
    svtest::drag(r.view, { 100.0f, y }, { 160.0f, y }, ModifierKeys(alt));
    EXPECT_TRUE(r.view.edits().empty());
}

TEST(RollStrokes, TheVibratoBrushRaisesTheSelectionAndSaysHowFar)
{
    Roll r;
    r.view.setTool(vibratoBrush);
    r.view.setSelection({ 0, 2 });
    const auto from = r.centre(0);
    // The press and the drag are sent without a release, because the test has to look at the edits
    // while the brush is still running.
    r.view.mouseDown(svtest::mouseAt(r.view, from, from));
    r.view.mouseDrag(svtest::mouseAt(r.view, from.translated(0.0f, -300.0f), from, {}, true));
    EXPECT_DOUBLE_EQ(r.view.edits().at(0).vibrato, 2.0);
    // Note 2 was never touched by the pointer: a press on one selected note brushes the whole
    // selection.
    EXPECT_DOUBLE_EQ(r.view.edits().at(2).vibrato, 2.0);
    EXPECT_EQ(r.log.size(), 0) << "nothing committed while the brush runs";

    // A tool change in the middle puts the edits back.
    r.view.setTool(pointerTool);
    // The stroke was never released, so the edits must return to what they were at its start,
    // which was none.
    EXPECT_TRUE(r.view.edits().empty());
    EXPECT_EQ(r.view.dragMode(), 0);

    r.view.setTool(driftBrush);
    // This stroke does include the release, so its result is read from `committed` and not from
    // the view's running edits.
    svtest::drag(r.view, from, from.translated(0.0f, -300.0f));
    EXPECT_DOUBLE_EQ(r.committed.at(0).drift, 1.5) << "the drift brush stops at 1.5";
}

TEST(RollStrokes, ADoubleClickPullsTheNoteOntoTheScaleAndAnEmptyOneFitsTheTake)
{
    Roll r(0); // C major
    const auto at = r.centre(1);
    r.view.mouseDoubleClick(svtest::mouseAt(r.view, at, at));
    // The note is sung at 63.8 and the nearest note of the scale is E, 64, hence 20 cents up.
    EXPECT_DOUBLE_EQ(r.committed.at(1).cents, 20.0);
    EXPECT_EQ(r.view.selection(), std::vector<int> { 1 });

    // Only a double-click on the empty note area fits the take.
    struct Case
    {
        const char* what;
        juce::Point<float> at;
        bool fits;
    };
    // The first two points are outside the note area, which starts at x = 56 and y = 26. At 400
    // px/s x = 600 is 1.36 s, within the time of note 1, but y = 300 lies far below its row, so
    // the third point is empty.
    for (const auto& c : { Case { "on the ruler", { 300.0f, 10.0f }, false },
                           Case { "on the key strip", { 20.0f, 200.0f }, false },
                           Case { "on the empty roll", { 600.0f, 300.0f }, true } })
    {
        SCOPED_TRACE(c.what);
        Roll zoomed;
        auto v = zoomed.view.geometry().view();
        v.pxPerSec = 400.0;
        zoomed.view.geometry().setView(v);
        zoomed.view.mouseDoubleClick(svtest::mouseAt(zoomed.view, c.at, c.at));
        // Only a change of zoom is looked for; the scale that a fit arrives at is not fixed here.
        EXPECT_EQ(zoomed.view.geometry().view().pxPerSec != 400.0, c.fits);
        EXPECT_TRUE(zoomed.committed.empty());
    }
}

TEST(RollKeys, TheRollCarriesOutWhatTheTableDecides)
{
    Roll r;
    // editKey's result is passed on: true when the roll used the key, false when it did not.
    const auto press = [&](int code, int mods = 0, juce::juce_wchar text = 0) {
        return r.view.editKey(juce::KeyPress(code, ModifierKeys(mods), text));
    };
    EXPECT_TRUE(press('A', cmd, 'a'));
    EXPECT_EQ(r.view.selection(), (std::vector<int> { 0, 1, 2 }));

    // Up: a semitone on each, heard on the first selected note.
    EXPECT_TRUE(press(juce::KeyPress::upKey));
    for (int n = 0; n < 3; ++n)
        EXPECT_DOUBLE_EQ(r.committed.at(n).cents, 100.0);
    EXPECT_TRUE(r.log.contains("hear 0 100"));
    // Kept to play the part of a late timer: the next key starts a newer audition, and this token
    // then no longer matches.
    const int first = r.view.auditionToken();
    EXPECT_TRUE(press(juce::KeyPress::downKey, shift));
    // With Shift an arrow moves by 10 cents instead of 100, so 100 - 10 = 90.
    EXPECT_DOUBLE_EQ(r.committed.at(2).cents, 90.0);
    // The first timed end is stale: only the newest ends the audition.
    r.log.clear();
    r.view.endTimedAudition(first);
    EXPECT_TRUE(r.log.isEmpty());
    // The newest token does end the audition, which shows that the silence above came from the old
    // token.
    r.view.endTimedAudition(r.view.auditionToken());
    EXPECT_EQ(r.log, juce::StringArray { "hear end" });

    // Delete takes the edits off, then says there is nothing left to take off.
    EXPECT_TRUE(press(juce::KeyPress::deleteKey));
    // Taking the edits off is itself committed, as an empty map; without that commit the map would
    // still hold the 90 cents.
    EXPECT_TRUE(r.committed.empty());
    EXPECT_TRUE(r.view.flashText().startsWith("Back as sung"));
    // The key counts as used even when there is nothing to take off, and the flash is the only
    // effect checked.
    EXPECT_TRUE(press(juce::KeyPress::deleteKey));
    EXPECT_TRUE(r.view.flashText().startsWith("No edits to take off"));

    // Tools: M twice is back to the Pointer.
    EXPECT_TRUE(press('M', 0, 'm'));
    EXPECT_EQ(r.view.tool(), vibratoBrush);
    EXPECT_TRUE(press('M', 0, 'm'));
    EXPECT_EQ(r.view.tool(), pointerTool);

    // S over a note splits it at the time under the pointer.
    const juce::Point<float> over(206.0f, r.centre(1).y); // 1.5 s
    r.view.mouseMove(svtest::mouseAt(r.view, over, over));
    r.log.clear();
    EXPECT_TRUE(press('S', 0, 's'));
    EXPECT_EQ(r.log, juce::StringArray { "split 1 1.50" });
    r.view.mouseExit(svtest::mouseAt(r.view, over, over));
    // Leaving the view forgets the pointer's place, so a split cannot land at a time left over
    // from an earlier hover.
    EXPECT_FALSE(press('S', 0, 's')) << "no time under the pointer";
}

TEST(RollKeys, AKeysPreviewLastsTheNotePlusAMomentWithinItsFloorAndCap)
{
    // max(0.5 s, min(length + 0.15 s, 1.6 s)): rows at each side of the
    // floor (a length of 0.35 s) and of the cap (1.45 s).
    const struct
    {
        double length;
        int ms;
    } rows[] = {
        { 0.1, 500 }, { 0.34, 500 }, { 0.36, 510 }, { 1.0, 1150 }, { 1.44, 1590 }, { 1.46, 1600 }, { 3.0, 1600 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.length);
        // Each length gets its own roll with a take of one note, replacing the three-note take
        // that the constructor set.
        Roll r;
        r.view.setResult(rolltest::makeTake({ { 0.5, row.length, 60.0 } }, 4.0));
        r.view.setSelection({ 0 });
        ASSERT_TRUE(r.view.editKey(juce::KeyPress(juce::KeyPress::upKey)));
        ASSERT_TRUE(r.log.contains("hear 0 100"));
        // The end is only scheduled, so the test reads its delay and does not wait for it.
        ASSERT_TRUE(r.view.timedAuditionPending());
        // A length of 0.36 s gives 0.36 + 0.15 = 0.51 s, just over the floor; 1.46 s gives 1.61 s,
        // cut to 1.6 s. One millisecond is allowed for rounding seconds to whole milliseconds.
        EXPECT_NEAR(r.view.timedAuditionMs(), row.ms, 1);
    }
}

TEST(RollKeys, NWalksToTheNextNoteToCheckRoundTheEnd)
{
    Roll r;
    // One text for each note, where an empty one means nothing to check. From note 2 the search
    // has to wrap round to reach note 0.
    r.view.setDoubts({ "pitch unsure", "", "" });
    r.view.setSelection({ 2 });
    EXPECT_TRUE(r.view.editKey(juce::KeyPress('N', {}, 'n')));
    EXPECT_EQ(r.view.selection(), std::vector<int> { 0 });
    EXPECT_TRUE(r.log.contains("hear 0 0"));

    r.view.setDoubts({ "", "", "" });
    r.view.setSelection({ 1 });
    // Called directly and with no doubts left, the walk has to come to an end and leave the
    // selection alone.
    r.view.nextUnsure(false);
    EXPECT_EQ(r.view.selection(), std::vector<int> { 1 }) << "nothing to check: nothing happens";
}

TEST(NoteMenu, ItemsForOneNoteSeveralAndWhatEachChoiceDoes)
{
    Roll r;
    // The items keep fixed places: 0 split, 1 join, 2 remove, 3 back as sung.
    auto items = r.view.noteMenuItems();
    EXPECT_EQ(items[2].text, "Remove the note") << "nothing selected yet";
    EXPECT_FALSE(items[1].enabled);
    r.view.setSelection({ 1 });
    items = r.view.noteMenuItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].text, "Split here");
    EXPECT_FALSE(items[1].enabled) << "one note: nothing to join";
    EXPECT_EQ(items[2].text, "Remove the note");
    EXPECT_TRUE(items[3].separatorBefore);

    r.view.setSelection({ 0, 1, 2 });
    items = r.view.noteMenuItems();
    EXPECT_TRUE(items[1].enabled);
    EXPECT_EQ(items[2].text, "Remove the selected notes");

    // Without a handler an item is greyed out. Back as sung stays enabled because the view carries
    // it out itself.
    r.view.onJoin = nullptr;
    r.view.onSplit = nullptr;
    r.view.onRemove = nullptr;
    for (const auto& item : r.view.noteMenuItems())
        EXPECT_EQ(item.enabled, item.id == NoteMenuItem::backAsSung) << item.text;

    Roll chosen;
    chosen.view.setSelection({ 0, 1, 2 });
    // Splitting uses the note and time that the menu was opened at; joining and removing pass no
    // note on to their callbacks.
    chosen.view.noteMenuChosen(NoteMenuItem::split, 1, 1.3);
    chosen.view.noteMenuChosen(NoteMenuItem::join, 1, 1.3);
    chosen.view.noteMenuChosen(NoteMenuItem::remove, 1, 1.3);
    chosen.view.noteMenuChosen(0, 1, 1.3); // dismissed
    EXPECT_EQ(chosen.log, (juce::StringArray { "split 1 1.30", "join", "remove" }));
    // No pitch was edited in this roll, so the choice shows up only as the flash.
    chosen.view.noteMenuChosen(NoteMenuItem::backAsSung, 1, 1.3);
    EXPECT_TRUE(chosen.view.flashText().startsWith("No edits to take off"));
}

TEST(RollReadout, TheHoveredNoteNamesItsPitchTimesAndCents)
{
    Roll r;
    const auto over = r.centre(1);
    r.view.mouseMove(svtest::mouseAt(r.view, over, over));
    const auto [title, detail] = r.view.hoverReadout();
    // The sung pitch 63.8 is named after its nearest semitone, 64, and the -20 c is its distance
    // from it.
    EXPECT_EQ(title, "E4");
    EXPECT_EQ(detail, "1.20 s   500 ms   -20 c   -10 dB");

    // While the note is dragged up a semitone the readout follows it.
    r.view.mouseDown(svtest::mouseAt(r.view, over, over));
    r.view.mouseDrag(svtest::mouseAt(r.view, over.translated(0.0f, -12.0f), over, {}, true));
    // One row up is 63.8 + 1 = 64.8, which snaps to 65, the F.
    EXPECT_EQ(r.view.hoverReadout().first, "F4");
    r.view.mouseUp(svtest::mouseAt(r.view, over.translated(0.0f, -12.0f), over, {}, true));
}
} // namespace notestrokestest

namespace notestrokestest
{
TEST(RollKeyStrip, TheHoveredNotesKeyIsLitAndTheRulerNumbersTheBars)
{
    Roll r;
    RollGrid grid;
    grid.kind = 1;
    grid.beatSec = 0.5;
    r.view.setGrid(grid);
    const auto over = r.centre(2);
    r.view.mouseMove(svtest::mouseAt(r.view, over, over));
    const auto image = r.view.createComponentSnapshot(r.view.getLocalBounds());
    const float k = r.view.geometry().view().pxPerSemitone;
    // The middle of the row, clear of the lines between keys. 67 is the hovered note's pitch; 65
    // has no note on it.
    const int lit = static_cast<int>(r.view.geometry().rowTop(67) + k / 2.0f);
    const int plain = static_cast<int>(r.view.geometry().rowTop(65) + k / 2.0f);
    EXPECT_EQ(image.getPixelAt(6, lit), juce::Colour(0xff3a3a3a)) << "the hovered note's key";
    EXPECT_EQ(image.getPixelAt(6, plain), juce::Colour(0xff181818));
    // Bar 2 starts at 2 s (x 256): its tick down the ruler's foot, its number beside it.
    EXPECT_EQ(image.getPixelAt(256, 20), juce::Colour(0xff404040));
    // One bright pixel beside the tick is enough: it shows that a number is drawn, not which
    // number.
    bool numbered = false;
    for (int x = 261; x < 275 && !numbered; ++x)
        for (int y = 6; y < 18 && !numbered; ++y)
            numbered = image.getPixelAt(x, y).getBrightness() > 0.3f;
    EXPECT_TRUE(numbered);

    // A key is named as its row's height allows: every key from 12.5 px,
    // C, E, G and A from 6.5 px, C and G in the least rows (5 px).
    r.view.mouseExit(svtest::mouseAt(r.view, { 700.0f, 300.0f }, { 700.0f, 300.0f }));
    const struct
    {
        float rows;
        int key;
        bool named;
    } labels[] = {
        { 12.5f, 62, true }, { 12.4f, 62, false }, { 6.5f, 64, true },
        { 6.4f, 64, false }, { 5.0f, 67, true },   { 5.0f, 64, false },
    };
    for (const auto& l : labels)
    {
        SCOPED_TRACE(testing::Message() << "key " << l.key << " in rows of " << l.rows << " px");
        auto v = r.view.geometry().view();
        v.pxPerSemitone = l.rows;
        // Puts the key 8 semitones below the top, so its row is in view at each of the row heights
        // tried.
        v.topPitch = l.key + 8.0;
        r.view.geometry().setView(v);
        // The rows at each side of a limit differ by 0.1 px, so a view that rounded or clamped the
        // height would make the result meaningless.
        ASSERT_FLOAT_EQ(r.view.geometry().view().pxPerSemitone, l.rows);
        const auto strip = r.view.createComponentSnapshot(r.view.getLocalBounds());
        // Rounded up, so that the first line of pixels counted is inside this key's row and not
        // shared with the one above.
        const int top = static_cast<int>(std::ceil(r.view.geometry().rowTop(l.key)));
        // The threshold of 0.2 is above a plain key's 0x18 (0.09) but below a lit key's 0x3a
        // (0.23). A key still lit from the hover would count as ink throughout, which is why the
        // pointer left the roll first.
        int ink = 0;
        for (int y = top; y < static_cast<int>(r.view.geometry().rowTop(l.key) + l.rows); ++y)
            for (int x = 2; x < 46; ++x)
                ink += strip.getPixelAt(x, y).getBrightness() > 0.2f ? 1 : 0;
        EXPECT_EQ(ink > 0, l.named) << ink << " pixels of ink";
    }
}
} // namespace notestrokestest

namespace notestrokestest
{
TEST(RollOverlays, TheProgressCardFillsToItsClampedShareAndTheFlashStepsUnderTheNotice)
{
    Roll r;
    // The card: 260 x 70 in the middle of the note area (56, 26, 744, 374).
    const int barY = 26 + 374 / 2 - 35 + 53;
    // The card's left edge is 56 + 372 - 130 = 298 and the bar starts 18 px inside it, at 316.
    // This point, x = 538, is near the bar's right end, so it is lit at a full share and dark at a
    // quarter.
    const int barEnd = 56 + 744 / 2 - 130 + 18 + 222;
    // A share over 1 has to fill the bar and go no further.
    r.view.setProgress("Transcribing", 1.5);
    auto image = r.view.createComponentSnapshot(r.view.getLocalBounds());
    EXPECT_EQ(image.getPixelAt(barEnd, barY), juce::Colour(0xffeeeeee)) << "full";
    r.view.setProgress("Transcribing", 0.25);
    image = r.view.createComponentSnapshot(r.view.getLocalBounds());
    EXPECT_EQ(image.getPixelAt(barEnd, barY), juce::Colour(0xff2b2b2b)) << "a quarter";
    r.view.setProgress({}, -1.0);

    auto flashTop = [&](int from) {
        const auto shot = r.view.createComponentSnapshot(r.view.getLocalBounds());
        // The first row of a box's fill in the flash's column, searched down from `from`.
        for (int y = from; y < 100; ++y)
            if (shot.getPixelAt(770, y) == juce::Colour(0xff2a2a2a))
                return y;
        // A box that is not found gives -1, which is far from any expected top and fails the
        // comparison.
        return -1;
    };
    r.view.flash("Saved");
    EXPECT_NEAR(flashTop(26), 33, 1);
    r.view.setRenderNotice("Rendering 2 notes");
    EXPECT_NEAR(flashTop(26), 33, 1) << "the notice in the flash's old place";
    // Starting at 56 skips the fill of the notice, which begins at about 33, so the next match is
    // the flash's own box.
    EXPECT_NEAR(flashTop(56), 61, 1) << "the flash under the notice";
}
} // namespace notestrokestest

namespace notestrokestest
{
TEST(RollOverlays, WhatFloatsOverTheRollLiesOverThePlayhead)
{
    // Each box over the roll with the playing playhead's column through a
    // part of it where no text is drawn: the box shows there, not the
    // playhead (which shows at the same place without the box).
    Roll r;
    // Taken before any case runs. The probe for the readout is 3 px in from this corner and 12 px
    // below the box's top.
    const auto readoutAt = r.view.noteRect(1).getTopLeft(); // the hover readout's box starts here, 30 px up
    struct Case
    {
        const char* name;
        // Each case undoes its own box, because all of them share one roll and the next one starts
        // by checking for a bare playhead.
        std::function<void(Roll&)> show, hide;
        int x, y;
    };
    const Case cases[] = {
        { "the flash", [](Roll& o) { o.view.flash("Saved"); }, [](Roll& o) { o.view.clearFlash(); }, 788, 34 },
        { "the render notice", [](Roll& o) { o.view.setRenderNotice("Rendering 2 notes"); },
          [](Roll& o) { o.view.setRenderNotice({}); }, 788, 34 },
        { "the progress card", [](Roll& o) { o.view.setProgress("Transcribing", 0.5); },
          [](Roll& o) { o.view.setProgress({}, -1.0); }, 398, 218 },
        { "the speed strip", [](Roll& o) { o.view.setTool(speedTool); }, [](Roll& o) { o.view.setTool(0); }, 760,
          380 },
        { "the hover readout",
          [](Roll& o) {
              const auto over = o.centre(1);
              o.view.mouseMove(svtest::mouseAt(o.view, over, over));
          },
          [](Roll& o) { o.view.mouseExit(svtest::mouseAt(o.view, { 700.0f, 300.0f }, { 700.0f, 300.0f })); },
          static_cast<int>(readoutAt.x) + 3, static_cast<int>(readoutAt.y) - 30 + 12 },
    };
    const auto bright = [&](int x, int y) {
        const auto image = r.view.createComponentSnapshot(r.view.getLocalBounds());
        return image.getPixelAt(x, y).getBrightness() > 0.5f;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The pixel's centre turned back into seconds, so the playhead falls on the probed column:
        // x = 788 gives 7.325 s.
        r.view.setPlayhead((c.x + 0.5 - 56.0) / 100.0, true);
        // Asserted first, since a dark pixel afterwards proves nothing unless the playhead was
        // bright there without the box.
        ASSERT_TRUE(bright(c.x, c.y)) << "the playhead's column";
        c.show(r);
        EXPECT_FALSE(bright(c.x, c.y)) << "the playhead drawn over it";
        c.hide(r);
    }
}
} // namespace notestrokestest

namespace notestrokestest
{
TEST(RollStrokes, AStrokeWhoseTakeWasReplacedIsDroppedAndTheGridSnapsTimeMoves)
{
    // Another take arrives while a note's end is dragged and while a note is
    // moved: neither reaches the editor (their note indices are the old take's).
    for (const bool edge : { true, false })
    {
        SCOPED_TRACE(edge ? "end drag" : "move");
        Roll r;
        const auto box = r.view.noteRect(2);
        // One pixel inside the right edge takes hold of the note's end; the centre takes hold of
        // the whole note.
        const juce::Point<float> from =
            edge ? juce::Point<float>(box.getRight() - 1.0f, box.getCentreY()) : box.getCentre();
        r.view.mouseDown(svtest::mouseAt(r.view, from, from));
        // The new take has one note, so the index 2 held since the press no longer exists in it.
        r.view.setResult(rolltest::makeTake({ { 0.5, 0.5, 60.0 } }, 3.0));
        r.view.mouseDrag(svtest::mouseAt(r.view, from.translated(0.0f, -24.0f), from, {}, true));
        r.view.mouseUp(svtest::mouseAt(r.view, from.translated(0.0f, -24.0f), from, {}, true));
        EXPECT_TRUE(r.committed.empty());
        EXPECT_FALSE(r.log.contains("commit"));
        EXPECT_EQ(r.view.dragMode(), 0);
    }

    // With bars of 0.5 s beats a move without Alt puts the note's start on a sixteenth.
    Roll r;
    RollGrid grid;
    grid.kind = 1;
    grid.beatSec = 0.5;
    r.view.setGrid(grid);
    // 30 px asks for 0.30 s, a start at 0.80. A sixteenth is 0.5 / 4 = 0.125 s and the nearest one
    // is 0.75, so the shift is 0.25.
    svtest::drag(r.view, r.centre(0), r.centre(0).translated(30.0f, 0.0f));
    EXPECT_TRUE(r.log.contains("shift 0.25")) << r.log.joinIntoString(" | ");
}
} // namespace notestrokestest

namespace notestrokestest
{
TEST(RollStrokes, AHarmonyNoteIsSelectedMovedByRowsAndOffersItsMenu)
{
    Roll r;
    // A third above the first note, where no note of the take lies.
    r.view.setVoiceNotes({ { 0.5, 1.0, 64.0, 0, 1 } }, { "V1", "V2" }, 0);
    // The voice comes before the note here, the reverse of the last two values given to
    // setVoiceNotes above.
    r.view.onVoiceNotePitch = [&r](int voice, int note, double row) {
        r.log.add("voice " + juce::String(voice) + " note " + juce::String(note) + " to " + juce::String(row));
    };
    r.view.onVoiceNoteMenu = [&r](int voice, int note) {
        r.log.add("menu " + juce::String(voice) + " " + juce::String(note));
    };
    const juce::Point<float> at(r.view.geometry().xOf(0.75), r.view.geometry().yOf(64.0));
    // 24 px is two rows of 12, so the pitch reported is 64 + 2 = 66.
    svtest::drag(r.view, at, at.translated(0.0f, -24.0f));
    // Pressed at the old place: the callback moved nothing, so the note is still on row 64.
    svtest::click(r.view, at, ModifierKeys(ModifierKeys::rightButtonModifier));
    EXPECT_EQ(r.log, (juce::StringArray { "voice 1 note 0 to 66", "menu 1 0" }));
    EXPECT_TRUE(r.view.selection().empty()) << "the take's notes stay as they were";
}
} // namespace notestrokestest

namespace notestrokestest
{
/** Whether the pixel at `at` is lit above the empty roll beside it, on the
    same row at `emptyX` (the rows' shading differs). */
bool litAt(const juce::Image& image, juce::Point<float> at, float emptyX)
{
    // The two pixels are compared by the sum of their channels, and the margin of 60 keeps small
    // differences in shading from counting as a note.
    const auto lit = image.getPixelAt(juce::roundToInt(at.x), juce::roundToInt(at.y));
    const auto empty = image.getPixelAt(juce::roundToInt(emptyX), juce::roundToInt(at.y));
    return lit.getRed() + lit.getGreen() + lit.getBlue() > empty.getRed() + empty.getGreen() + empty.getBlue() + 60;
}

TEST(RollStrokes, ANoteWhoseEndIsDraggedAndADraggedHarmonyNoteAreDrawnWhereTheyWouldLand)
{
    Roll r;
    const auto& g = r.view.geometry();
    // 2.8 s is past the last note's end at 2.5 s, so the roll is empty there on every row.
    const float emptyX = g.xOf(2.8);
    // Paints the view anew at each call, so an image kept from before an event does not show what
    // the event did.
    const auto snapshot = [&r] { return r.view.createComponentSnapshot(r.view.getLocalBounds()); };
    const auto rowMiddle = [&g](double pitch) { return g.rowTop(pitch) + 6.0f; };

    // Note 0 (0.5 to 1.0 s) has its end dragged to 1.5 s: the note itself
    // reaches there before the release, and goes back with no answer.
    const juce::Point<float> end(g.xOf(1.0), rowMiddle(60.0));
    // The press is at x = 156, one pixel to the right of the drawn end at 155, and still takes
    // hold of it.
    r.view.mouseDown(svtest::mouseAt(r.view, end, end));
    const auto to = end.translated(50.0f, 0.0f);
    r.view.mouseDrag(svtest::mouseAt(r.view, to, end, {}, true));
    EXPECT_NEAR(r.view.noteRect(0).getRight(), g.xOf(1.5) - 1.0f, 0.5f);
    // 1.3 s is past the old end at 1.0 s, so only the stretched note can light this point.
    EXPECT_TRUE(litAt(snapshot(), { g.xOf(1.3), rowMiddle(60.0) }, emptyX)) << "the note is drawn over its new span";
    r.view.mouseUp(svtest::mouseAt(r.view, to, end, {}, true));
    EXPECT_EQ(r.log, juce::StringArray { "span 0 0.50 1.50" });
    // The new span was only reported. No new take came back, so the note returns to its old
    // length.
    EXPECT_NEAR(r.view.noteRect(0).getRight(), g.xOf(1.0) - 1.0f, 0.5f) << "the roll shows the take it has";

    // A harmony note a third above note 0 dragged two rows up: drawn there,
    // not on its own row, until the release.
    r.view.setVoiceNotes({ { 0.5, 1.0, 64.0, 0, 1 } }, { "V1", "V2" }, 0);
    const juce::Point<float> at(g.xOf(0.75), g.yOf(64.0));
    r.view.mouseDown(svtest::mouseAt(r.view, at, at));
    const auto up = at.translated(0.0f, -24.0f);
    r.view.mouseDrag(svtest::mouseAt(r.view, up, at, {}, true));
    auto image = snapshot();
    EXPECT_TRUE(litAt(image, { at.x, rowMiddle(66.0) }, emptyX)) << "on the row it would move to";
    // The old row has to be empty as well, or the note would be drawn twice during the drag.
    EXPECT_FALSE(litAt(image, { at.x, rowMiddle(64.0) }, emptyX)) << "not on its own row";
    r.view.mouseUp(svtest::mouseAt(r.view, up, at, {}, true));
    image = snapshot();
    EXPECT_TRUE(litAt(image, { at.x, rowMiddle(64.0) }, emptyX));
    EXPECT_FALSE(litAt(image, { at.x, rowMiddle(66.0) }, emptyX));

    // The voices taken away under a drag (another window, an undo): the
    // drag goes on over nothing and its release moves nothing.
    r.log.clear();
    r.view.mouseDown(svtest::mouseAt(r.view, at, at));
    // Taken away between the press and the drag, so the note under the pointer is gone when both
    // later events arrive.
    r.view.setVoiceNotes({}, {}, 0);
    r.view.mouseDrag(svtest::mouseAt(r.view, up, at, {}, true));
    r.view.mouseUp(svtest::mouseAt(r.view, up, at, {}, true));
    EXPECT_TRUE(r.log.isEmpty()) << r.log.joinIntoString("; ");
}
} // namespace notestrokestest

namespace notestrokestest
{
TEST(RollStrokes, TheMiddleButtonAndCtrlAltGrabTheView)
{
    // The cast gives both values the type int; an enumerator beside an int would leave the braced
    // list without one common type.
    for (const int mods : { static_cast<int>(ModifierKeys::middleButtonModifier), cmd | alt })
    {
        SCOPED_TRACE(mods);
        Roll r;
        // Pressed on a note: the grab wins over the note.
        const auto from = r.centre(1);
        svtest::drag(r.view, from, from.translated(-100.0f, 0.0f), ModifierKeys(mods));
        // The view follows the pointer: 100 px to the left brings the time 1.0 s to the left edge.
        EXPECT_NEAR(r.view.geometry().view().startSec, 1.0, 1e-6);
        // No audition, shift or commit is logged, so the press never reached the note underneath.
        EXPECT_TRUE(r.log.isEmpty());
        EXPECT_TRUE(r.view.selection().empty());
    }
}
} // namespace notestrokestest
