// The plain rules of the window's note-editing commands (the tools a step
// offers, the guide's scroll for a step, the Match status) and the lead-track
// menu as data.
#include "editor/EditCommands.h"
#include "editor/LeadMenu.h"
#include "tests/support/juce/MenuItems.h"

#include <gtest/gtest.h>

TEST(EditCommands, ToolsGuideScrollAndMatchStatus)
{
    using namespace editcommands;
    EXPECT_EQ(offeredTools(0, true), (std::vector<int> { pointer, pen, retuneSpeed }));
    // (Qualified: the roll's own tool names hold the same brushes.)
    EXPECT_EQ(offeredTools(0, false),
              (std::vector<int> { pointer, pen, editcommands::vibratoBrush, editcommands::driftBrush }));
    for (const int step : { 1, 2, 3, 4 })
        EXPECT_EQ(offeredTools(step, true), std::vector<int> { pointer }) << step;

    const std::vector<std::pair<int, int>> tops { { 0, 2 }, { 2, 300 }, { 2, 500 }, { 4, 900 } };
    EXPECT_EQ(guideScrollFor(tops, 0), 0) << "not above the top";
    EXPECT_EQ(guideScrollFor(tops, 2), 296) << "the first section of the step";
    EXPECT_EQ(guideScrollFor(tops, 3), std::nullopt) << "no section: the guide stays";

    EXPECT_EQ(matchStatus("Lead", 0.004, 0.004), "off");
    EXPECT_EQ(matchStatus("Lead", 0.0041, 0.0), "to Lead");
    EXPECT_EQ(matchStatus("Lead", 0.0, 0.5), "to Lead");
}

TEST(LeadMenu, EveryOtherTrackInTabOrderTheLeadTicked)
{
    const juce::StringArray names { "Lead vocal", "Double", "Harmony" };
    const auto all = menus::items(LeadMenu::build(names, 1, 2));
    ASSERT_EQ(all.size(), 2u) << "not the shown track";
    EXPECT_EQ(all[0].text, "Lead vocal");
    EXPECT_FALSE(all[0].ticked);
    EXPECT_EQ(all[1].text, "Harmony");
    EXPECT_TRUE(all[1].ticked);
    EXPECT_EQ(LeadMenu::chosen(3, 1, all[0].id), 0);
    EXPECT_EQ(LeadMenu::chosen(3, 1, all[1].id), 2);
    for (const int id : { 0, 2, 4, -1 })
        EXPECT_EQ(LeadMenu::chosen(3, 1, id), std::nullopt) << id;
}
