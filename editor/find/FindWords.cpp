/*
 * Works out which words match the typed text, which notes they cover and how far the words panel
 * must scroll, as functions that keep no state.
 */
#include "editor/find/FindWords.h"

#include "views/WordsOnNotes.h"

#include <algorithm>
#include <cmath>

namespace findwords
{
juce::String findKey(const juce::String& text)
{
    return lowerWordLetters(text);
}

std::vector<int> matchingWords(const std::vector<LyricsPanel::Word>& words, const juce::String& key)
{
    std::vector<int> found;
    if (key.isEmpty())
        return found;
    for (size_t i = 0; i < words.size(); ++i)
        if (findKey(words[i].text).contains(key))
            found.push_back(static_cast<int>(i));
    return found;
}

std::vector<int> notesOfWords(const std::vector<LyricsPanel::Word>& words, const std::vector<int>& matches)
{
    std::vector<int> notes;
    for (int m : matches)
    {
        if (m < 0 || m >= static_cast<int>(words.size()))
            continue;
        const auto& w = words[static_cast<size_t>(m)];
        // A word with a negative note has no notes, and the loop never starts for it.
        for (int n = std::max(w.note, 0); w.note >= 0 && n <= w.lastNote; ++n)
            notes.push_back(n);
    }
    // unique removes only neighbours, hence the sort: notes 3 to 4 and 4 to 5 give 3, 4, 5.
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

int scrollToShow(float y, float h, int viewTop, int viewHeight)
{
    // With the view at 100 and 200 high, a box at 105 scrolls to 93; one at 280, 20 high, to 112.
    if (y < static_cast<float>(viewTop) + 8.0f)
        return std::max(static_cast<int>(std::floor(y - 12.0f)), 0);
    if (y + h > static_cast<float>(viewTop + viewHeight) - 8.0f)
        return static_cast<int>(std::ceil(y + h - static_cast<float>(viewHeight) + 12.0f));
    return viewTop;
}
} // namespace findwords
