#pragma once

// The scale menu, "Pull the notes onto": every semitone, the take's own key,
// the scale of another instance running now, any major or minor key, or the
// scale editor. Built as data (item ids) from what it shows, so a test picks
// an item by its id and any button can carry it.
//
// Threads: [[ message_thread ]] throughout.

#include "editing/TrackScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class ScaleMenu
{
public:
    /** Item ids (the menu's result). */
    enum Id
    {
        chromatic = 1,
        takeKey = 2,
        editScale = 3,
        firstMajor = 100, ///< + pitch class: the major key on it
        firstMinor = 112, ///< + pitch class: the minor key on it
        firstLike = 300,  ///< + i: the i-th other instance's scale
    };

    /** What the menu was built for; the choice acts on this, not on what
        the track shows by the time the user chooses. */
    struct Source
    {
        int32_t trackScale = trackscale::kChromatic;
        std::optional<int32_t> takeKey; ///< the shown take's key code, when it found one
        std::vector<trackscale::OtherScale> others;
    };

    /** What choosing an id does. */
    struct Choice
    {
        enum class Kind
        {
            nothing,
            setScale,
            openEditor
        };
        Kind kind = Kind::nothing;
        int32_t scale = trackscale::kChromatic; ///< with setScale
    };

    static juce::PopupMenu build(const Source& source);
    static Choice choose(const Source& source, int id);

    /** Shows the menu for `source` attached to `button` with `look`, and on a
        choice calls `setScale` or `openEditor` (each only when set). */
    static void show(Source source, juce::Component& button, juce::LookAndFeel* look,
                     std::function<void(int32_t)> setScale, std::function<void()> openEditor);
};
