#pragma once

// The harmony menus as data: the add menu (the eight intervals, then the
// preset sets in place of the voices), a voice's menu (its interval, which
// notes it sings, Remove) and a harmony note's menu on the roll (its own
// interval, back to the voice's, taken out). An item's id tells what it does;
// `chosen` reads it back, so a test picks an item by its id and the window
// acts on the answer.
//
// A menu remembers the voices' version it was built on (`Opened`): a choice
// made on a menu left open while the voices changed (another window on the
// same track, an undo) is ignored, rather than acting on whatever voice now
// stands at the index the menu was opened for.
//
// Threads: [[ message_thread ]] throughout.

#include "editing/HarmonyVoice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace harmonymenus
{
/** What a chosen item does. */
struct Choice
{
    enum class Kind
    {
        interval,     ///< value: the interval picked
        set,          ///< value: the index among harmony::harmonySets()
        onlySelected, ///< the voice sings the selected notes
        everyNote,    ///< the voice sings every note
        remove,       ///< the voice goes
        backToVoice,  ///< the note follows the voice again
        takeOut,      ///< the voice leaves the note out
    };
    Kind kind = Kind::interval;
    int value = 0;
    bool operator==(const Choice&) const = default;
};

/** Where a menu was opened: its track, named by what it is (`named` gives
    it back while it is still that track, null once it went: an address may
    hold another track by the answer), the voices' version, the voice and
    the note (-1 where none). */
struct Opened
{
    std::function<const void*()> named;
    uint64_t version = 0;
    int voice = -1;
    int note = -1;
    /** The menu's track is `nowTrack` still. */
    bool on(const void* nowTrack) const { return named && nowTrack != nullptr && named() == nowTrack; }
    /** The menu still stands for the voices as they are. */
    bool current(const void* nowTrack, uint64_t nowVersion) const { return on(nowTrack) && version == nowVersion; }
};

/** The eight intervals, `ticked` ticked (99: none); ids from the interval. */
void fillIntervalMenu(juce::PopupMenu& menu, int ticked);

juce::PopupMenu addMenu(bool hasVoices);
juce::PopupMenu voiceMenu(const HarmonyVoice& voice, bool notesSelected);
/** `noteInterval`: the interval the voice sings the note at now. */
juce::PopupMenu voiceNoteMenu(const HarmonyVoice& voice, int noteInterval);

/** The item `id` of a menu; none for a dismissed menu or an id it never
    offers. */
std::optional<Choice> chosen(int id);

/** The id of the item that makes `choice` (what a test picks). */
int idOf(const Choice& choice);

/** Shows `menu` with `look` at `target` (null: at the mouse) over
    `window` and calls `choose` with the chosen item's id (not on a
    dismissal), once the window is drawn again where the menu was. */
void show(juce::PopupMenu menu, juce::Component* target, juce::Component& window, juce::LookAndFeel* look,
          std::function<void(int)> choose);
} // namespace harmonymenus
