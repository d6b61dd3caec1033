#pragma once

// A popup menu's choosable items as data (headers and separators left out),
// for tests of what a menu offers, what it ticks and which id each item sends.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace menus
{
struct Item
{
    int id;
    juce::String text;
    bool ticked;
};

inline std::vector<Item> items(const juce::PopupMenu& menu)
{
    std::vector<Item> out;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        if (const auto& i = it.getItem(); i.itemID != 0)
            out.push_back({ i.itemID, i.text, i.isTicked });
    return out;
}
} // namespace menus
