#pragma once

#include "plugin/TrackDoor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*
    The row under the header with one tab per track of the window and, at
    its right end, the behind button (which other tracks are drawn behind the
    shown notes), the Solo switch and, in the app, the Mix button. It draws
    what the window hands it (set), keeps the areas it drew for hit testing,
    follows the hovered item and reports clicks through its callbacks; it
    changes nothing itself.

    Threads: [[ message_thread ]] throughout.
*/
class TrackTabs : public juce::Component
{
public:
    struct Tab
    {
        TrackDoor* track = nullptr; ///< null: a kept track that did not open (`heldPath`)
        juce::String name;
        juce::String state; ///< "transcribing", "edits off", "muted", "not open" or empty
        juce::String heldPath; ///< a kept track that did not open: its file's path

        bool operator==(const Tab&) const = default;
    };

    /** What the row shows; equal contents mean no repaint. */
    struct Contents
    {
        std::vector<Tab> tabs;
        TrackDoor* shown = nullptr;
        bool behind = false;   ///< other tracks are drawn behind
        bool solo = false;     ///< only the shown track is heard
        bool fileMode = false; ///< the app: the Mix button shows
        juce::String footer;   ///< the behind button's label when not empty

        bool operator==(const Contents&) const = default;
    };

    enum Hover
    {
        nothing = -1,
        behindButton = 1000,
        soloButton = 1001,
        mixButton = 1002
    };

    std::function<void(void const* track)> onSelect;
    std::function<void(void const* track)> onTabMenu;
    /** A click on the tab of a kept track that did not open. */
    std::function<void(const juce::String& path)> onHeldTab;
    std::function<void(bool)> onBehindMenu;
    std::function<void(bool)> onSolo;
    std::function<void(juce::Rectangle<int>)> onMixPanel;

    TrackTabs();
    ~TrackTabs() override;

    /** Takes new contents; false (and no repaint) when they equal the held. */
    bool set(Contents contents);
    const Contents& contents() const { return held; }

    /** The areas of the last paint, for tests and the mix panel's arrow. */
    const std::vector<juce::Rectangle<int>>& tabAreas() const { return tabRects; }
    juce::Rectangle<int> behindArea() const { return behindRect; }
    juce::Rectangle<int> soloArea() const { return soloRect; }
    juce::Rectangle<int> mixArea() const { return mixRect; }
    int hovered() const { return hover; }
    /** Each tab's name as drawn: shortened to fit a tab of a readable width. */
    const std::vector<juce::String>& shownNames() const { return names; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;

private:
    /** The areas for the current size and contents (also what paint draws). */
    void layOut();
    int itemAt(juce::Point<int> p) const;

    Contents held;
    std::vector<juce::String> names; ///< each tab's name as drawn
    std::vector<juce::Rectangle<int>> tabRects;
    std::vector<int> stateWidths; ///< px reserved for each tab's state text (0 when none)
    juce::Rectangle<int> behindRect, soloRect, mixRect;
    int hover = nothing;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackTabs)
};
