/*
 * Stages the scenes of the window script on a running editor. sceneAction matches the words,
 * passes them to the helper for that scene and sets the picture's name only once the helper has
 * returned. The helpers work on the editor's own components: the notice is filled and placed
 * directly, while the strips and the roll get mouse events built by pointerAt through direct calls
 * of their handlers. The help card also runs the message loop until its strip shows, so scenes
 * belong on the message thread.
 */
#include "tools/voicetool/WindowScenes.h"

#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"

namespace voicetool
{
namespace
{
// `at` is in the coordinates of `c`. It serves as the mouse-down position too, and `now` as both
// times, so a handler sees no drag distance and no holding time. The empty modifiers mean that no
// button or key counts as held.
juce::MouseEvent pointerAt(juce::Component& c, juce::Point<float> at, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, now, at, now, clicks, false);
}

// An unknown kind returns false before the notice is touched. "none" passes through the chain with
// `k` unchanged, hides the notice and returns true.
bool showWarning(SorvaneVorizEditor& editor, const juce::String& kind)
{
    WarningKind k = WarningKind::none;
    int warped = 0;
    if (kind == "edits-off" || kind == "warped")
    {
        k = WarningKind::editsOff;
        // Both kinds share the editsOff warning; only this count, 1 or 0, tells warningTexts which
        // one is meant.
        warped = kind == "warped" ? 1 : 0;
    }
    else if (kind == "missing")
        k = WarningKind::takeMissing;
    else if (kind == "bounce")
        k = WarningKind::bounceWithoutEdits;
    else if (kind == "newer")
        k = WarningKind::newerState;
    else if (kind == "damaged")
        k = WarningKind::projectDamaged;
    else if (kind != "none")
        return false;
    auto& notice = editor.headerArea().notice();
    notice.setVisible(k != WarningKind::none);
    if (k == WarningKind::none)
        return true;
    const auto texts = warningTexts(k, warped,
                                    "Part of this track's saved project is damaged: the note edits (damaged: what could be "
                                    "read of it is kept). Everything else is as it was saved.");
    notice.title = texts.title;
    notice.text = texts.text;
    const auto roll = editor.roll().getBounds();
    // (Clear of the pills over the roll, as the window places it.)
    const auto clear = editor.notesPillButton().isVisible()
                           ? ToolPill::placeOver(roll).getUnion(ToolPill::notesPillOver(roll))
                           : juce::Rectangle<int>();
    // The height follows from the text wrapped to the width that `clear` leaves, so the text has
    // to be set before this. With the pills hidden `clear` is an empty rectangle.
    notice.setBounds(noticeBounds(roll, Notice::textHeight(notice.text, noticeTextWidth(roll, clear)), clear));
    notice.toFront(false);
    notice.repaint();
    return true;
}

void showHelpCard(SorvaneVorizEditor& editor)
{
    // The strips through the header's Spectrum button, as a user opens them
    // (its light follows); the window lays them out on its next tick.
    auto& door = *editor.shownTrackDoor();
    // Clicked only while the strips are off, so a second run of the scene does not click again.
    if (!door.currentValues().spectrumShown)
        for (auto* child : editor.getChildren())
            if (auto* button = dynamic_cast<juce::Button*>(child);
                button != nullptr && button->getButtonText() == "Spectrum")
                button->triggerClick();
    auto& strip = editor.spectrumStripComponent();
    // triggerClick only posts the click, so the message loop has to run before it arrives. Calling
    // timerCallback by hand lays the strips out without waiting for the timer. The wait ends after
    // 200 rounds of 10 ms at the latest.
    for (int waited = 0; !strip.isVisible() && waited < 2000; waited += 10)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        editor.timerCallback();
    }
    // The strip places its "?" when it paints.
    editor.createComponentSnapshot(editor.getLocalBounds());
    strip.mouseMove(pointerAt(strip, strip.helpMarker.getCentre()));
}

void steerFromOverview(SorvaneVorizEditor& editor)
{
    const auto take = editor.noteView().result();
    auto& strip = editor.overviewComponent();
    if (take == nullptr || take->notes.empty() || !strip.isVisible())
        return;
    // The pointer leaves the strips under the roll on its way (a help card
    // they showed goes).
    auto& spectrum = editor.spectrumStripComponent();
    spectrum.mouseExit(pointerAt(spectrum, { 0.0f, 0.0f }));
    // A take of length 8 at offset 1 shows 1 to 3, which leaves the 60 % point outside the view,
    // so the click has to move the roll.
    editor.noteView().setVisibleRange(take->offset, take->offset + take->length / 4.0);
    // On a strip 860 wide this is 58 + 0.6 * 800 = 538.
    const float x = 58.0f + 0.6f * static_cast<float>(strip.getWidth() - 60);
    const juce::Point<float> at(x, static_cast<float>(strip.getHeight()) / 2.0f);
    strip.mouseDown(pointerAt(strip, at));
    strip.mouseUp(pointerAt(strip, at));
}

/** The pointer resting on the middle of note `note` (or of the take's middle
    note when it has fewer): the status line reads out its time and pitch. */
bool hoverNote(SorvaneVorizEditor& editor, int note)
{
    const auto take = editor.noteView().result();
    if (take == nullptr || take->notes.empty())
        return false;
    // With five notes, asking for note 9 or -1 gives index 2.
    if (note < 0 || static_cast<size_t>(note) >= take->notes.size())
        note = static_cast<int>(take->notes.size() / 2);
    auto& roll = editor.noteView();
    roll.mouseMove(pointerAt(roll, roll.noteRect(note).getCentre()));
    return true;
}
} // namespace

bool sceneAction(SorvaneVorizEditor& editor, const juce::StringArray& words, juce::String& name)
{
    // An empty list is fine here: StringArray's operator[] returns an empty string for an index
    // out of range.
    if (words[0] == "warning" && words.size() == 2)
    {
        if (!showWarning(editor, words[1]))
            return false;
        name = "warning-" + words[1];
        return true;
    }
    if (words.size() == 2 && words[0] == "help" && words[1] == "card")
    {
        showHelpCard(editor);
        name = "help-card";
        return true;
    }
    if (words.size() == 2 && words[0] == "hover")
    {
        // getIntValue gives 0 for a word that is not a number, which means the first note.
        if (!hoverNote(editor, words[1].getIntValue()))
            return false;
        name = "hover";
        return true;
    }
    if (words.size() == 1 && words[0] == "overview")
    {
        steerFromOverview(editor);
        name = "overview";
        return true;
    }
    return false;
}
} // namespace voicetool
