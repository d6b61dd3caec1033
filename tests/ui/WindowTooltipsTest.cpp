#include "ui/WindowTooltips.h"

#include <gtest/gtest.h>

// A tip only for what lies under the pointer now: a control laid out
// elsewhere since the pointer last moved gives none where it was.
TEST(WindowTooltips, AComponentGivesItsTipOnlyWhereItLiesNow)
{
    juce::Component window;
    window.setSize(400, 300);
    window.setVisible(true);
    juce::TextButton chip("Drag MIDI"), cover("cover");
    chip.setTooltip("Drag the notes");
    window.addAndMakeVisible(chip);
    window.addChildComponent(cover);
    WindowTooltips tips(&window, 600);
    chip.setBounds(300, 250, 80, 30);

    EXPECT_TRUE(WindowTooltips::liesOn(chip, { 320.0f, 260.0f })) << "the pointer on it";
    EXPECT_FALSE(WindowTooltips::liesOn(chip, { 100.0f, 100.0f })) << "elsewhere";

    // Laid out again under a pointer that did not move.
    chip.setBounds(10, 10, 80, 30);
    EXPECT_FALSE(WindowTooltips::liesOn(chip, { 320.0f, 260.0f }));
    EXPECT_TRUE(WindowTooltips::liesOn(chip, { 20.0f, 20.0f }));
    tips.setBounds(0, 0, 120, 60);
    tips.setVisible(true);
    EXPECT_TRUE(WindowTooltips::liesOn(chip, { 20.0f, 20.0f })) << "a tip shown over it is not in the way";
    tips.setVisible(false);

    // Under another component, or hidden: none.
    cover.setBounds(0, 0, 200, 200);
    cover.setVisible(true);
    EXPECT_FALSE(WindowTooltips::liesOn(chip, { 20.0f, 20.0f }));
    cover.setVisible(false);
    chip.setVisible(false);
    EXPECT_FALSE(WindowTooltips::liesOn(chip, { 20.0f, 20.0f }));
    EXPECT_EQ(tips.getTipFor(chip), "") << "never a tip for what the pointer is not on";
}
