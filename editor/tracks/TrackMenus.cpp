/*
 * Turns menu items, in the order given, into a JUCE popup menu; only the plain items carry an id
 * to choose.
 */
#include "editor/tracks/TrackMenus.h"

juce::PopupMenu toPopupMenu(const std::vector<TrackMenuItem>& items)
{
    juce::PopupMenu menu;
    for (const auto& i : items)
    {
        if (i.kind == TrackMenuItem::header)
            menu.addSectionHeader(i.text);
        else if (i.kind == TrackMenuItem::separator)
            menu.addSeparator();
        else
            menu.addItem(i.id, i.text, i.enabled, i.ticked);
    }
    return menu;
}
