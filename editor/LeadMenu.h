#pragma once

// The lead-track menu of the edit panel's Match step, "Which track is the
// lead?": every track of the window but the shown one, in tab order, the
// current lead ticked. It offers no way to clear the lead. Built as data
// (an item's id is its track's tab position + 1), so a test picks an item by
// its id and any button can carry it.
//
// Threads: [[ message_thread ]] throughout.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class LeadMenu
{
public:
    /** `names` are the tracks' names in tab order; `shown` the shown track's
        position, `lead` the lead's (-1 for none). */
    static juce::PopupMenu build(const juce::StringArray& names, int shown, int lead);

    /** The tab position chosen with `id`; none for a dismissed menu or an id
        the menu did not offer. */
    static std::optional<int> chosen(int trackCount, int shown, int id);

    /** Shows the menu attached to `button` with `look`; `choose` gets the
        chosen track's tab position. */
    static void show(const juce::StringArray& names, int shown, int lead, juce::Component& button,
                     juce::LookAndFeel* look, std::function<void(int)> choose);
};
