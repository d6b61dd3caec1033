/*
 * Keeps a search over the take's words in step with the box, the roll and the words panel. A text
 * change runs search(), which rebuilds the list of matches and either keeps the current one or
 * leaves it to showMatch() to mark and scroll. Two kinds of index are in use: currentMatch is a
 * position in found, while the entries of found are indices into the window's words. The window
 * has to call search() after changing its words, or found still describes the old ones.
 */
#include "editor/find/FindArea.h"

#include "editor/EditorLayout.h"
#include "editor/find/FindWords.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>

FindArea::FindArea(Window w) : window(w)
{
    style();
    findBox.onTextChange = [this] { search(); };
    findBox.onReturnKey = [this] { next(); };
    findBox.onEscapeKey = [this] { clear(); };
}

void FindArea::style()
{
    findBox.setFont(sansFont(13.0f));
    findBox.setIndents(30, 1);
    findBox.setBorder(juce::BorderSize<int>(0));
    findBox.setJustification(juce::Justification::centredLeft);
    findBox.setTextToShowWhenEmpty("Find words", palette::colour(palette::inkOff));
    findBox.setColour(juce::TextEditor::backgroundColourId, palette::colour(palette::clear));
    findBox.setColour(juce::TextEditor::outlineColourId, palette::colour(palette::clear));
    findBox.setColour(juce::TextEditor::focusedOutlineColourId, palette::colour(palette::clear));
    findBox.setColour(juce::TextEditor::shadowColourId, palette::colour(palette::clear));
    findBox.setColour(juce::TextEditor::textColourId, palette::colour(palette::ink));
    findBox.setColour(juce::TextEditor::highlightColourId, palette::colour(palette::raisedHot));
    findBox.setColour(juce::TextEditor::highlightedTextColourId, palette::colour(palette::ink));
    findBox.setColour(juce::CaretComponent::caretColourId, palette::colour(palette::ink));
}

void FindArea::search()
{
    // Comes first because it may empty the box, and the key must be read from the text that
    // remains.
    followTyping();
    const auto& words = window.words;
    const auto q = findwords::findKey(findBox.getText());
    int kept = -1;
    // The match is held only while the key is unchanged; a different key starts at its first
    // match. Here kept is a word index, not a position in found.
    if (q == query && currentMatch >= 0 && currentMatch < static_cast<int>(found.size()))
        kept = found[static_cast<size_t>(currentMatch)];
    query = q;
    found = findwords::matchingWords(words, q);

    if (const auto at = std::find(found.begin(), found.end(), kept); kept >= 0 && at != found.end())
    {
        // The current match survives: the marks follow, nothing scrolls.
        currentMatch = static_cast<int>(at - found.begin());
        // With found going from 2, 5, 9 to 5, 9 and word 5 current, currentMatch moves from 1 to 0
        // and the same word stays marked.
        window.roll.setFoundNotes(findwords::notesOfWords(words, found));
        window.lyrics.flow.found = found;
        window.lyrics.flow.focused = kept;
        window.lyrics.flow.repaint();
        repaintHeader(); // the count in the find box
        return;
    }
    currentMatch = found.empty() ? -1 : 0;
    showMatch();
}

void FindArea::showMatch()
{
    const auto& words = window.words;
    window.roll.setFoundNotes(findwords::notesOfWords(words, found));
    const bool current = currentMatch >= 0 && currentMatch < static_cast<int>(found.size());
    const int w = current ? found[static_cast<size_t>(currentMatch)] : -1;
    auto& flow = window.lyrics.flow;
    flow.found = found;
    flow.focused = w;
    flow.repaint();
    if (current)
    {
        window.roll.showNote(words[static_cast<size_t>(w)].note);
        // The words panel scrolls only as far as the word needs.
        auto& view = window.lyrics.viewport;
        // A word without a box in the panel leaves the scroll position as it is.
        if (static_cast<size_t>(w) < flow.boxes.size() && view.getViewedComponent() != nullptr)
        {
            const auto box = flow.boxes[static_cast<size_t>(w)];
            const int top =
                findwords::scrollToShow(box.getY(), box.getHeight(), view.getViewPositionY(), view.getViewHeight());
            if (top != view.getViewPositionY())
                view.setViewPosition(view.getViewPositionX(), top);
        }
    }
    repaintHeader();
}

void FindArea::next()
{
    if (found.empty())
        return;
    // With three matches, position 2 steps to 3 % 3 = 0.
    currentMatch = (currentMatch + 1) % static_cast<int>(found.size());
    showMatch();
}

void FindArea::clear()
{
    // Set without a change message, so the search below is called by hand.
    findBox.setText({}, false);
    search();
    if (window.component.isShowing())
        window.component.grabKeyboardFocus();
}

void FindArea::showWordModel(const juce::String& missing)
{
    findBox.setTextToShowWhenEmpty(missing.isNotEmpty() ? "No word model" : "Find words",
                                   palette::colour(palette::inkOff));
    findBox.setTooltip(missing);
    missingModel = missing;
    // Noted beforehand, because followTyping() may empty the box without a message and the old
    // marks would then stay.
    const bool typed = findBox.getText().isNotEmpty();
    followTyping();
    if (typed && findBox.getText().isEmpty())
        search(); // the marks of what was typed go with it
}

void FindArea::followTyping()
{
    const bool nothingToFind = missingModel.isNotEmpty() && window.words.empty();
    // The read-only flag is itself the state, so repeated calls return here and do not take the
    // focus again.
    if (findBox.isReadOnly() == nothingToFind)
        return;
    findBox.setReadOnly(nothingToFind);
    findBox.setCaretVisible(!nothingToFind);
    findBox.setWantsKeyboardFocus(!nothingToFind);
    findBox.setMouseClickGrabsKeyboardFocus(!nothingToFind);
    if (!nothingToFind)
        return;
    // What was typed can match nothing now: gone, and the keys go back to
    // the window.
    const bool focused = findBox.hasKeyboardFocus(true);
    // Silent, as both callers deal with the emptied text themselves: search() reads it next,
    // showWordModel() searches.
    findBox.setText({}, false);
    if (focused && window.component.isShowing())
        window.component.grabKeyboardFocus();
}

void FindArea::repaintHeader()
{
    auto& c = window.component;
    if (c.getWidth() > 0 && c.getHeight() > 0)
        c.repaint(0, 0, c.getWidth(), std::min(c.getHeight(), EditorLayout::headerHeight));
}
