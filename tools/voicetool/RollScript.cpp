/*
 * Turns one line of a window script into input on the editor's note roll. rollAction resolves the
 * note number against the shown result, brings that note to the middle of the roll, and only then
 * reads its rectangle, because the pointer positions come from that rectangle. The edits then
 * follow from the roll's own mouse and key handlers. Undo is the exception: it steps the edit
 * history directly and needs no note.
 */
#include "tools/voicetool/RollScript.h"

#include "editor/SorvaneVorizEditor.h"

#include <cstdio>

namespace voicetool
{
namespace
{
// Positions are in c's own coordinates, as c is both the event's component and its originator.
// Press time and event time are the same instant, so movement shows only in downAt and the dragged
// flag.
juce::MouseEvent mouseAt(juce::Component& c, juce::Point<float> at, juce::Point<float> downAt, int mods = 0,
                         bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys(mods),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, downAt, now, 1, dragged);
}

void drag(NoteView& roll, juce::Point<float> from, juce::Point<float> to, int mods = 0)
{
    roll.mouseDown(mouseAt(roll, from, from, mods | juce::ModifierKeys::leftButtonModifier));
    // Half way first, as a hand moves, then the rest.
    roll.mouseDrag(mouseAt(roll, (from + to) / 2.0f, from, mods | juce::ModifierKeys::leftButtonModifier, true));
    roll.mouseDrag(mouseAt(roll, to, from, mods | juce::ModifierKeys::leftButtonModifier, true));
    roll.mouseUp(mouseAt(roll, to, from, mods, true));
}

/** Note `note` large in the middle of the roll, so the stroke shows. */
void focus(NoteView& roll, const AnalysisResult& take, int note)
{
    if (note < 0 || static_cast<size_t>(note) >= take.notes.size())
        return;
    const auto& n = take.notes[static_cast<size_t>(note)];
    // One second is shown on either side of the note; take.offset moves take time to the roll's
    // time.
    roll.setVisibleRange(n.start + take.offset - 1.0, n.start + n.length + take.offset + 1.0);
    // Copied after setVisibleRange, since setView puts the whole view back with whatever it held
    // when copied.
    auto v = roll.geometry().view();
    v.pxPerSemitone = 16.0f;
    // Half the visible rows go above the note: 320 px under the ruler at 16 px a row is 20 rows,
    // so the top is pitch + 10.
    v.topPitch = n.pitch + 0.5 * (roll.getHeight() - RollGeometry::rulerHeight) / v.pxPerSemitone;
    roll.geometry().setView(v);
}

// Index of the note to act on, counted from 0, or -1 when there is no take or it has no notes.
// With 7 notes, "9" gives note 3.
int noteOf(const SorvaneVorizEditor& editor, const juce::String& word)
{
    const auto& shown = const_cast<SorvaneVorizEditor&>(editor).edits().shownResult();
    const int count = shown != nullptr ? static_cast<int>(shown->notes.size()) : 0;
    int note = word.getIntValue();
    if (count > 0 && (note < 0 || note >= count))
    {
        note = count / 2;
        std::printf("the take has no note %s: note %d is used\n", word.toRawUTF8(), note);
    }
    return count > 0 ? note : -1;
}
} // namespace

bool rollAction(SorvaneVorizEditor& editor, const juce::StringArray& words, juce::String& name)
{
    if (words[0] == "undo")
    {
        editor.edits().stepHistory(false);
        name = "undo";
        return true;
    }
    if (words[0] != "roll" || words.size() != 3)
        return false;
    auto& roll = editor.noteView();
    const int note = noteOf(editor, words[2]);
    name = "roll-" + words[1];
    // Still a roll action, so the caller gets true and a picture name although nothing is edited.
    // Past this point shownResult() is not null, as noteOf found notes in it.
    if (note < 0)
        return true;
    focus(roll, *editor.edits().shownResult(), note);
    const auto box = roll.noteRect(note);
    const auto centre = box.getCentre();
    const float k = roll.geometry().view().pxPerSemitone;
    if (words[1] == "select")
    {
        roll.mouseMove(mouseAt(roll, centre, centre)); // the note's readout shows in the picture
        roll.mouseDown(mouseAt(roll, centre, centre, juce::ModifierKeys::leftButtonModifier));
        roll.mouseUp(mouseAt(roll, centre, centre));
    }
    else if (words[1] == "drag")
        drag(roll, centre, centre.translated(0.0f, -k), juce::ModifierKeys::altModifier);
    else if (words[1] == "split")
    {
        // A key press carries no position, so the pointer is put over the note first.
        roll.mouseMove(mouseAt(roll, centre, centre));
        roll.editKey(juce::KeyPress('S', {}, 's'));
    }
    else if (words[1] == "draw")
    {
        roll.setTool(penTool);
        // Screen y grows downwards, so taking away one row's height aims a semitone higher.
        const float y = centre.y - k;
        drag(roll, { box.getX() + box.getWidth() * 0.25f, y }, { box.getX() + box.getWidth() * 0.75f, y });
        // Later actions click and drag with the pointer, so the pen must not stay selected.
        roll.setTool(pointerTool);
    }
    else
        return false;
    return true;
}
} // namespace voicetool
