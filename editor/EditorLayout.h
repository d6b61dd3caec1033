#pragma once

#include <juce_graphics/juce_graphics.h>

/*
    Where the window's members stand, as a plain function of the window's
    size and what is shown (no component is touched, so every bound is
    testable as a table). From the top: the header (50 px, its row of
    controls laid out from the right edge), the body (track tabs, the roll,
    the strips under it, the side panel on the right), the bottom bar (50 px:
    transport and file buttons from the left, the two drag chips from the
    right, the mix slider in the middle) and the status line (24 px).

    All arithmetic is on ints, divisions truncate. A control never gets more
    width than what is left of its row, so at small widths controls shrink
    to zero width instead of overflowing. Every control of the two rows is
    30 px high.
*/
struct EditorLayoutInput
{
    int width = 0;  ///< px
    int height = 0; ///< px

    // Bottom row, left group: which buttons are visible.
    bool playVisible = true;
    bool captureVisible = true;
    bool transcribeVisible = false;
    bool openVisible = false;
    bool addVisible = false;
    int openTextWidth = 0; ///< px: the open button's text in the medium UI font at 13, truncated

    bool updateNoticeVisible = false;
    int updateNoticeTextWidth = 0; ///< px: its text in the medium UI font at 12, truncated

    bool tabsVisible = false;
    int sidePanel = 1;          ///< 0 none, 1 the step panel, 2 the words panel
    bool hasNotes = false;      ///< the shown track's transcription has a note: the overview strip shows
    bool spectrumShown = false; ///< the shown track's spectrum-shown flag
    int stripHeight = 200;      ///< px: the shown track's stored strip height
    bool allLanes = false;      ///< the setting "allLanes": four lanes rather than two
    bool settingsVisible = false;
};

struct EditorLayout
{
    static constexpr int headerHeight = 50;
    static constexpr int bottomHeight = 74; ///< the bottom bar and the status line
    static constexpr int statusHeight = 24;
    static constexpr int rowHeight = 30;
    static constexpr int minRollHeight = 180; ///< what the strips leave the roll while they can

    // Header row.
    juce::Rectangle<int> gear, keys, words, edits, spectrum, original, edited, find, updateNotice;
    // Bottom row.
    juce::Rectangle<int> play, capture, transcribe, open, add, notesChip, audioChip, mix;
    int leftEnd = 20; ///< x where the next control of the bottom row's left group would start

    // Body.
    juce::Rectangle<int> tabs;      ///< empty when the tabs are hidden
    juce::Rectangle<int> sidePanel; ///< the step panel's or the words panel's bounds; empty for state 0
    juce::Rectangle<int> overview;  ///< empty when hidden
    bool overviewVisible = false;
    juce::Rectangle<int> spectrumStrip; ///< empty when hidden
    juce::Rectangle<int> lanes;         ///< above the spectrum strip, sharing its area; empty when hidden
    bool spectrumVisible = false;
    juce::Rectangle<int> settings; ///< the whole window while the sheet is visible, else empty
    juce::Rectangle<int> roll;
};

/** The layout for `in`. [[ any_thread ]] (a pure function) */
EditorLayout layOutEditor(const EditorLayoutInput& in);

/** The open button's width for its text width: clamp(text, 76, 232) + 28. */
int openButtonWidth(int textWidth);
