#pragma once

// The header's find box over the take's words: what was typed, the words it
// matches, the match shown now, and stepping through them. A match marks its
// notes on the roll and its word in the words panel, and brings both into
// view; the header draws the count from matches() and current().
//
// The area owns the box and its search; the window owns the words of the
// shown take (they follow the track) and tells the area when they changed
// (search()), adds the box to itself and places it.
//
// Threads: [[ message_thread ]] throughout.

#include "views/LyricsPanel.h"
#include "views/NoteView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class FindArea
{
public:
    /** What the area shows its matches in. */
    struct Window
    {
        juce::Component& component;                   ///< the window: its header draws the count, it takes the keys back
        const std::vector<LyricsPanel::Word>& words;  ///< the shown take's words (the window keeps them current)
        NoteView& roll;                               ///< marks the matched words' notes, shows the current one
        LyricsPanel& lyrics;                          ///< marks the matched words, scrolls to the current one
    };

    /** Styles the box and wires its keys (typing searches, Return steps to
        the next match, Escape clears). */
    explicit FindArea(Window window);

    /** The box (the window adds it and places it). */
    juce::TextEditor& box() { return findBox; }
    const juce::TextEditor& box() const { return findBox; }

    /** Searches the words for the box's text: the current match stays
        current while it still matches (nothing scrolls), else the first
        match becomes current and shows. */
    void search();
    /** Steps to the next match, the last wrapping to the first. */
    void next();
    /** Empties the box and the marks; the keys go back to the window. */
    void clear();

    /** The matching word indices, in word order. */
    const std::vector<int>& matches() const { return found; }
    /** The place of the current match in matches(); -1 none. */
    int current() const { return currentMatch; }

    /** The box says why it finds nothing when no words can be heard:
        `missing` is the word model's missing line (its tooltip), empty when
        the model is there. Without the model and without words the box
        takes no typing (nothing typed could match, and a count of "0"
        would seem to say the word was not sung). */
    void showWordModel(const juce::String& missing);
    /** The box takes typing (not while it has nothing to search). */
    bool takesTyping() const { return !findBox.isReadOnly(); }

private:
    void style();
    /** The box takes typing exactly while there are words, or a model to
        hear them; going read-only it empties. */
    void followTyping();
    /** Marks every match and brings the current one into view. */
    void showMatch();
    void repaintHeader();

    Window window;
    juce::TextEditor findBox { "find box" };
    juce::String query;       ///< the box's text as last searched (its key)
    std::vector<int> found;   ///< matching word indices, in word order
    int currentMatch = -1;    ///< position in found; -1 none
    juce::String missingModel; ///< the word model's missing line; empty when it is there

    JUCE_DECLARE_NON_COPYABLE(FindArea)
};
