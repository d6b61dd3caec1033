/*
 * Checks layOutEditor as a pure calculation: an EditorLayoutInput with the window's size, switches
 * and text widths goes in, and a set of rectangles comes out, with no component involved. The
 * window is a top row of 50 px, a body, and 74 px at the bottom, so the body gets the height less
 * 124. Inside the body the tabs come off the top and the side panel off the right; the overview
 * and the spectrum strip then take their height from the bottom of what is left, and the roll
 * keeps the rest. The tables pin exact pixels at common sizes and at the limits.
 */
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{
using R = juce::Rectangle<int>;

EditorLayoutInput defaults(int w, int h)
{
    EditorLayoutInput in;
    in.width = w;
    in.height = h;
    return in; // play and capture visible, step panel beside the roll
}

TEST(EditorLayout, FirstSizeRowsMatchTheirFixedPlaces)
{
    // The right group is measured from the right edge, 20 px in: the gear ends at 1080. The mix
    // slider is a fifth of the width, 220 px, and centred, so it starts at (1100 - 220) / 2 = 440.
    const auto l = layOutEditor(defaults(1100, 620));
    struct Case
    {
        const char* name;
        R got, want;
    };
    const Case cases[] = {
        { "gear", l.gear, { 1050, 10, 30, 30 } },
        { "keys", l.keys, { 1020, 10, 30, 30 } },
        { "words", l.words, { 948, 10, 66, 30 } },
        { "edits (57 px, overlapping Words by one)", l.edits, { 892, 10, 57, 30 } },
        { "spectrum", l.spectrum, { 796, 10, 88, 30 } },
        { "original", l.original, { 708, 10, 76, 30 } },
        { "edited", l.edited, { 640, 10, 68, 30 } },
        { "find", l.find, { 428, 10, 200, 30 } },
        { "play", l.play, { 20, 556, 30, 30 } },
        { "capture", l.capture, { 62, 556, 132, 30 } },
        { "notes chip", l.notesChip, { 934, 556, 146, 30 } },
        { "audio chip", l.audioChip, { 780, 556, 146, 30 } },
        { "mix slider", l.mix, { 440, 556, 220, 30 } },
        { "step panel", l.sidePanel, { 800, 50, 300, 496 } },
        { "roll", l.roll, { 0, 50, 800, 496 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
    // Where the left group stops: the capture button ends at 62 + 132 = 194, and 8 px of gap
    // follow.
    EXPECT_EQ(l.leftEnd, 202);
    EXPECT_TRUE(l.transcribe.isEmpty());
    EXPECT_TRUE(l.updateNotice.isEmpty());
    EXPECT_FALSE(l.overviewVisible);
    EXPECT_FALSE(l.spectrumVisible);
}

// The body under each combination of tabs, strips, notes and side panel.
TEST(EditorLayout, BodyTable)
{
    struct Case
    {
        const char* name;
        int w, h;
        bool tabs, notes, spectrum;
        int strip, side;
        // The expected rectangles; {} means the part is absent. The underscore in side_ keeps it
        // apart from side, the input that picks the panel: 1 gives 300 px, 2 gives 260 px and 0
        // none.
        R tabsR, side_, overview, spectrumR, roll;
    };
    // At the minimum size the body is 480 - 124 = 356 px high. The roll keeps 180 and the overview
    // 18, so 158 of the wanted 200 remain for the spectrum. At the largest size 1876 px less 32
    // for the tabs, 18 and 200 leave the roll 1626.
    const Case cases[] = {
        { "first size, notes and spectrum",
          1100,
          620,
          false,
          true,
          true,
          200,
          1,
          {},
          { 800, 50, 300, 496 },
          { 0, 528, 800, 18 },
          { 0, 328, 800, 200 },
          { 0, 50, 800, 278 } },
        { "minimum, notes and spectrum",
          960,
          480,
          false,
          true,
          true,
          200,
          1,
          {},
          { 660, 50, 300, 356 },
          { 0, 388, 660, 18 },
          { 0, 230, 660, 158 }, // the strips give way to leave the roll 180 px
          { 0, 50, 660, 180 } },
        { "minimum, no strips",
          960,
          480,
          false,
          false,
          false,
          200,
          1,
          {},
          { 660, 50, 300, 356 },
          {},
          {},
          { 0, 50, 660, 356 } },
        { "largest, tabs, words panel, strips",
          3000,
          2000,
          true,
          true,
          true,
          200,
          2,
          { 0, 50, 3000, 32 },
          { 2740, 82, 260, 1844 },
          { 0, 1908, 2740, 18 },
          { 0, 1708, 2740, 200 },
          { 0, 82, 2740, 1626 } },
        { "largest, no side panel, no strips",
          3000,
          2000,
          false,
          false,
          false,
          200,
          0,
          {},
          {},
          {},
          {},
          { 0, 50, 3000, 1876 } },
        { "stored strip 40 is laid out 96 high",
          1100,
          620,
          false,
          false,
          true,
          40,
          0,
          {},
          {},
          {},
          { 0, 450, 1100, 96 },
          { 0, 50, 1100, 400 } },
        { "stored strip 1000 in a 500 px body is 60 %",
          1100,
          624,
          false,
          false,
          true,
          1000,
          0,
          {},
          {},
          {},
          { 0, 250, 1100, 300 },
          { 0, 50, 1100, 200 } },
        { "a window under 124 px has an empty body",
          960,
          100,
          true,
          true,
          true,
          200,
          1,
          { 0, 50, 960, 0 },
          { 660, 50, 300, 0 },
          { 0, 50, 660, 0 },
          { 0, 50, 660, 0 },
          { 0, 50, 660, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto in = defaults(c.w, c.h);
        in.tabsVisible = c.tabs;
        in.hasNotes = c.notes;
        in.spectrumShown = c.spectrum;
        in.stripHeight = c.strip;
        in.sidePanel = c.side;
        const auto l = layOutEditor(in);
        EXPECT_EQ(l.tabs, c.tabsR);
        EXPECT_EQ(l.sidePanel, c.side_);
        EXPECT_EQ(l.overviewVisible, c.notes);
        EXPECT_EQ(l.overview, c.overview);
        EXPECT_EQ(l.spectrumVisible, c.spectrum);
        // The lanes share the area under the roll, on top of the spectrum.
        EXPECT_EQ(l.lanes.getUnion(l.spectrumStrip), c.spectrumR);
        // The union above would also fit lanes and spectrum that overlap. This check makes them
        // meet at one line.
        EXPECT_EQ(l.lanes.getBottom(), l.spectrumStrip.getY());
        EXPECT_EQ(l.roll, c.roll);
    }
}

TEST(EditorLayout, RowsAtOtherWidths)
{
    struct Case
    {
        const char* name;
        int w;
        int mixWidth, mixX, findWidth;
    };
    // At 960 a fifth is 192, and the slider starts at (960 - 192) / 2 = 384. At 800 a fifth would
    // be 160, but the slider holds 180; centred it would start at 310, so it moves left to 480 -
    // 24 - 180 = 276, as the audio chip starts at 480. At 3000 it stops at 260. The find box ends
    // its growth at 200.
    const Case cases[] = {
        { "minimum width", 960, 192, 384, 192 },
        { "below 900 (a host ignoring the limits): kept 24 px clear of the audio chip", 800, 180, 276, 160 },
        { "largest", 3000, 260, 1370, 200 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto l = layOutEditor(defaults(c.w, 620));
        EXPECT_EQ(l.mix.getWidth(), c.mixWidth);
        EXPECT_EQ(l.mix.getX(), c.mixX);
        EXPECT_EQ(l.find.getWidth(), c.findWidth);
        // The rightmost item of both rows keeps the same 20 px margin at these widths.
        EXPECT_EQ(l.gear.getRight(), c.w - 20);
        EXPECT_EQ(l.notesChip.getRight(), c.w - 20);
    }
}

TEST(EditorLayout, FileModeLeftGroupAndTheMixSliderKeepsClearOfIt)
{
    auto in = defaults(960, 480);
    in.captureVisible = false;
    in.openVisible = true;
    in.addVisible = true;
    in.openTextWidth = 400; // a long text is held to 232 + 28
    in.settingsVisible = true;
    const auto l = layOutEditor(in);
    EXPECT_EQ(l.play, R(20, 416, 30, 30));
    EXPECT_TRUE(l.capture.isEmpty());
    EXPECT_EQ(l.open, R(62, 416, 260, 30));
    EXPECT_EQ(l.add, R(330, 416, 104, 30));
    // The add button ends at 330 + 104 = 434 and 8 px of gap follow. The slider adds another 8,
    // hence 450.
    EXPECT_EQ(l.leftEnd, 442);
    // Centred would start at 384, before the left group's end: it starts at 450.
    EXPECT_EQ(l.mix.getX(), 450);
    // The settings cover the whole window, not just the body.
    EXPECT_EQ(l.settings, R(0, 0, 960, 480));
    // A short text does not shrink the button below 104 px, though 10 + 28 would be 38.
    EXPECT_EQ(openButtonWidth(10), 104);
}

TEST(EditorLayout, NarrowRowsShrinkToZeroInsteadOfOverflowing)
{
    // At 100 px the gear and the keys use up the 60 px between the margins, so the items placed
    // after them to the left find no room. The notice is switched on with a text of 80 px to show
    // that a wanted width does not override this.
    auto in = defaults(100, 620);
    in.updateNoticeVisible = true;
    in.updateNoticeTextWidth = 80;
    const auto l = layOutEditor(in);
    EXPECT_EQ(l.gear, R(50, 10, 30, 30));
    EXPECT_EQ(l.keys, R(20, 10, 30, 30));
    for (const auto& r : { l.words, l.spectrum, l.original, l.edited, l.find, l.updateNotice })
        EXPECT_EQ(r.getWidth(), 0);
    EXPECT_EQ(l.edits.getWidth(), 1); // zero placed, drawn one wider
    // The capture button is cut at the right margin, 100 - 20, instead of running to 194.
    EXPECT_EQ(l.capture.getRight(), 80);
    EXPECT_LE(l.audioChip.getX(), l.notesChip.getX());
    // The chips may close up on each other, but they keep their order and stay inside the left
    // margin.
    EXPECT_GE(l.audioChip.getX(), 20);
}
} // namespace
