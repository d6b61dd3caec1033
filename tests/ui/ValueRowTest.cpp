/*
 * Exercises ValueRow, a slider row whose value can also be typed, and the painting of PillButton.
 * Row wraps a ValueRow of known width, collects what onChange reports and queues the delayed
 * single clicks, so a test can run them by hand. Gestures go in through pointer::drag and typed
 * text through beginTyping and parseTyped. The tests then check the stored value and the reports:
 * changes during a gesture arrive as live reports, its end as a final one. The pill tests read
 * pixels from snapshots.
 */
#include "tests/support/juce/PointerEvents.h"
#include "ui/Fonts.h"
#include "ui/PillButton.h"
#include "ui/ValueRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr float trackY = 34.0f; // in the bottom 16 px of a 40 px row
constexpr float labelY = 10.0f; // on the label line
constexpr float labelX = 20.0f; // left of the value text

/** A 212 x 40 row (its track is 200 px wide) that records its reports. */
struct Row
{
    // final is false for a change in the middle of a gesture and true for the report that ends it.
    // The word is special to C++ only in certain places, so it can name a field.
    struct Report
    {
        double value;
        bool final;
    };
    ValueRow row;
    std::vector<Report> reports;
    std::vector<std::function<void()>> pending; ///< the delayed single clicks

    Row(double minimum = 0.0, double maximum = 1.0, double defaultValue = 0.0, double step = 0.01)
    {
        row.minimum = minimum;
        row.maximum = maximum;
        row.defaultValue = defaultValue;
        // Starts on the default; a test that needs another start sets value afterwards.
        row.value = defaultValue;
        row.step = step;
        row.setSize(212, 40);
        // This callback and the next capture this, so a Row has to stay where it was built.
        row.onChange = [this](double v, bool final) { reports.push_back({ v, final }); };
        // Takes the place of the row's own timer: the call is kept, not timed, and runs when a
        // test invokes it.
        row.schedule = [this](int delayMs, std::function<void()> f) {
            EXPECT_EQ(delayMs, 420);
            pending.push_back(std::move(f));
        };
    }
    /** x on the track of value v. */
    float xOf(double v) const
    {
        // The track leaves 6 px free on each side of the 212 px row: 0.5 in a range of 0 to 1 is
        // at 6 + 0.5 * 200 = 106. A value outside the range gives an x outside the track, which
        // the clamping case relies on.
        return 6.0f + static_cast<float>((v - row.minimum) / (row.maximum - row.minimum)) * 200.0f;
    }
    // Opens the field, fills it and accepts the text; parseTyped(false) would be Escape.
    void type(const juce::String& text)
    {
        row.beginTyping();
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_NE(row.textEditor(), nullptr);
        row.textEditor()->setText(text, juce::dontSendNotification);
        row.parseTyped(true);
    }
};

TEST(ValueRow, PressOnTheTrackTakesThePointersPlaceAndSnapsOntoTheDefault)
{
    struct Case
    {
        const char* what;
        double defaultValue, start, pressAt, want;
        size_t liveReports; // before the release's final report
    };
    // Snapping is measured against the range: on 0 to 1, a press at 0.52 is 0.02 from the default
    // 0.5 and lands on it, while 0.54 is 0.04 away and stays. A press at -0.2 is at x 6 - 40 = -34
    // and is clamped to 0.
    const Case cases[] = {
        { "the middle of the track", 0.0, 0.0, 0.5, 0.5, 1 },
        { "2 % of the range from the default lands on it", 0.5, 0.9, 0.52, 0.5, 1 },
        { "4 % from the default does not", 0.5, 0.9, 0.54, 0.54, 1 },
        { "on the value it already holds: stored nothing, reports only the end", 0.0, 0.3, 0.3, 0.3, 0 },
        { "left of the track clamps to the minimum", 0.5, 0.5, -0.2, 0.0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Row r(0.0, 1.0, c.defaultValue);
        r.row.value = c.start;
        // The list of moves is empty: a press and a release at the same place.
        pointer::drag(r.row, r.xOf(c.pressAt), trackY, {});
        EXPECT_NEAR(r.row.value, c.want, 1e-9);
        ASSERT_EQ(r.reports.size(), c.liveReports + 1);
        EXPECT_TRUE(r.reports.back().final) << "a press in the track zone always ends with a final report";
        EXPECT_EQ(r.reports.back().value, r.row.value);
    }
}

TEST(ValueRow, DragMovesByTheRangeOverTheTrackAndShiftDragsAtAFifth)
{
    struct Case
    {
        const char* what;
        float pressX, pressY;
        juce::ModifierKeys mods;
        float dx;
        double start, want;
    };
    const auto none = juce::ModifierKeys();
    // 200 px cover the range of 2, so 1 px is 0.01: 40 px add 0.4, or 0.08 with Shift. From 0.2,
    // -22 px give -0.02, near enough to the default 0 to catch a press on the track, but not a
    // drag. In the track zone without Shift, the press at x 6 jumps to -1, and 150 px further on
    // is -1 + 1.5 = 0.5.
    const Case cases[] = {
        { "from the label, 40 px of 200 on a range of 2", labelX, labelY, none, 40.0f, 0.2, 0.6 },
        { "from the label, back across the default without sticking", labelX, labelY, none, -22.0f, 0.2, -0.02 },
        { "Shift on the label: a fifth", labelX, labelY, pointer::shift(), 40.0f, 0.2, 0.28 },
        { "Shift in the track zone: relative too, a fifth", 150.0f, trackY, pointer::shift(), -50.0f, 0.0, -0.1 },
        { "without Shift in the track zone: the pointer's place", 6.0f, trackY, none, 150.0f, 0.0, 0.5 },
        { "far past the end clamps to the maximum", labelX, labelY, none, 400.0f, 0.5, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Row r(-1.0, 1.0, 0.0);
        r.row.value = c.start;
        // Two moves, halfway and then the full way: the result must follow the distance from the
        // press, not the number of moves.
        pointer::drag(r.row, c.pressX, c.pressY, { c.pressX + c.dx / 2.0f, c.pressX + c.dx }, c.mods);
        EXPECT_NEAR(r.row.value, c.want, 1e-9);
        // The value over the step must be a whole number; the tolerance is there because 0.01 has
        // no exact binary form.
        EXPECT_NEAR(r.row.value / r.row.step, std::round(r.row.value / r.row.step), 1e-6) << "a whole step";
        ASSERT_FALSE(r.reports.empty());
        // Stops one short of the end, since the last report is the final one checked below.
        for (size_t i = 0; i + 1 < r.reports.size(); ++i)
            EXPECT_FALSE(r.reports[i].final) << "live reports while dragging";
        EXPECT_TRUE(r.reports.back().final);
    }
}

TEST(ValueRow, AClickOnTheLabelWithoutMovingChangesAndReportsNothing)
{
    Row r;
    r.row.value = 0.3;
    // 2 px still count as a click; the mixed-state test below moves 3 px to make a drag.
    pointer::drag(r.row, labelX, labelY, { labelX + 2.0f });
    EXPECT_EQ(r.row.value, 0.3);
    EXPECT_TRUE(r.reports.empty());
}

TEST(ValueRow, TypedTextIsReadScaledAndClamped)
{
    // With this left/right formatter the row reads a leading l as a minus sign: l 20 gives -0.2
    // here, but a plain 20 in a row without it.
    const auto leftRight = [](double v) { return juce::String(v < 0 ? "left " : "right ") + juce::String(v); };
    struct Case
    {
        const char* typed;
        double minimum, maximum, defaultValue, step, typingScale;
        bool pan;
        double want;
    };
    // The number typed is divided by typingScale: 50 / 100 = 0.5, and 250 / 100 = 2.5 is clamped
    // to 2. Off, instant and none mean 0, in upper or lower case and among other words, and that 0
    // is clamped too: in a range of 3 to 8 it gives 3. With a step of 0.1, 1.04 becomes 1.0.
    const Case cases[] = {
        { "50", 0, 1, 0, 0.01, 100, false, 0.5 },
        { "  50 %  ", 0, 1, 0, 0.01, 100, false, 0.5 },
        { "250", 0, 2, 1, 0.01, 100, false, 2.0 },         // out of range: clamped
        { "-30", 0, 1, 0.5, 0.01, 100, false, 0.0 },       // below: clamped
        { "Off", 3, 8, 5.5, 0.1, 1, false, 3.0 },          // 0, clamped into the range
        { "INSTANT please", 0, 400, 0, 1, 1, false, 0.0 }, //
        { "no NONE", -6, 6, 2, 0.1, 1, false, 0.0 },       //
        { "\xe2\x88\x92"
          "3,5 st",
          -6, 6, 0, 0.1, 1, false, -3.5 },           // U+2212 and a decimal comma
        { "l 20", -1, 1, 0, 0.01, 100, true, -0.2 }, // a left pan
        { "Left 20", -1, 1, 0, 0.01, 100, true, -0.2 },
        { "r 20", -1, 1, 0, 0.01, 100, true, 0.2 },
        { "l 20", -6, 6, 0, 0.1, 1, false, 6.0 },  // no pan formatter: 20, clamped
        { "+1.04", -6, 6, 0, 0.1, 1, false, 1.0 }, // to a whole step
    };
    for (const auto& c : cases)
    {
        // fromUTF8 is needed because one case holds a minus sign outside ASCII, which
        // juce::String's plain char constructor does not accept.
        SCOPED_TRACE(juce::String::fromUTF8(c.typed).toStdString());
        Row r(c.minimum, c.maximum, c.defaultValue, c.step);
        r.row.typingScale = c.typingScale;
        if (c.pan)
            r.row.formatter = leftRight;
        r.type(juce::String::fromUTF8(c.typed));
        EXPECT_NEAR(r.row.value, c.want, 1e-9);
        ASSERT_EQ(r.reports.size(), 1u);
        EXPECT_TRUE(r.reports[0].final);
        // Closing hides the editor but keeps it, so the pointer can still be used here.
        EXPECT_FALSE(r.row.textEditor()->isVisible());
    }
}

TEST(ValueRow, TextWithoutADigitEscapeAndAnEmptyFieldChangeNothing)
{
    // Without a digit there is no entry, and so not even a final report, unlike a gesture that
    // ends on the value it started from.
    for (const char* typed : { "abc", "-.", "" })
    {
        SCOPED_TRACE(typed);
        Row r;
        r.row.value = 0.3;
        r.type(typed);
        EXPECT_EQ(r.row.value, 0.3);
        EXPECT_TRUE(r.reports.empty());
    }
    Row r;
    r.row.value = 0.3;
    r.row.beginTyping();
    // 90 would change the value if it were accepted, so the unchanged 0.3 shows that Escape
    // dropped it.
    r.row.textEditor()->setText("90", juce::dontSendNotification);
    r.row.parseTyped(false); // Escape
    EXPECT_EQ(r.row.value, 0.3);
    EXPECT_TRUE(r.reports.empty());
    EXPECT_FALSE(r.row.textEditor()->isVisible());
    r.row.parseTyped(true); // a later loss of focus finds it closed
    EXPECT_TRUE(r.reports.empty());
}

TEST(ValueRow, TheFieldOpensWithTheNumberToTypeOver)
{
    struct Case
    {
        double value, step, typingScale;
        bool mixed;
        const char* want;
    };
    // The field shows the value times typingScale, with decimals to suit the step: 1.5 * 100 is
    // 150, 5.5 with a step of 0.1 keeps one decimal, and 20 with a step of 1 has none. A mixed row
    // opens empty, as it has no single number to offer.
    const Case cases[] = {
        { 1.5, 0.01, 100, false, "150" },   { 5.5, 0.1, 1, false, "5.5" }, { 20, 1, 1, false, "20" },
        { -0.35, 0.01, 100, false, "-35" }, { 0.4, 0.01, 100, true, "" },
    };
    for (const auto& c : cases)
    {
        Row r(-10, 10, 0, c.step);
        r.row.typingScale = c.typingScale;
        // One case shows 20 in a row whose maximum is 10 and still expects 20 in the field:
        // showValue does not clamp.
        r.row.showValue(c.value, c.mixed);
        r.row.beginTyping();
        EXPECT_EQ(r.row.textEditor()->getText(), c.want);
    }
}

TEST(ValueRow, ASingleClickOnTheValueTextTypesUnlessADoubleClickResets)
{
    Row r(0.0, 2.0, 1.0);
    r.row.value = 1.5;
    const auto text = r.row.valueTextArea();
    const float x = text.getCentreX();
    const float y = text.getCentreY();

    pointer::drag(r.row, x, y, {});
    ASSERT_EQ(r.pending.size(), 1u);
    EXPECT_EQ(r.row.textEditor(), nullptr) << "nothing opens before the delay";
    // Runs the delayed call as the timer would; this first opening is what creates the editor.
    r.pending[0]();
    ASSERT_NE(r.row.textEditor(), nullptr);
    EXPECT_TRUE(r.row.textEditor()->isVisible());
    EXPECT_TRUE(r.reports.empty());
    // Closes the field without an entry, so the next part starts with no reports.
    r.row.parseTyped(false);

    // Click, then the double-click: the value resets, the pending click is void.
    pointer::drag(r.row, x, y, {});
    r.row.mouseDoubleClick(pointer::at(r.row, x, y, {}, 2));
    ASSERT_EQ(r.pending.size(), 2u);
    // The second click's call is still in the queue. Run late, after the double-click, it must
    // open nothing.
    r.pending[1]();
    EXPECT_FALSE(r.row.textEditor()->isVisible());
    EXPECT_EQ(r.row.value, 1.0);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_TRUE(r.reports[0].final);

    // A drag that starts on the value text moves the value relatively.
    r.reports.clear();
    // Starts from the reset value 1.0: -50 px of 200 on a range of 2 is -0.5.
    pointer::drag(r.row, x, y, { x - 50.0f });
    EXPECT_NEAR(r.row.value, 0.5, 1e-9);
    EXPECT_EQ(r.pending.size(), 2u) << "a drag schedules no typing";
    EXPECT_TRUE(r.reports.back().final);
}

// Without a hand-run queue the delay waits on the row's own timer: a
// double-click inside it ends the wait, and a row closed inside it takes the
// pending click with it (a process-wide delayed call outlived the row, and
// leaked when the program ended first: the sanitizer build's leak check).
TEST(ValueRow, TheSingleClickWaitsOnTheRowsOwnTimerAndEndsWithTheRow)
{
    // schedule is left unset here, so the row uses its own timer. The pointer lets the test
    // destroy the row while that timer is running.
    auto row = std::make_unique<ValueRow>();
    row->maximum = 2.0;
    row->defaultValue = 1.0;
    row->value = 1.5;
    row->setSize(212, 40);
    const auto text = row->valueTextArea();
    const float x = text.getCentreX(), y = text.getCentreY();

    pointer::drag(*row, x, y, {});
    EXPECT_TRUE(row->typingPending());
    EXPECT_EQ(row->textEditor(), nullptr) << "nothing opens before the delay";
    row->mouseDoubleClick(pointer::at(*row, x, y, {}, 2));
    EXPECT_FALSE(row->typingPending()) << "the double-click ends the wait";
    EXPECT_EQ(row->value, 1.0);

    pointer::drag(*row, x, y, {});
    ASSERT_TRUE(row->typingPending());
    row.reset(); // the window closes inside the delay
}

TEST(ValueRow, EveryGestureClearsTheMixedStateEvenOnTheSameValue)
{
    struct Case
    {
        const char* what;
        std::function<void(Row&)> gesture;
    };
    const Case cases[] = {
        { "press in the track zone", [](Row& r) { pointer::drag(r.row, r.xOf(0.4), trackY, {}); } },
        { "drag past 2 px and back", [](Row& r) { pointer::drag(r.row, labelX, labelY, { labelX + 3, labelX }); } },
        { "typed entry", [](Row& r) { r.type("40"); } },
        { "double-click", [](Row& r) { r.row.mouseDoubleClick(pointer::at(r.row, labelX, labelY, {}, 2)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Default and value are both 0.4, so each gesture ends where it began and mixed is the
        // only thing to change. The typed 40 means 0.4 because the row's typingScale is 100 unless
        // set.
        Row r(0.0, 1.0, 0.4);
        r.row.showValue(0.4, true);
        EXPECT_EQ(r.row.valueText(), "mixed");
        c.gesture(r);
        EXPECT_FALSE(r.row.mixed);
        EXPECT_NEAR(r.row.value, 0.4, 1e-9);
        ASSERT_FALSE(r.reports.empty());
        EXPECT_TRUE(r.reports.back().final);
    }
}

TEST(ValueRow, ARowTooNarrowForATrackStillGivesValuesInTheRange)
{
    // The track is the width less 12 px, so these leave 0, -4 and -12 px, where a plain division
    // by the track width would give infinite or reversed values.
    for (const int width : { 12, 8, 0 })
    {
        SCOPED_TRACE(width);
        Row r(-24.0, 6.0, 0.0, 0.5);
        r.row.setSize(width, 40);
        pointer::drag(r.row, 3.0f, trackY, { 5.0f, -100.0f, 9.0f });
        // With Shift the drag is relative, the other way in which pixels become values.
        pointer::drag(r.row, 0.0f, labelY, { 40.0f }, pointer::shift());
        for (const auto& report : r.reports)
        {
            EXPECT_TRUE(std::isfinite(report.value));
            EXPECT_GE(report.value, -24.0);
            EXPECT_LE(report.value, 6.0);
        }
    }
}

TEST(ValueRow, MixedShowsADashAndAHollowKnob)
{
    Row r(0.0, 1.0, 0.0);
    // Takes a new snapshot on each call, at x 106, where 0.5 sits on the track.
    const auto knobAt = [&r](int y) {
        return r.row.createComponentSnapshot(r.row.getLocalBounds()).getPixelAt(juce::roundToInt(r.xOf(0.5)), y);
    };
    const auto knobCentre = [&] { return knobAt(32); };
    r.row.showValue(0.5, false);
    EXPECT_EQ(knobCentre(), juce::Colour(0xffeeeeee));
    r.row.showValue(0.5, true);
    EXPECT_EQ(knobCentre(), juce::Colour(0xff181818)) << "hollow: the fill is the panel's ground";
    r.row.showValue(0.5, false);
    r.row.setDimmed(true);
    // 0x73 is 115 of 255, about 45 %. The snapshot starts out transparent, so faint drawing can be
    // read from its alpha.
    EXPECT_EQ(knobAt(30).getAlpha(), 0x73) << "a dimmed row is drawn faint (above the track)";
}

TEST(PillButton, LitWhileToggledOn)
{
    PillButton pill(juce::String::fromUTF8("Notes \xe2\x96\xbe"));
    pill.setSize(76, 26);
    // The fill is 0xf5 opaque: its grey comes back within rounding.
    const auto grey = [&pill] {
        // One channel is enough to measure a grey.
        return pill.createComponentSnapshot(pill.getLocalBounds()).getPixelAt(4, 13).getGreen();
    };
    EXPECT_NEAR(grey(), 0x2a, 1);
    pill.setToggleState(true, juce::dontSendNotification);
    EXPECT_NEAR(grey(), 0x3a, 1);
}

TEST(PillButton, DrawsItsMenuMarkAsATriangleTheFontsLack)
{
    PillButton pill(juce::String::fromUTF8("Notes \xe2\x96\xbe"));
    pill.setSize(76, 26);
    pill.setToggleState(true, juce::dontSendNotification);
    const float tw = mediumFont(12.5f).getStringWidthFloat("Notes");
    // Text, gap and mark together are tw + 4 + 7 = tw + 11 wide and centred on 38, half of the 76
    // px pill; the mark begins tw + 4 after their left end.
    const float markX = 38.0f - (tw + 11.0f) / 2.0f + tw + 4.0f; // the text, 4 px, the 7 px mark, centred
    const auto image = pill.createComponentSnapshot(pill.getLocalBounds());
    // Half of the mark's 7 px is 3.5, so both probes are on its middle column: y 12 is inside it,
    // and y 18 is below the downward tip, where the toggled fill of about 0x3a, a brightness of
    // 0.23, shows.
    EXPECT_GT(image.getPixelAt(juce::roundToInt(markX + 3.5f), 12).getBrightness(), 0.8f) << "the mark's ink";
    EXPECT_LT(image.getPixelAt(juce::roundToInt(markX + 3.5f), 18).getBrightness(), 0.3f) << "under its tip";
}
} // namespace
