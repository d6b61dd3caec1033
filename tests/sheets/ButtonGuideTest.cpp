/*
 * Checks ButtonGuide in three stages: its two section tables, the positions it computes for a
 * width, and the pixels it paints. The table tests read stepSections() and areaSections() without
 * building a guide, pass the texts through shortcutText() and draw the figures into small
 * off-screen images. The layout tests build a guide by step or by area and call layout(width)
 * before they read the section tops and card bounds, since the positions depend on the width. The
 * paint test then samples a snapshot at the places cardBounds() names, which ties drawing and
 * layout together.
 */
#include "sheets/ButtonGuide.h"
#include "ui/Palette.h"
#include "ui/ShortcutText.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Built with fromUTF8 because juce::String's plain char constructor is meant for ASCII, and these
// bytes are not.
const juce::String macSymbols[] = { juce::String::fromUTF8("\xe2\x8c\x98"), juce::String::fromUTF8("\xe2\x8c\xa5"),
                                    juce::String::fromUTF8("\xe2\x87\xa7"), juce::String::fromUTF8("\xe2\x8c\xab"),
                                    juce::String::fromUTF8("\xe2\x8c\x83") };

size_t rowCount(const std::vector<ButtonGuide::Section>& sections)
{
    size_t n = 0;
    for (const auto& s : sections)
        n += s.rows.size();
    return n;
}

juce::Image paintedFigure(int figure)
{
    // The last argument clears the image to transparent, so a pixel with alpha can only come from
    // the figure. Without it the pixels would start undefined and anythingDrawn() would mean
    // nothing.
    juce::Image image(juce::Image::ARGB, 92, 56, true);
    juce::Graphics g(image);
    ButtonGuide::drawIllustrations(g, figure, 0.0f, 0.0f, 92.0f, 56.0f);
    return image;
}

// Stops at the first pixel that is not fully transparent. The colour does not matter, so a figure
// painted in the background's own colour still counts as drawn.
bool anythingDrawn(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return true;
    return false;
}

TEST(ButtonGuideTables, EveryRowIsOneCardOfItsKindWithAFigureThatDraws)
{
    struct Case
    {
        const char* kind;
        const std::vector<ButtonGuide::Section>& sections;
        size_t rows;
        // True if the rows are labelled by keys and have an empty name, false for the reverse.
        bool keys;
    };
    // The row counts are totals over the 8 sections, so adding or removing a card means changing
    // 42 or 44 here.
    const Case cases[] = { { "by step", ButtonGuide::stepSections(), 42, true },
                           { "by area", ButtonGuide::areaSections(), 44, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(c.sections.size(), 8u);
        EXPECT_EQ(rowCount(c.sections), c.rows);
        for (const auto& s : c.sections)
        {
            SCOPED_TRACE(s.title.toStdString());
            EXPECT_FALSE(s.rows.empty());
            // Starts empty for each section: a label may come back in another section, but not
            // twice in the same one.
            std::set<juce::String> labels;
            for (const auto& r : s.rows)
            {
                // One of the two strings is empty, as the next checks require, so joining them
                // gives the card's label in both tables.
                SCOPED_TRACE((r.keys + r.name).toStdString());
                EXPECT_EQ(r.keys.isNotEmpty(), c.keys) << "a step row carries keys, an area row a name";
                EXPECT_EQ(r.name.isNotEmpty(), !c.keys);
                EXPECT_TRUE(r.text.isNotEmpty());
                EXPECT_TRUE(labels.insert(r.keys + r.name).second) << "no two cards of a section say the same";
                EXPECT_TRUE(anythingDrawn(paintedFigure(r.figure))) << "figure " << r.figure << " draws";
                // Shown with this system's key names: nothing of the Mac's
                // symbols is left once the texts go through the substitution.
                for (const auto& symbol : macSymbols)
                    for (const auto& shown : { shortcutText(r.keys), shortcutText(r.name), shortcutText(r.text) })
                        EXPECT_FALSE(shown.contains(symbol)) << shown;
                // Only the labels are held to this rule; the explaining text is checked for the
                // symbols alone.
                for (const auto& shown : { shortcutText(r.keys), shortcutText(r.name) })
                    EXPECT_FALSE(shown.contains("Cmd") || shown.contains("Option"))
                        << "the Mac's key names spelled out";
            }
        }
    }
    // 0 and 11 are numbers with no drawing, so a row that used either would fail the figure check
    // above.
    EXPECT_FALSE(anythingDrawn(paintedFigure(11))) << "a figure the guide does not know draws nothing";
    EXPECT_FALSE(anythingDrawn(paintedFigure(0)));
}

TEST(ButtonGuideTables, KeysReadAsALinuxUserWritesThem)
{
    juce::StringArray keys, texts;
    for (const auto& s : ButtonGuide::stepSections())
        for (const auto& r : s.rows)
        {
            keys.add(shortcutText(r.keys));
            texts.add(shortcutText(r.text));
        }
    // StringArray::contains compares whole entries, so a label has to match in full, spaces around
    // the slash included.
    for (const auto* shown : { "Shift / Ctrl+click", "Ctrl+Delete", "Alt+drag on the roll", "Ctrl+scroll",
                               "Middle / Ctrl+Alt+drag", "Shift+drag" })
        EXPECT_TRUE(keys.contains(shown)) << shown;
    EXPECT_TRUE(keys.contains(juce::String::fromUTF8("Ctrl++ / Ctrl+\xe2\x88\x92")));
    // The line break between texts keeps a phrase from matching across the end of one row and the
    // start of the next.
    const auto all = texts.joinIntoString("\n");
    EXPECT_TRUE(all.contains("Alt moves it freely"));
    EXPECT_TRUE(all.contains("Shift keeps it on the semitones, Alt rubs it out"));
    // A plus followed by a space means the key after the modifier is gone, as in "Ctrl+ / x".
    // "Ctrl++ / ..." also holds "+ ", but there the second plus is the key itself, which the "++ "
    // test lets through.
    for (const auto& text : keys)
        EXPECT_FALSE(text.contains("+ ") && !text.contains("++ ")) << "a modifier joined to nothing: " << text;
}

TEST(ButtonGuideTables, TheAreaSectionsCarryEachStepOfTheStepPanelOnce)
{
    const char* steps[] = { "Pitch", "Tone", "Level", "Harmony", "Match" };
    std::vector<int> found(5, 0);
    for (const auto& s : ButtonGuide::areaSections())
    {
        // These two stop the test instead of just reporting, because the id is used below as an
        // index into two arrays of five. An id of -1 marks a section that belongs to no step.
        ASSERT_GE(s.id, -1);
        ASSERT_LT(s.id, 5);
        if (s.id >= 0)
        {
            ++found[static_cast<size_t>(s.id)];
            EXPECT_EQ(s.title, steps[s.id]);
        }
    }
    EXPECT_EQ(found, std::vector<int>(5, 1));
    for (const auto& s : ButtonGuide::stepSections())
        EXPECT_EQ(s.id, -1);
    EXPECT_EQ(&ButtonGuide::areaSections(), &ButtonGuide::areaSections()) << "one table, shared";
}

TEST(ButtonGuideLayout, ColumnsFollowTheWidth)
{
    // The pairs sit on both sides of the two limits: 559 still gives one column and 560 two, 859
    // still two and 860 three.
    const std::pair<int, int> cases[] = { { 400, 1 }, { 559, 1 }, { 560, 2 }, { 859, 2 }, { 860, 3 }, { 1200, 3 } };
    for (const auto& [width, columns] : cases)
    {
        SCOPED_TRACE(width);
        ButtonGuide guide(true);
        EXPECT_EQ(guide.getColumns(), 3) << "until the first layout";
        // layout() returns the height it needs and also sizes the component to it, which the last
        // two checks compare.
        const int height = guide.layout(width);
        EXPECT_EQ(guide.getColumns(), columns);
        EXPECT_EQ(guide.getWidth(), width);
        EXPECT_EQ(guide.getHeight(), height);
    }
}

TEST(ButtonGuideLayout, SectionTopsStepByTitleNoteAndLinesOfCards)
{
    ButtonGuide guide(true);
    // 866 is above the 860 limit, so the cards stand in three columns and 9 rows make 3 lines.
    guide.layout(866);
    const auto& tops = guide.getSectionTops();
    ASSERT_EQ(tops.size(), 8u);
    EXPECT_EQ(tops[0], 0);
    EXPECT_EQ(tops[1] - tops[0], 150) << "\"The steps\": a title, a note, one line of 2 cards";
    // "Pitch" (9 rows, no note) is the third section: three lines of three.
    EXPECT_EQ(tops[3] - tops[2], 24 + 3 * 96 + 14);
}

TEST(ButtonGuideLayout, CardsStayInTheirSectionWithinTheGuideAndNeverOverlap)
{
    // The widths cover one column (500), two (700) and three (866 and 946).
    for (const bool byStep : { true, false })
        for (const int width : { 500, 700, 866, 946 })
        {
            SCOPED_TRACE(std::string(byStep ? "by step " : "by area ") + std::to_string(width));
            ButtonGuide guide(byStep);
            const int height = guide.layout(width);
            const auto& tops = guide.getSectionTops();
            std::vector<juce::Rectangle<float>> all;
            for (size_t s = 0; s < guide.sections().size(); ++s)
            {
                // A section ends where the next one starts; the last ends at the guide's full
                // height.
                const int end = s + 1 < tops.size() ? tops[s + 1] : height;
                EXPECT_LT(tops[s], end);
                for (size_t r = 0; r < guide.sections()[s].rows.size(); ++r)
                {
                    const auto card = guide.cardBounds(s, r);
                    EXPECT_GE(card.getX(), 0.0f);
                    // The small allowance absorbs float rounding when the width is divided among
                    // the columns.
                    EXPECT_LE(card.getRight(), static_cast<float>(width) + 0.01f);
                    EXPECT_GT(card.getY(), static_cast<float>(tops[s])) << "below its title";
                    EXPECT_LE(card.getBottom(), static_cast<float>(end - ButtonGuide::sectionGap));
                    // The list keeps the cards of earlier sections too, so an overlap across a
                    // section border is also found.
                    for (const auto& other : all)
                        EXPECT_FALSE(card.intersects(other)) << card.toString() << " / " << other.toString();
                    all.push_back(card);
                }
            }
            // tops.size() is one past the last section: an index out of range gives an empty
            // rectangle.
            EXPECT_TRUE(guide.cardBounds(tops.size(), 0).isEmpty());
        }
}

TEST(ButtonGuidePaint, CardsArePaintedWhereTheLayoutPutsThem)
{
    // The window scrolls to a recorded section top: the painted cards must
    // stand exactly where the layout says, or the title lands elsewhere.
    for (const bool byStep : { true, false })
    {
        SCOPED_TRACE(byStep ? "by step" : "by area");
        ButtonGuide guide(byStep);
        guide.layout(866);
        // Taken at scale 1, so a pixel in the image has the same coordinates as the point in the
        // guide.
        const auto image = guide.createComponentSnapshot(guide.getLocalBounds(), true, 1.0f);
        for (size_t s = 0; s < guide.sections().size(); ++s)
        {
            SCOPED_TRACE(guide.sections()[s].title.toStdString());
            const auto card = guide.cardBounds(s, 0).toNearestInt();
            // The card's face left of its figure well, and the clear 10 px
            // above it (the title's line or the previous line of cards).
            EXPECT_EQ(image.getPixelAt(card.getX() + 5, card.getCentreY()).getARGB(), palette::chip);
            EXPECT_EQ(image.getPixelAt(card.getX() + 12, card.getY() + 40).getARGB(), palette::ground) << "the well";
            EXPECT_EQ(image.getPixelAt(card.getX() + 20, card.getY()).getARGB(), palette::lineFaint) << "its edge";
            // The guide leaves the space between cards transparent. Together with the edge colour
            // one pixel lower, this pins the card's top to the exact row.
            EXPECT_EQ(image.getPixelAt(card.getX() + 20, card.getY() - 1).getAlpha(), 0);
        }
    }
}
} // namespace
