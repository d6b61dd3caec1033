#pragma once

// The track tab row's two menus as data: the behind menu (which other tracks
// are drawn behind the shown notes) and a tab's menu (rename, move, remove,
// bring a removed track back). The window builds the items, shows them as a
// juce::PopupMenu and acts on the chosen id; tests choose by id.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

struct TrackMenuItem
{
    enum Kind
    {
        item,
        header,   ///< a section header (text only)
        separator ///< a line (no text)
    };
    Kind kind = item;
    int id = 0; ///< 0 for headers and separators
    juce::String text;
    bool enabled = true;
    bool ticked = false;
};

namespace trackmenu
{
// The behind menu; a track's item is trackBase + its place among the tracks.
constexpr int nothing = 1;
constexpr int everyOther = 2;
constexpr int trackBase = 100;

// A tab's menu.
constexpr int rename = 1;
constexpr int moveLeft = 2;
constexpr int moveRight = 3;
constexpr int remove = 4;
constexpr int bringBack = 5;
} // namespace trackmenu

/** The items as a popup menu. [[ message_thread ]] */
juce::PopupMenu toPopupMenu(const std::vector<TrackMenuItem>& items);
