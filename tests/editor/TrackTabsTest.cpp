// The tab row headless: its areas as the row draws them, its fills, and what
// a click, a popup click and a hover do. The tabs' tracks are identities only.
#include "editor/tracks/TrackTabs.h"

#include "ui/Fonts.h"

#include <gtest/gtest.h>

namespace
{
// The static array gives four distinct addresses that stay valid for the whole run; i must be 0 to
// 3. Nothing may be read through these pointers, since no TrackDoor stands behind them.
TrackDoor* fakeTrack(int i)
{
    static char tracks[4];
    return reinterpret_cast<TrackDoor*>(&tracks[i]);
}

// Builds a single click or move at p in the component's own coordinates. The press position and
// time equal the current ones, so the event is not a drag.
juce::MouseEvent mouseAt(juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p.toFloat(),
                            now, 1, false);
}

// A tab row of three tabs that records what its callbacks report, so a test can compare both the
// values and how often they came. The callbacks hold the address of this Row, so it has to stay
// where it was built. The tests paint before they read areas, since the areas are those of the
// drawing.
struct Row
{
    TrackTabs tabs;
    std::vector<const void*> selected, menus;
    std::vector<bool> behind, solo;
    std::vector<juce::Rectangle<int>> mix;

    explicit Row(bool fileMode, bool soloOn = false)
    {
        tabs.onSelect = [this](const void* t) { selected.push_back(t); };
        tabs.onTabMenu = [this](const void* t) { menus.push_back(t); };
        tabs.onBehindMenu = [this](bool on) { behind.push_back(on); };
        tabs.onSolo = [this](bool on) { solo.push_back(on); };
        tabs.onMixPanel = [this](juce::Rectangle<int> r) { mix.push_back(r); };
        tabs.setSize(1100, 34);
        TrackTabs::Contents c;
        // The first two tabs share a name, so any difference in their widths comes from the state
        // text.
        c.tabs = { { fakeTrack(0), "Verse", "" }, { fakeTrack(1), "Verse", "muted" }, { fakeTrack(2), "Double", "" } };
        c.shown = fakeTrack(0);
        c.fileMode = fileMode;
        c.solo = soloOn;
        tabs.set(c);
    }
    juce::Image paint() { return tabs.createComponentSnapshot(tabs.getLocalBounds()); }
    void click(juce::Point<int> p, juce::ModifierKeys mods = {}) { tabs.mouseDown(mouseAt(tabs, p, mods)); }
};
} // namespace

TEST(TrackTabs, TabsAreLaidOutByTheirNamesAndStates)
{
    Row row(true);
    const auto image = row.paint();
    const auto& areas = row.tabs.tabAreas();
    ASSERT_EQ(areas.size(), 3u);
    // The widths are measured with the fonts at run time, so the expected areas follow whatever
    // fonts the machine draws with. The state's extra 8 pixels are its gap from the name.
    const int name = static_cast<int>(mediumFont(12.0f).getStringWidthFloat("Verse"));
    const int state = static_cast<int>(sansFont(10.5f).getStringWidthFloat("muted")) + 8;
    EXPECT_EQ(areas[0], juce::Rectangle<int>(16, 4, name + 26, 25));
    EXPECT_EQ(areas[1].getWidth(), areas[0].getWidth() + state) << "a state text widens its tab";
    EXPECT_EQ(areas[1].getX(), areas[0].getRight() + 4);

    EXPECT_EQ(image.getPixelAt(areas[0].getX() + 4, areas[0].getY() + 4), juce::Colour(0xff3a3a3a)) << "shown";
    EXPECT_EQ(image.getPixelAt(areas[0].getCentreX(), areas[0].getBottom() - 1), juce::Colour(0xffeeeeee))
        << "its underline";
    EXPECT_EQ(image.getPixelAt(areas[1].getX() + 4, areas[1].getY() + 4), juce::Colour(0xff181818));
    EXPECT_EQ(image.getPixelAt(500, 33), juce::Colour(0xff2b2b2b)) << "the bottom line";
    // The buttons are placed from the right edge inwards, 8 pixels apart: the first ends at 1100 -
    // 16 = 1084, and Solo and Mix follow to its left.
    EXPECT_EQ(row.tabs.behindArea().getRight(), 1100 - 16);
    EXPECT_EQ(row.tabs.soloArea().getRight(), row.tabs.behindArea().getX() - 8);
    EXPECT_EQ(row.tabs.mixArea().getRight(), row.tabs.soloArea().getX() - 8);
}

TEST(TrackTabs, SoloOnIsLightAndWiderAndPushesMixLeft)
{
    Row off(true), on(true, true);
    // The image is not needed here, but the row has to be painted for its areas to be there to
    // compare.
    off.paint();
    const auto image = on.paint();
    EXPECT_GT(on.tabs.soloArea().getWidth(), off.tabs.soloArea().getWidth());
    EXPECT_LT(on.tabs.mixArea().getX(), off.tabs.mixArea().getX());
    const auto solo = on.tabs.soloArea();
    EXPECT_EQ(image.getPixelAt(solo.getX() + 3, solo.getY() + 3), juce::Colour(0xffeeeeee));
}

TEST(TrackTabs, ClicksReportWhatWasHit)
{
    Row row(true);
    row.paint();
    const auto& areas = row.tabs.tabAreas();

    row.click(areas[0].getCentre());
    EXPECT_TRUE(row.selected.empty()) << "the shown track's tab does nothing";
    row.click(areas[2].getCentre());
    EXPECT_EQ(row.selected, (std::vector<const void*> { fakeTrack(2) }));
    // The shown tab ignores a plain click but still opens its menu. A right click and a click with
    // Ctrl held both count as menu clicks, and neither selects the tab, so the selection count
    // stays at 1.
    row.click(areas[0].getCentre(), juce::ModifierKeys::rightButtonModifier);
    row.click(areas[1].getCentre(), juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ(row.menus, (std::vector<const void*> { fakeTrack(0), fakeTrack(1) }));
    EXPECT_EQ(row.selected.size(), 1u);

    row.click(row.tabs.behindArea().getCentre());
    row.click(row.tabs.soloArea().getCentre());
    row.click(row.tabs.mixArea().getCentre());
    EXPECT_EQ(row.behind, std::vector<bool> { true });
    // Solo was off, so the click reports the state asked for, on, and not the present one.
    EXPECT_EQ(row.solo, std::vector<bool> { true });
    // The Mix button passes its own rectangle to the callback.
    EXPECT_EQ(row.mix, std::vector<juce::Rectangle<int>> { row.tabs.mixArea() });

    Row daw(false);
    const auto image = daw.paint();
    EXPECT_TRUE(daw.tabs.mixArea().isEmpty());
    // The point comes from the app's row, which has the same width and tabs, because the DAW's row
    // has an empty Mix area to aim at.
    const auto where = row.tabs.mixArea().getCentre(); // where the app's Mix button stands
    daw.click(where);
    EXPECT_TRUE(daw.mix.empty()) << "no Mix button in a DAW";
    // The spot shows the row's plain background colour, so the button is not painted either.
    EXPECT_EQ(image.getPixelAt(row.tabs.mixArea().getX(), row.tabs.mixArea().getCentreY()), juce::Colour(0xff181818));

    // Hover: the item under the mouse; the same item again changes nothing.
    row.tabs.mouseMove(mouseAt(row.tabs, areas[1].getTopLeft() + juce::Point<int>(2, 2)));
    // A hovered tab is reported by its index, and a button by a constant of its own.
    EXPECT_EQ(row.tabs.hovered(), 1);
    row.tabs.mouseMove(mouseAt(row.tabs, row.tabs.soloArea().getCentre()));
    EXPECT_EQ(row.tabs.hovered(), TrackTabs::soloButton);
    row.tabs.mouseExit(mouseAt(row.tabs, { 0, 0 }));
    // Leaving the row clears the hover, whatever position the event carries.
    EXPECT_EQ(row.tabs.hovered(), TrackTabs::nothing);
}
