// The tab row on a real (virtual) display with more tracks than its width
// holds: the tabs run on under the behind button, Solo and Mix at the row's
// right end, and the display's own click on one of those buttons is that
// button's, never the tab's beneath it.
#include "editor/SorvaneVorizEditor.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/editor/census/WindowOnTake.h"
#include "tests/editor/take/TakeWindow.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/XWindows.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tracktabs_window_test
{
namespace
{
using windowontake::OnDisplay;

std::shared_ptr<AnalysisResult> oneNote(const juce::String& name)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->name = name.toStdString();
    r->length = 3.0;
    r->notes.push_back({ .start = 0.5, .length = 1.0, .key = 60, .velocity = 100, .pitch = 60.0 });
    return r;
}

/** A pop-up menu is up (on the desktop, or a child of the window). */
bool menuShown(SorvaneVorizEditor& w)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int k = 0; k < desktop.getNumComponents(); ++k)
        if (auto* c = desktop.getComponent(k); c != nullptr && c->getName() == "menu" && c->isShowing())
            return true;
    for (auto* c : w.getChildren())
        if (c->getName() == "menu" && c->isShowing())
            return true;
    return false;
}

using TrackTabsOnDisplay = TemporaryHomeTest;

TEST_F(TrackTabsOnDisplay, AClickOnAButtonOverTheTabsIsTheButtonsNotTheTabsBeneath)
{
    // Nine app tracks: the window's own and eight more, each of one note.
    std::vector<std::unique_ptr<SorvaneVorizProcessor>> tracks;
    for (int i = 0; i < 9; ++i)
    {
        auto p = std::make_unique<SorvaneVorizProcessor>(filemodetest::noModels());
        p->fileMode = true;
        p->prepareToPlay(44100.0, 512);
        p->setResult(oneNote("Upper harmony take " + juce::String(i + 1) + ".wav"), nullptr, {});
        p->adoptResult();
        tracks.push_back(std::move(p));
    }
    auto& own = *tracks.front();
    OnDisplay d(own);
    auto& w = *d.window;
    auto& area = w.trackArea();
    auto& row = area.tabs();
    ASSERT_EQ(w.getWidth(), 1100);
    ASSERT_EQ(row.contents().tabs.size(), 9u);
    ASSERT_TRUE(row.isShowing());
    ASSERT_EQ(w.shownTrackDoor(), &own);

    auto* peer = w.getPeer();
    ASSERT_NE(peer, nullptr);
    int px = 0, py = 0;
    ASSERT_TRUE(
        xWindowPlace(static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(peer->getNativeHandle())),
                     px, py));
    // The display's own click at the middle of `button` (the row's coordinates).
    const auto click = [&](juce::Rectangle<int> button) {
        const auto at = peer->getComponent().getLocalPoint(&row, button.getCentre()) + juce::Point<int>(px, py);
        return xClick(at.x, at.y);
    };
    const auto tabBeneath = [&](juce::Rectangle<int> button) {
        for (const auto& tab : row.tabAreas())
            if (tab.contains(button.getCentre()))
                return true;
        return false;
    };

    struct Case
    {
        const char* button;
        std::function<juce::Rectangle<int>()> area;
        std::function<bool()> done;       ///< what the button does has happened
        std::function<void()> putBack;    ///< undone, the row as before
    };
    const Case cases[] = {
        { "Mix", [&] { return row.mixArea(); }, [&] { return area.openCallOutForTests() != nullptr; },
          [&] {
              if (auto* box = dynamic_cast<juce::CallOutBox*>(area.openCallOutForTests()))
                  box->dismiss();
              // (Gone from the desktop before the test goes on.)
              ASSERT_TRUE(takewindow::pumpUntil([&] { return area.openCallOutForTests() == nullptr; }));
          } },
        { "Solo", [&] { return row.soloArea(); }, [&] { return area.isSolo(); }, [&] { area.setSolo(false); } },
        { "behind (with nine tracks, its menu)", [&] { return row.behindArea(); }, [&] { return menuShown(w); },
          [&] {
              juce::PopupMenu::dismissAllActiveMenus();
              ASSERT_TRUE(takewindow::pumpUntil([&] { return !menuShown(w); }));
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.button);
        area.showTrack(&own);
        d.hands.settle();
        ASSERT_TRUE(tabBeneath(c.area())) << "a tab runs on under the button";
        ASSERT_TRUE(click(c.area())) << "the display takes XTest input";
        EXPECT_TRUE(takewindow::pumpUntil([&] {
            d.hands.tick();
            return c.done() || w.shownTrackDoor() != &own;
        }));
        EXPECT_TRUE(c.done()) << "the button did its work";
        EXPECT_EQ(w.shownTrackDoor(), &own) << "no tab was switched to";
        c.putBack();
        d.hands.settle();
    }
}
} // namespace
} // namespace tracktabs_window_test
