/*
 * Builds a ShortcutSheet directly, gives it bounds and reads back its geometry, its tabs and its
 * pixels. Each test makes its own sheet and calls setBounds before it asks for the card, since the
 * expected places all derive from the window's size. Tabs 0, 1 and 2 belong to the step, area and
 * DAW guides, each in a viewport inside the card, and a switch of tab changes which viewport
 * shows. The card's height is the shown guide's plus 74 px, 56 above the view and 18 below, until
 * the window limits it. Clicks go straight to a component's mouseDown, and the paint test reads a
 * snapshot.
 */
#include "sheets/ShortcutSheet.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
using HT = juce::PluginHostType;

// Calls mouseDown itself, with no hit test and no mouseUp, so the press reaches c even where a
// child covers the point. The position is in c's own coordinates.
void click(juce::Component& c, juce::Point<float> at)
{
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    c.mouseDown(juce::MouseEvent(mouse, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), at, juce::Time(), 1,
                                 false));
}

// A window size and what it should give. At 960 wide the card is 960 - 40 = 920; its view is 44
// narrower, 876, and the guide 10 narrower still, 866. From 1100 up the card stays at 1000, so
// 3000 gives the same widths.
struct SheetCase
{
    int width, height;
    float cardWidth;
    int contentWidth, guideColumns, dawColumns;
};

TEST(ShortcutSheetLayout, TheCardIsCentredAndItsGuidesLaidOutAtItsContentWidth)
{
    const SheetCase cases[] = { { 960, 480, 920.0f, 866, 3, 2 },
                                { 1100, 620, 1000.0f, 946, 3, 2 },
                                { 3000, 2000, 1000.0f, 946, 3, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ShortcutSheet sheet(DawGuide::Host {});
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_TRUE(sheet.isAlwaysOnTop());
        sheet.setBounds(0, 0, c.width, c.height);
        const auto card = sheet.getCard();
        EXPECT_EQ(card.getWidth(), c.cardWidth);
        EXPECT_EQ(card.getCentreX(), c.width / 2.0f);
        EXPECT_EQ(card.getCentreY(), c.height / 2.0f);
        EXPECT_EQ(sheet.stepGuideComponent().getWidth(), c.contentWidth);
        EXPECT_EQ(sheet.stepGuideComponent().getColumns(), c.guideColumns);
        EXPECT_EQ(sheet.areaGuideComponent().getColumns(), c.guideColumns);
        EXPECT_EQ(sheet.dawGuideComponent().getColumns(), c.dawColumns);
        for (int i = 0; i < ShortcutSheet::tabCount; ++i)
        {
            auto& v = sheet.viewport(i);
            EXPECT_EQ(v.isVisible(), i == 0);
            EXPECT_EQ(
                v.getBounds(),
                card.withTrimmedLeft(22).withTrimmedRight(22).withTrimmedTop(56).withTrimmedBottom(18).toNearestInt());
            EXPECT_FALSE(v.isHorizontalScrollBarShown());
            EXPECT_EQ(v.getScrollBarThickness(), 8);
        }
        // The guides are taller than any of these windows: the card is cut
        // to the window less 20 px round it, and the view scrolls.
        EXPECT_EQ(card.getHeight(), std::min(c.height - 40.0f, sheet.stepGuideComponent().getHeight() + 74.0f));
    }
}

TEST(ShortcutSheetLayout, ASwitchOfTabFitsTheCardToTheNewGuide)
{
    // In Live the DAW tab starts with Live's card unfolded; folded, the DAW
    // guide is short enough that the card shrinks to it.
    ShortcutSheet sheet(DawGuide::Host { HT::AbletonLive11, {} });
    // 2000 px leaves room for a card of 1960, so the heights below are expected without the
    // window's limit.
    sheet.setBounds(0, 0, 1100, 2000);
    EXPECT_EQ(sheet.getCard().getHeight(), sheet.stepGuideComponent().getHeight() + 74.0f);
    sheet.showTab(2);
    EXPECT_EQ(sheet.getTab(), 2);
    const float unfolded = sheet.getCard().getHeight();
    EXPECT_EQ(unfolded, sheet.dawGuideComponent().getHeight() + 74.0f);
    EXPECT_EQ(sheet.getCard().getCentreY(), 1000.0f);

    auto& daw = sheet.dawGuideComponent();
    // A copy of the rectangle as it is while unfolded; the click below makes the guide lay its
    // cards out anew.
    const auto live = daw.getCards()[0];
    click(daw, { live.getRight() - 40.0f, live.getY() + 25.0f }); // "Hide"
    EXPECT_FALSE(daw.isExpanded(0));
    EXPECT_EQ(sheet.getCard().getHeight(), daw.getHeight() + 74.0f) << "the sheet laid out again at once";
    EXPECT_LT(sheet.getCard().getHeight(), unfolded);
    EXPECT_EQ(sheet.getCard().getCentreY(), 1000.0f);
}

TEST(ShortcutSheetMouse, TabsChooseAndAClickOutsideTheCardCloses)
{
    ShortcutSheet sheet(DawGuide::Host {});
    sheet.setBounds(0, 0, 1100, 620);
    int closes = 0;
    sheet.onClose = [&] { ++closes; };

    // The widths below are compared exactly, so this has to be the font the sheet measures its
    // labels with.
    const auto font = semiboldFont(15.0f);
    const auto first = sheet.tabBounds(0), second = sheet.tabBounds(1), third = sheet.tabBounds(2);
    EXPECT_EQ(first.getX(), sheet.getCard().getX() + 22.0f);
    EXPECT_EQ(first.getY(), sheet.getCard().getY() + 18.0f);
    // A tab is its label plus 8 px, and the next one starts 30 px after the label's end, which
    // leaves a gap of 22 px that belongs to no tab.
    EXPECT_EQ(first.getWidth(), font.getStringWidthFloat("Keys and moves") + 8.0f);
    EXPECT_EQ(second.getX(), first.getX() + font.getStringWidthFloat("Keys and moves") + 30.0f);
    EXPECT_EQ(third.getX(), second.getX() + font.getStringWidthFloat("Buttons") + 30.0f);

    click(sheet, { second.getRight() - 0.5f, second.getCentreY() }); // 8 px right of the label's text
    EXPECT_EQ(sheet.getTab(), 1);
    EXPECT_TRUE(sheet.viewport(1).isVisible());
    EXPECT_FALSE(sheet.viewport(0).isVisible());
    click(sheet, { second.getRight() + 11.0f, second.getCentreY() }); // in the 22 px gap: inside the card
    EXPECT_EQ(sheet.getTab(), 1);
    click(sheet, { third.getX(), third.getBottom() - 0.5f });
    EXPECT_EQ(sheet.getTab(), 2);
    click(sheet, { third.getX(), third.getBottom() }); // the bottom edge is outside the tab
    EXPECT_EQ(sheet.getTab(), 2);
    EXPECT_EQ(closes, 0);

    // The card spans x 50 to 1050 here and starts at y 20 or lower, so this point lies outside it
    // both ways.
    click(sheet, { 10.0f, 10.0f });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(sheet.getTab(), 2) << "the tab survives closing";
}

TEST(ShortcutSheetPaint, TheDimmingTheCardAndTheShownTabsUnderline)
{
    ShortcutSheet sheet(DawGuide::Host {});
    sheet.setBounds(0, 0, 960, 480);
    sheet.showTab(1);
    // At scale 1 an image pixel is a component pixel, so the sheet's own coordinates can be used
    // to look colours up.
    const auto image = sheet.createComponentSnapshot(sheet.getLocalBounds(), true, 1.0f);
    const auto card = sheet.getCard().toNearestInt();
    // 0.45 * 255 = 114.75, rounded to 115, is the alpha 0x73.
    EXPECT_EQ(image.getPixelAt(3, 3).getARGB(), 0x73000000u) << "black at 45 % over the window";
    // 8 px in is past the outline but still within the 22 px margin, so no guide is painted there.
    EXPECT_EQ(image.getPixelAt(card.getX() + 8, card.getCentreY()).getARGB(), palette::raised);
    EXPECT_EQ(image.getPixelAt(card.getX(), card.getCentreY()).getARGB(), palette::line) << "the outline";
    const auto shown = sheet.tabBounds(1), other = sheet.tabBounds(0);
    EXPECT_EQ(image.getPixelAt(static_cast<int>(shown.getX()) + 3, static_cast<int>(shown.getY()) + 25).getARGB(),
              palette::ink);
    EXPECT_EQ(image.getPixelAt(static_cast<int>(other.getX()) + 3, static_cast<int>(other.getY()) + 25).getARGB(),
              palette::raised)
        << "no underline under the other tabs";
}

TEST(ShortcutSheetSteps, OpenedAtAStepTheButtonsViewShowsItsSectionsTitle)
{
    ShortcutSheet sheet(DawGuide::Host {});
    sheet.setBounds(0, 0, 1100, 620);
    const auto& tops = sheet.areaGuideComponent().getSectionTops();
    const auto& sections = ButtonGuide::areaSections();
    // Relies on the tops being in the order of the sections. An unknown title gives -1, so the
    // check then asks for -5 instead of some other section's place.
    const auto topOf = [&](const char* title) {
        for (size_t i = 0; i < sections.size(); ++i)
            if (sections[i].title == title)
                return tops[i];
        return -1;
    };
    sheet.showStepSection(2);
    EXPECT_EQ(sheet.getTab(), 1);
    EXPECT_TRUE(sheet.viewport(1).isVisible());
    EXPECT_FALSE(sheet.viewport(0).isVisible());
    EXPECT_FALSE(sheet.viewport(2).isVisible());
    // The view stops 4 px above the title.
    EXPECT_EQ(sheet.viewport(1).getViewPositionY(), topOf("Level") - 4);

    sheet.showStepSection(7); // no such step: the view stays
    EXPECT_EQ(sheet.viewport(1).getViewPositionY(), topOf("Level") - 4);
    sheet.showStepSection(0);
    EXPECT_EQ(sheet.viewport(1).getViewPositionY(), 0) << "Pitch starts at the top";
    // Goes down again from the top, so the place reached does not depend on the earlier jump to
    // Level.
    sheet.showStepSection(3);
    EXPECT_EQ(sheet.viewport(1).getViewPositionY(), topOf("Harmony") - 4);
}
} // namespace
