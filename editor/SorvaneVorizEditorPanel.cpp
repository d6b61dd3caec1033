// The step panel's texts that follow the shown track rather than the values
// of the notes to edit: the one-note summary in the panel's header, the
// take's-key offer of the Pitch step and the notes card's check line. The
// window's timer brings them up every tick while the panel shows, so each is
// compared with what is shown and nothing is laid out or repainted unless
// it changed.

#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"
#include "editing/TrackScale.h"

void SorvaneVorizEditor::refreshEditPanel()
{
    auto& panel = stepPanel;
    auto& body = panel.body();
    const auto& r = editModel.shownResult();

    // The one-note summary replaces the selection text in the header.
    const auto noteText = trackscale::selectionSummary(r.get(), editModel.selection(), editModel.edits());
    if (noteText != body.noteText)
    {
        body.noteText = noteText;
        panel.repaint(0, 0, panel.getWidth(), panel.headerLineY());
    }

    // The take's key, offered while the track is in another scale.
    const auto offer = trackscale::takeKeyOffer(r.get(), shownTrack->currentValues().scale);
    const auto keyName = offer.isEmpty() ? juce::String() : trackscale::scaleName(*trackscale::takeKeyCode(r.get()));
    // The rows below it move when the button comes or goes: never under
    // the pointer while it works in the panel (a drag begun on a row right
    // after the key was taken would find another row there). A key taken
    // leaves its line empty until the pointer has left the panel and no
    // button is down; a key offered waits as long.
    if (keyName != body.takeKeyText)
    {
        const bool pointerWorksHere =
            panel.isMouseOverOrDragging(true) || juce::Desktop::getInstance().getNumDraggingMouseSources() > 0;
        if (!pointerWorksHere)
        {
            body.takeKeyText = keyName;
            body.takeKeyLineKept = false;
            if (offer.isNotEmpty())
                body.takeKeyButton.setButtonText(offer);
            // The button takes a line of the Pitch step, or gives it back.
            panel.resized();
            body.resized();
            body.repaint();
            panel.repaint();
        }
        else if (keyName.isEmpty() && !body.takeKeyLineKept)
        {
            body.takeKeyLineKept = true;
            body.takeKeyButton.setVisible(false);
        }
    }
    else if (body.takeKeyLineKept)
    {
        // The same key offered again before the line went: its button back.
        body.takeKeyLineKept = false;
        body.resized();
    }

    // The card: what was heard, and how many notes the roll marks to check.
    juce::String wordsState;
    if (r != nullptr)
    {
        // The timer's last reading: this runs on every tick while the panel
        // shows, and must not wait on the analysis's lock for the words.
        const auto& words = pulse.readings().syllables;
        wordsState = words == nullptr || words->result != r.get() ? juce::String("no words yet")
                     : words->final                               ? juce::String("words heard")
                                    : juce::String::fromUTF8("hearing the words\xe2\x80\xa6");
    }
    panel.updateCheckButton(r != nullptr ? static_cast<int>(r->notes.size()) : 0, wordsState, rollView.notesToCheck());
}
