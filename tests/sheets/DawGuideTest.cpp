/*
 * Follows a host from its detection to its painted page. DawGuide::entryFor() turns a type and a
 * path into an index in entries(), or -1; the constructor puts that entry first and unfolds it;
 * layout() places the cards; clicks on a card's button fold or unfold it and lay the guide out
 * again. Two numberings run side by side: isExpanded() and getOrder()'s values use the entry's
 * index in the table, while getCards() and buttonAt() use the position on the page. Snapshots and
 * single mock screens are checked pixel by pixel at the end.
 */
#include "sheets/DawGuide.h"
#include "ui/Palette.h"

#include <gtest/gtest.h>

namespace
{
using HT = juce::PluginHostType;

// The default path fits no entry, so a case that gives only a type is decided by the type alone.
DawGuide::Host host(HT::HostType type, const char* path = "/usr/bin/somehost")
{
    return { type, path };
}

// Looks the index up by exact name, so the cases do not depend on the table's order. An unknown
// name gives -1, which is also entryFor()'s answer for a host without an entry, so names here must
// be spelled as in the table.
int entryNamed(const juce::String& name)
{
    const auto& entries = DawGuide::entries();
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return static_cast<int>(i);
    return -1;
}

TEST(DawGuideEntries, EachHostFindsItsEntryByTypeOrPath)
{
    struct Case
    {
        const char* what;
        DawGuide::Host host;
        const char* entry; ///< null: no entry is the host's
    };
    // Hosts passed as UnknownHost can only be told by their path, and the lower-case "luna.app"
    // path must not match. Nuendo shares Cubase's entry while Wavelab, of the same maker, has
    // none, so a match on the maker would be too wide.
    const Case cases[] = {
        { "Live 6", host(HT::AbletonLive6), "Ableton Live" },
        { "Live 11", host(HT::AbletonLive11), "Ableton Live" },
        { "Live", host(HT::AbletonLiveGeneric), "Ableton Live" },
        { "Cubase 4", host(HT::SteinbergCubase4), "Cubase" },
        { "Cubase 5 bridged", host(HT::SteinbergCubase5Bridged), "Cubase" },
        { "Cubase 10.5", host(HT::SteinbergCubase10_5), "Cubase" },
        { "Cubase", host(HT::SteinbergCubaseGeneric), "Cubase" },
        { "Nuendo 3", host(HT::SteinbergNuendo3), "Cubase" },
        { "Nuendo", host(HT::SteinbergNuendoGeneric), "Cubase" },
        { "REAPER", host(HT::Reaper, "/opt/REAPER/reaper"), "REAPER" },
        { "LUNA by path", host(HT::UnknownHost, "/Applications/LUNA.app/Contents/MacOS/LUNA"), "LUNA" },
        { "a path that only looks like LUNA's", host(HT::UnknownHost, "/Applications/luna.app/x"), nullptr },
        { "Studio One", host(HT::StudioOne), "Studio One / Studio Pro" },
        { "Studio Pro by path", host(HT::UnknownHost, "/Applications/Studio Pro 7.app/Contents/MacOS/Studio Pro"),
          "Studio One / Studio Pro" },
        { "Logic", host(HT::AppleLogic), "Logic Pro" },
        { "FL Studio", host(HT::FruityLoops), "FL Studio" },
        { "Bitwig", host(HT::BitwigStudio), nullptr },
        { "Wavelab (Steinberg, not Cubase)", host(HT::SteinbergWavelab8), nullptr },
        { "the app itself", host(HT::JUCEPluginHost), nullptr },
        { "nothing known", host(HT::UnknownHost), nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DawGuide::entryFor(c.host), c.entry == nullptr ? -1 : entryNamed(c.entry));
    }
}

TEST(DawGuideEntries, TheTableHoldsNineWaysInWithAScreenPerStep)
{
    const auto& entries = DawGuide::entries();
    // Stops the test on a wrong size, because entries 7 and 8 are read by index below.
    ASSERT_EQ(entries.size(), 9u);
    for (const auto& e : entries)
    {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_GE(e.steps.size(), 1);
        EXPECT_LE(e.steps.size(), 3);
        // panelCount() looks up by name, apart from the steps themselves, so a step added to an
        // entry needs a mock screen as well.
        EXPECT_EQ(DawGuide::panelCount(e.name), e.steps.size()) << "mock screen k belongs to step k";
        EXPECT_TRUE(e.method.isNotEmpty());
        EXPECT_TRUE(e.note.isNotEmpty());
    }
    // Entry 7 has no hostTest at all, so code that walks the table has to check that one is set
    // before calling it. Entry 8 has one, which must answer no even for the app's own host type.
    EXPECT_FALSE(entries[7].hostTest) << "\"Any other DAW\" is never the host by itself";
    EXPECT_FALSE(entries[8].hostTest(host(HT::JUCEPluginHost))) << "the app's card is never marked";
    // A name outside the table has no screens.
    EXPECT_EQ(DawGuide::panelCount("Pro Tools"), 0);
}

TEST(DawGuideEntries, NoCardGivesStepsThisBuildCannotFollowOnLinux)
{
    // No ARA binding here, and no Mac: a card that sends the user to an ARA
    // menu or to the Mac's output describes another build.
    for (const auto& e : DawGuide::entries())
    {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_NE(e.method, "ARA");
        // Only the method and the steps are held to this; the note is not looked at.
        for (const auto& text : e.steps)
        {
            EXPECT_FALSE(text.contains("ARA")) << text;
            EXPECT_FALSE(text.contains("Mac")) << text;
        }
    }
}

TEST(DawGuideConstruction, TheHostsCardComesFirstUnfolded)
{
    DawGuide inLive(host(HT::AbletonLive11));
    EXPECT_EQ(inLive.getHostEntry(), 0);
    EXPECT_EQ(inLive.getOrder(), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    EXPECT_TRUE(inLive.isExpanded(0));

    DawGuide inReaper(host(HT::Reaper));
    // REAPER is entry 2: it moves to the front and the others keep their table order behind it.
    EXPECT_EQ(inReaper.getOrder(), (std::vector<int> { 2, 0, 1, 3, 4, 5, 6, 7, 8 }));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(inReaper.isExpanded(i), i == 2);

    // Without a matching entry the table order stays as it is and no card starts unfolded.
    DawGuide elsewhere(host(HT::BitwigStudio));
    EXPECT_EQ(elsewhere.getHostEntry(), -1);
    EXPECT_EQ(elsewhere.getOrder(), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
    for (int i = 0; i < 9; ++i)
        EXPECT_FALSE(elsewhere.isExpanded(i));
}

TEST(DawGuideLayout, OneColumnBelow640AndUnfoldedCardsSpanBoth)
{
    DawGuide narrow(host(HT::AbletonLive11));
    // 639 is the last width with one column. There the unfolded card and the folded ones have the
    // same left edge and width.
    narrow.layout(639);
    EXPECT_EQ(narrow.getColumns(), 1);
    for (const auto& c : narrow.getCards())
    {
        EXPECT_EQ(c.getX(), 0.0f);
        EXPECT_EQ(c.getWidth(), 639.0f);
    }

    DawGuide wide(host(HT::Reaper));
    const int height = wide.layout(640);
    EXPECT_EQ(wide.getColumns(), 2);
    const auto& cards = wide.getCards();
    ASSERT_EQ(cards.size(), 9u);
    // The card's own height goes into the expected value, so this checks only its position and its
    // width across both columns.
    EXPECT_EQ(cards[0], juce::Rectangle<float>(0.0f, 0.0f, 640.0f, cards[0].getHeight())) << "the unfolded card";
    // (640 - 12) / 2 = 314, so the right column starts at 314 + 12 = 326.
    const float half = (640.0f - 12.0f) / 2.0f;
    float bottom = 0.0f;
    for (size_t i = 1; i < cards.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(cards[i].getWidth(), half);
        EXPECT_TRUE(cards[i].getX() == 0.0f || cards[i].getX() == half + 12.0f);
        EXPECT_GE(cards[i].getY(), cards[0].getBottom() + 12.0f) << "below the wide card";
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(cards[i].intersects(cards[j]));
        // The 12 px gap is added after the lowest card too, so the guide's height ends with a gap
        // and is then rounded up to whole pixels.
        bottom = std::max(bottom, cards[i].getBottom() + 12.0f);
    }
    EXPECT_EQ(height, static_cast<int>(std::ceil(bottom)));
    // The two first folded cards fill the left column, then the right.
    EXPECT_EQ(cards[1].getX(), 0.0f);
    // Below the wide card both columns start level. The tie goes left, and that card makes the
    // left column longer, so the next goes right.
    EXPECT_EQ(cards[2].getX(), half + 12.0f);
}

TEST(DawGuideLayout, EqualFoldedCardsGoLeftRightLeft)
{
    // Nothing unfolded: each card goes to the column whose bottom is
    // higher up, the right one only when strictly so.
    DawGuide guide(host(HT::UnknownHost));
    // Even at 1400 there are only the left and right columns, so x > 0 is enough to tell a card is
    // in the right one.
    guide.layout(1400);
    const auto& c = guide.getCards();
    EXPECT_EQ(c[0].getX(), 0.0f);
    EXPECT_GT(c[1].getX(), 0.0f) << "the right column only when strictly lower";
    for (size_t i = 2; i < c.size(); ++i)
    {
        // Works out the column's bottom afresh from the cards placed before i, so the rule is
        // checked against the result and not against the guide's own running totals.
        const float leftBottom = [&] {
            float b = 0.0f;
            for (size_t j = 0; j < i; ++j)
                if (c[j].getX() == 0.0f)
                    b = std::max(b, c[j].getBottom());
            return b;
        }();
        const float rightBottom = [&] {
            float b = 0.0f;
            for (size_t j = 0; j < i; ++j)
                if (c[j].getX() > 0.0f)
                    b = std::max(b, c[j].getBottom());
            return b;
        }();
        // Both sides are booleans: the card is on the right exactly when that column ends higher
        // up. With equal heights, card 2 finds the columns level and goes left.
        EXPECT_EQ(c[i].getX() > 0.0f, rightBottom < leftBottom) << i;
    }
}

TEST(DawGuideClicks, TheButtonAreaTogglesACardAndReLaysTheGuide)
{
    DawGuide guide(host(HT::SteinbergCubase10));
    int relaid = 0;
    // Counts the guide's reports of a new layout, so a click that changes nothing can be told from
    // one that folds a card.
    guide.onLayoutChanged = [&] { ++relaid; };
    const int before = guide.layout(600); // one column: a card keeps its width folded or not
    // A copy, which does not follow later layouts; it is read again below once the card has been
    // folded.
    auto card = guide.getCards()[0];
    ASSERT_TRUE(guide.isExpanded(1)) << "Cubase's card, first";

    // The button text area is (right - 76, top + 14, 62, 22); a click counts
    // within 4 px around it, not further.
    struct Probe
    {
        float dx, dy; ///< from the card's top right
        bool hits;
    };
    // The area runs from right - 76 to right - 14 and from top + 14 to top + 36. With 4 px around
    // it that is right - 80 to right - 10 and top + 10 to top + 40, so -79.9 hits and -81 misses,
    // 39.9 hits and 41 misses.
    const Probe probes[] = { { -79.9f, 10.0f, true }, { -10.1f, 39.9f, true },  { -81.0f, 20.0f, false },
                             { -9.0f, 20.0f, false }, { -40.0f, 41.0f, false }, { -40.0f, 9.0f, false } };
    // A hit gives 0, the card's position on the page, although Cubase is entry 1 in the table.
    for (const auto& p : probes)
        EXPECT_EQ(guide.buttonAt(card.getRight() + p.dx, card.getY() + p.dy), p.hits ? 0 : -1) << p.dx << ", " << p.dy;

    // Hands a made-up event straight to mouseDown(), so the guide needs no window or message loop.
    // The point is in the guide's own coordinates.
    const auto click = [&](juce::Point<float> at) {
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        guide.mouseDown(juce::MouseEvent(mouse, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &guide, &guide, juce::Time(), at,
                                         juce::Time(), 1, false));
    };
    // At width 600 the centre is at x = 300, far left of the button, whose area starts at 520.
    click(card.getCentre());
    EXPECT_EQ(relaid, 0) << "a click outside the button does nothing";
    EXPECT_TRUE(guide.isExpanded(1));

    click({ card.getRight() - 40.0f, card.getY() + 25.0f });
    EXPECT_EQ(relaid, 1);
    EXPECT_FALSE(guide.isExpanded(1));
    // In one column the folded card moves all those below it up by the strip's height, so the
    // guide shrinks by exactly that much.
    EXPECT_EQ(guide.getHeight(), before - static_cast<int>(DawGuide::screensHeight));

    // Unfolded again: the card grows by the strip of screens.
    card = guide.getCards()[0];
    const float folded = card.getHeight();
    click({ card.getRight() - 40.0f, card.getY() + 25.0f });
    EXPECT_TRUE(guide.isExpanded(1));
    EXPECT_EQ(guide.getCards()[0].getHeight(), folded + DawGuide::screensHeight);
    EXPECT_EQ(relaid, 2);
}

/** The host's page: its card first, lighter, unfolded into one dark mock
    screen per step. Counts the dark panels along a line through them. */
int screensShown(const juce::Image& image, const juce::Rectangle<float>& card)
{
    const int x0 = static_cast<int>(card.getX()) + 14 + 4;
    int top = -1;
    for (int y = static_cast<int>(card.getY()); y < static_cast<int>(card.getBottom()); ++y)
        if (image.getPixelAt(x0, y).getARGB() == palette::ground)
        {
            top = y;
            break;
        }
    // No dark pixel on that line means no screens are shown, as on a folded card.
    if (top < 0)
        return 0;
    const int y = top + 3; // above the panels' numbers: only their fill
    int panels = 0;
    bool inPanel = false;
    for (int x = static_cast<int>(card.getX()); x < static_cast<int>(card.getRight()); ++x)
    {
        const bool dark = image.getPixelAt(x, y).getARGB() == palette::ground;
        // Counts only the step from light to dark, so a panel adds one however wide it is. Light,
        // dark, light, dark gives 2; panels without a lighter gap between them would count as one.
        panels += dark && !inPanel ? 1 : 0;
        inPanel = dark;
    }
    return panels;
}

TEST(DawGuidePages, EveryHostHasItsPage)
{
    struct Case
    {
        DawGuide::Host host;
        const char* entry;
    };
    const Case cases[] = {
        { host(HT::AbletonLive10), "Ableton Live" },
        { host(HT::SteinbergCubase10), "Cubase" },
        { host(HT::Reaper), "REAPER" },
        { host(HT::UnknownHost, "/Applications/LUNA.app/Contents/MacOS/LUNA"), "LUNA" },
        { host(HT::StudioOne), "Studio One / Studio Pro" },
        { host(HT::AppleLogic), "Logic Pro" },
        { host(HT::FruityLoops), "FL Studio" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.entry);
        DawGuide guide(c.host);
        // 866 gives two columns, so the full width checked below also shows that the host's card
        // is unfolded across both.
        guide.layout(866);
        const auto image = guide.createComponentSnapshot(guide.getLocalBounds(), true, 1.0f);
        const auto card = guide.getCards()[0];
        EXPECT_EQ(guide.getOrder()[0], entryNamed(c.entry));
        EXPECT_EQ(card.getWidth(), 866.0f);
        // 6 px from the left edge is bare card face, outside the panels, so the colour read is the
        // card's own fill.
        EXPECT_EQ(image.getPixelAt(static_cast<int>(card.getX()) + 6, static_cast<int>(card.getCentreY())).getARGB(),
                  0xff3a3a3a)
            << "the host's card is lighter";
        EXPECT_EQ(screensShown(image, card), DawGuide::panelCount(c.entry));
        const auto next = guide.getCards()[1];
        EXPECT_EQ(image.getPixelAt(static_cast<int>(next.getX()) + 6, static_cast<int>(next.getCentreY())).getARGB(),
                  palette::chip)
            << "the others stay dark";
    }
}

TEST(DawGuidePages, EveryScreenOfEveryEntryDrawsAndAnUnknownOneDoesNot)
{
    // An entry has at most 3 screens, so steps 0 to 3 include at least one past the end for each
    // of them.
    for (const auto& e : DawGuide::entries())
        for (int step = 0; step < 4; ++step)
        {
            SCOPED_TRACE(e.name.toStdString() + " " + std::to_string(step));
            juce::Image image(juce::Image::ARGB, 212, 93, true);
            {
                // The block ends the Graphics object before the pixels are read, so its drawing is
                // complete by then.
                juce::Graphics g(image);
                DawGuide::drawDawScreen(g, e.name, step, 0.0f, 0.0f, 212.0f, 93.0f);
            }
            bool drawn = false;
            for (int y = 0; y < image.getHeight() && !drawn; ++y)
                for (int x = 0; x < image.getWidth() && !drawn; ++x)
                    drawn = image.getPixelAt(x, y).getAlpha() != 0;
            // Checks both directions: a screen within the count must leave a mark, and a step at
            // or beyond it must leave the image fully transparent.
            EXPECT_EQ(drawn, step < DawGuide::panelCount(e.name));
        }
}
} // namespace
