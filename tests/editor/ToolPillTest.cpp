/*
 * Checks the tool pill without a window: which slot a click picks and reports, the tooltip texts,
 * and how the slots are painted. Clicks are handed straight to mouseDown, and the painting is read
 * from the pixels of a snapshot. The tests share the pill's size of 150 by 26, which gives five
 * slots of 30 pixels.
 */
#include "editor/ToolPill.h"
#include "tests/support/juce/PointerEvents.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// The slot is x divided by 30 and held to the range 0 to 4: 65 falls in slot 2, and 200 would be
// slot 6 but becomes 4. A click on the tool already active reports nothing.
TEST(ToolPill, AClickPicksTheSlotUnderItOfferedOrNot)
{
    struct Case
    {
        float x;
        std::vector<int> offered;
        int active, wantTool;
        std::vector<int> wantReports;
    };
    const Case cases[] = {
        { 65.0f, { 0, 1, 4 }, 0, 2, { 2 } }, // a faint slot is picked like any other
        { 120.0f, {}, 0, 4, { 4 } },
        { 149.0f, {}, 0, 4, { 4 } },
        { 200.0f, {}, 0, 4, { 4 } }, // past the last slot
        { 35.0f, {}, 1, 1, {} },     // the active tool: nothing
        { 0.0f, {}, 3, 0, { 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        ToolPill pill;
        pill.setSize(150, 26);
        pill.tool = c.active;
        pill.offered = c.offered;
        std::vector<int> reports;
        pill.onTool = [&reports](int t) { reports.push_back(t); };
        pill.mouseDown(pointer::at(pill, c.x, 13.0f));
        EXPECT_EQ(pill.tool, c.wantTool);
        EXPECT_EQ(reports, c.wantReports);
    }
    // Positions left of the pill are held to the first slot, whether less than one slot away (-29)
    // or several (-100).
    EXPECT_EQ(ToolPill::slotAt(-29.0f), 0);
    EXPECT_EQ(ToolPill::slotAt(-100.0f), 0);
}

TEST(ToolPill, TooltipsNameTheToolAndSayWhatItDoes)
{
    EXPECT_EQ(ToolPill::toolTip(1), "Pen (P): draw the line the notes sing (shift: on the semitones, alt: rub it out)");
    EXPECT_EQ(ToolPill::toolTip(4),
              "Retune speed (R): draw how fast the notes are pulled onto pitch, along the roll's foot");
}

TEST(ToolPill, TheActiveToolIsLitAndOnlyTheOfferedIconsAreBright)
{
    ToolPill pill;
    pill.setSize(150, 26);
    pill.tool = 1;
    pill.offered = { 0, 1, 4 };
    const auto image = pill.createComponentSnapshot(pill.getLocalBounds());
    EXPECT_EQ(image.getPixelAt(35, 5), juce::Colour(0xff3a3a3a)) << "the active slot's light";
    EXPECT_NE(image.getPixelAt(65, 5), juce::Colour(0xff3a3a3a));
    // The Drift brush's slot (3) holds only its icon: its ink, summed, is
    // fainter while the step does not offer it.
    const auto ink = [](const juce::Image& im) {
        // One pixel beside the icon gives the background's brightness. Only what is brighter than
        // that is summed, so darker pixels cannot cancel the icon's ink.
        const float ground = im.getPixelAt(95, 4).getBrightness();
        float sum = 0.0f;
        for (int y = 3; y < 23; ++y)
            for (int x = 94; x < 116; ++x)
                sum += std::max(im.getPixelAt(x, y).getBrightness() - ground, 0.0f);
        return sum;
    };
    const float faint = ink(image);
    pill.offered = {};
    const float bright = ink(pill.createComponentSnapshot(pill.getLocalBounds()));
    EXPECT_GT(faint, 0.0f);
    // The factor asks for a clear difference, at least a tenth less ink, so that a tiny change in
    // drawing does not count as fainter.
    EXPECT_LT(faint, bright * 0.9f);
}
} // namespace
