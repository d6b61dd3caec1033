#pragma once

// The side panel "Words" beside the roll: the words heard in the take,
// flowed into lines of boxes. The word sung at the play position is lit, the
// words the find box found are framed (the one in focus brighter), the word
// under the pointer is brighter, and a click on a word reports its index
// (the window shows its note and moves the playhead there).
//
// The window hands it the words with a short info text (the language heard)
// and the text shown when there are none; it fills the found and playing
// marks. Layout: the header is 42 px; the flow, in a vertical viewport,
// places 22 px boxes (text width + 10) from (16, 12), 2 px apart, in rows
// 26 px apart, breaking a row when a box would pass 16 px before the right
// edge (never before the first box of a row).
//
// Threads: [[ message_thread ]] throughout.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class LyricsPanel : public juce::Component
{
public:
    /** One word on the notes. */
    struct Word
    {
        juce::String text; ///< as heard
        int note = -1;     ///< the first note it is sung on, -1 none
        int lastNote = -1; ///< the last note it is sung on, -1 none
        double start = 0.0;
        double end = 0.0; ///< timeline seconds
    };

    /** The flowed words (inside the viewport). */
    class Flow : public juce::Component
    {
    public:
        std::vector<Word> words;
        std::vector<juce::Rectangle<float>> boxes; ///< one per word, flow coordinates
        std::vector<int> found;                    ///< words matching the find box
        int focused = -1;                          ///< the found word in focus
        int playing = -1;                          ///< the word at the play position
        int hovered = -1;                          ///< the word under the pointer
        std::function<void(int)> onClick;

        /** The word whose box holds `p` (the first such), -1 none. */
        int wordAt(juce::Point<float> p) const;

        void paint(juce::Graphics& g) override;
        void mouseMove(const juce::MouseEvent& e) override;
        void mouseExit(const juce::MouseEvent& e) override;
        void mouseDown(const juce::MouseEvent& e) override;
    };

    /** The viewport with the flow, nothing shown yet. [[ message_thread ]] */
    LyricsPanel();
    ~LyricsPanel() override;

    /** New words with the header's info and the text for none: the marks are
        cleared, the flow laid out again and repainted. [[ message_thread ]] */
    void setWords(std::vector<Word> words, const juce::String& info, const juce::String& emptyText);

    /** Sets the word at the play position (-1 none); repaints the flow and
        scrolls the word into view when it changed. [[ message_thread ]] */
    void setPlaying(int word);

    void resized() override;
    void paint(juce::Graphics& g) override;

    std::function<void(int)> onWord; ///< told the index of a clicked word
    juce::Viewport viewport;
    Flow flow;
    juce::String info;
    juce::String emptyText;
};
