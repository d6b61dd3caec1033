/*
 * Drives the settings widgets with synthetic mouse events and checks what they store, report and
 * paint. The tests size a widget by hand, hook its callback to a local record, send presses, drags
 * and releases in the widget's own coordinates, and compare the record with the widget's fields.
 * Colours are read through pixel, which paints a new snapshot on each call, so a field set
 * directly shows in the next read without a window.
 */
#include "tests/support/juce/SyntheticMouse.h"
#include "ui/Palette.h"
#include "ui/SettingsChip.h"
#include "ui/SettingsChoice.h"
#include "ui/SettingsNumber.h"
#include "ui/SettingsSwitch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
using juce::Point;

uint32_t pixel(juce::Component& c, int x, int y)
{
    // Returned as raw ARGB, so it compares directly with the palette's constants.
    return c.createComponentSnapshot(c.getLocalBounds()).getPixelAt(x, y).getARGB();
}

const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
} // namespace

TEST(SettingsSwitch, ReleaseInsideTogglesOnceAndReportsReleaseOutsideDoesNot)
{
    settingsui::Switch s;
    s.setSize(54, 22);
    std::vector<bool> told;
    s.onChange = [&](bool on) { told.push_back(on); };

    // Pressed inside, released outside: nothing.
    s.mouseDown(svtest::mouseAt(s, { 20, 10 }, { 20, 10 }));
    // x 60 lies beyond the 54 px width; the second point is where the press began.
    s.mouseUp(svtest::mouseAt(s, { 60, 10 }, { 20, 10 }));
    EXPECT_FALSE(s.on);
    EXPECT_TRUE(told.empty());

    svtest::click(s, { 20, 10 });
    EXPECT_TRUE(s.on);
    // The last pixel inside the 54 x 22 widget, to show that the edge still counts as inside.
    svtest::click(s, { 53, 21 }, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE(s.on) << "any button";
    EXPECT_EQ(told, (std::vector<bool> { true, false }));
}

TEST(SettingsSwitch, TheLampShowsTheState)
{
    settingsui::Switch s;
    s.setSize(54, 22); // body top at 1, the lamp's centre at (10, 11)
    EXPECT_EQ(pixel(s, 10, 11), 0xff3a3a3au);
    s.on = true;
    EXPECT_EQ(pixel(s, 10, 11), palette::accent);
}

TEST(SettingsChoice, ReleasesSelectOtherSegmentsOnly)
{
    settingsui::Choice c;
    c.items = { "Auto", "2", "3", "4", "6" };
    c.setSize(230, 22); // segments 46 px wide, the band from y 1 to 21
    std::vector<int> told;
    c.onChange = [&](int i) { told.push_back(i); };

    svtest::click(c, { 10, 10 });    // the selected one
    svtest::click(c, { 200, 0.5f }); // above the band
    EXPECT_TRUE(told.empty());
    // 200 / 46 is about 4.3, so segment 4. The click at x 46 below falls exactly on a border and
    // belongs to the segment on its right, 1.
    svtest::click(c, { 200, 10 });
    EXPECT_EQ(c.selected, 4);
    svtest::click(c, { 46, 10 });
    EXPECT_EQ(told, (std::vector<int> { 4, 1 }));

    // One item spans the whole width; clicking it reports nothing.
    c.items = { "Only" };
    // The selection was 1, which is out of range for a single item.
    c.selected = 0;
    told.clear();
    EXPECT_EQ(c.segmentAt({ 229, 10 }), 0);
    svtest::click(c, { 229, 10 });
    EXPECT_TRUE(told.empty());
}

TEST(SettingsNumber, ArrowClicksStepSnapAndClamp)
{
    settingsui::Number n;
    n.minimum = -24.0;
    n.maximum = 6.0;
    n.step = 1.0;
    n.setSize(110, 22);
    std::vector<double> told;
    n.onChange = [&](double v) { told.push_back(v); };
    // The arrows sit at the right end, up in the upper half and down in the lower. The text point
    // has the same y as up but lies left of them.
    const Point<float> up { 100, 5 }, down { 100, 15 }, text { 40, 5 };

    struct Case
    {
        const char* what;
        double from;
        Point<float> at;
        juce::ModifierKeys mods;
        std::optional<double> reported; ///< nothing reported when empty
    };
    // 5.5 + 1 = 6.5 is clamped to the maximum 6 and reported, because the value changed. From 6
    // the same click ends on 6 again and stays silent. Shift turns the step of 1 into 0.1.
    const Case cases[] = {
        { "up from 5.5 to the top", 5.5, up, {}, 6.0 },
        { "up at the top: clamped, unchanged, unreported", 6.0, up, {}, std::nullopt },
        { "down", 0.0, down, {}, -1.0 },
        { "Shift: a tenth of the step", 0.0, up, shift, 0.1 },
        { "left of the arrows: nothing", 0.0, text, {}, std::nullopt },
        { "down at the bottom", -24.0, down, {}, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        n.value = c.from;
        // Cleared after the start value is set, so told holds the click's reports alone.
        told.clear();
        svtest::click(n, c.at, c.mods);
        if (c.reported)
        {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NEAR(told[0], *c.reported, 1e-12);
            EXPECT_EQ(n.value, told[0]);
        }
        else
        {
            EXPECT_TRUE(told.empty());
            EXPECT_EQ(n.value, c.from);
        }
    }
}

TEST(SettingsNumber, DragsCountUpTwiceAsMuchAsRightAndNeedAThreshold)
{
    settingsui::Number n;
    n.minimum = 30.0;
    n.maximum = 300.0;
    n.step = 1.0;
    n.setSize(110, 22);
    std::vector<double> told;
    n.onChange = [&](double v) { told.push_back(v); };

    struct Case
    {
        const char* what;
        Point<float> to; ///< from (50, 10)
        juce::ModifierKeys mods;
        double want;
    };
    // d is the pixels right / 2 plus the pixels up; 1.5 is too little to start a drag, 2 is
    // enough. The value moves by d * step / 2, so 10 px right add 5 * 0.5 = 2.5, which also shows
    // that a drag is not held to whole steps. With Shift it moves by d * step / 10, so 10 px up
    // add 1.
    const Case cases[] = {
        { "3 px right (d = 1): below the threshold", { 53, 10 }, {}, 120.0 },
        { "2 px up (d = 2): half a step per unit", { 50, 8 }, {}, 121.0 },
        { "10 px right (d = 5)", { 60, 10 }, {}, 122.5 },
        { "10 px down (d = -10)", { 50, 20 }, {}, 115.0 },
        { "Shift, 10 px up: a tenth per unit", { 50, 0 }, shift, 121.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        n.value = 120.0;
        svtest::drag(n, { 50, 10 }, c.to, c.mods);
        EXPECT_NEAR(n.value, c.want, 1e-9);
    }

    // A drag that ends over the arrows is not also a click on them.
    n.value = 120.0;
    // 120 + 30 / 2 = 135; a click on the up arrow as well would have made it 136.
    svtest::drag(n, { 50, 10 }, { 100, 5 });
    EXPECT_NEAR(n.value, 135.0, 1e-9) << "d = 50 / 2 + 5 = 30";
}

TEST(SettingsNumber, DisabledIgnoresTheMouseAndIsGrey)
{
    settingsui::Number n;
    n.minimum = 30.0;
    n.maximum = 300.0;
    n.value = 120.0;
    n.setSize(110, 22);
    EXPECT_EQ(n.textFor(120.0), "120.0") << "no format: one decimal";
    // Read while enabled, because the same pixel must turn a darker grey once the widget is
    // disabled.
    const auto enabledArrow = pixel(n, 102, 8);
    EXPECT_EQ(enabledArrow, 0xffa4a4a4u);

    n.disabled = true;
    bool told = false;
    n.onChange = [&](double) { told = true; };
    // A drag and an arrow click, so both ways of changing the number by mouse are tried.
    svtest::drag(n, { 50, 10 }, { 50, 0 });
    svtest::click(n, { 100, 5 });
    EXPECT_FALSE(told);
    EXPECT_EQ(n.value, 120.0);
    EXPECT_EQ(pixel(n, 102, 8), 0xff666666u);
}

TEST(SettingsChip, ReleaseInsideClicksAndTheTwoStylesDraw)
{
    settingsui::Chip c;
    c.setSize(110, 22);
    int clicks = 0;
    c.onClick = [&] { ++clicks; };
    c.mouseDown(svtest::mouseAt(c, { 10, 10 }, { 10, 10 }));
    // Released at x 120, outside the 110 px width, so only the full click after it counts.
    c.mouseUp(svtest::mouseAt(c, { 120, 10 }, { 10, 10 }));
    svtest::click(c, { 10, 10 });
    EXPECT_EQ(clicks, 1);

    // A button is a raised gradient; a menu chip a dark field with an arrow.
    EXPECT_NE(pixel(c, 3, 11), palette::field);
    // Only the style changes between the two reads of pixel (3, 11), so the new colour comes from
    // it.
    c.menuStyle = true;
    EXPECT_EQ(pixel(c, 3, 11), palette::field);
    EXPECT_EQ(pixel(c, 98, 10), 0xffa4a4a4u) << "the drop-down arrow";
}
