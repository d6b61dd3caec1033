// The window's harmony voices: the step panel's Harmony callbacks wired to
// the harmony commands, the menus they open, and refreshHarmonies, which
// brings the panel's voice rows, the drag chip and the roll's harmony notes
// up to the shown track's voices and their renders.
// Everything here runs on the message thread.

#include "editor/EditPanelBody.h"
#include "editor/SorvaneVorizEditor.h"
#include "model/EditedPitch.h"

namespace
{
juce::String voiceRowName(const HarmonyVoice& v)
{
    return v.noteIntervals.empty() ? juce::String::fromUTF8(harmonyIntervalName(v.interval).c_str())
                                   : juce::String("Mixed intervals");
}

juce::String voiceRollLabel(const HarmonyVoice& v)
{
    return v.noteIntervals.empty() ? juce::String::fromUTF8(harmonyIntervalShortName(v.interval).c_str())
                                   : juce::String("Harmony");
}

bool sameVoice(const HarmonyVoice& a, const HarmonyVoice& b)
{
    return a.interval == b.interval && a.level == b.level && a.character == b.character && a.mute == b.mute &&
           a.solo == b.solo && a.pan == b.pan && a.formant == b.formant && a.spans == b.spans &&
           a.noteIntervals == b.noteIntervals && a.takenOut == b.takenOut;
}

void showRowValue(ValueRow& row, double value)
{
    if (row.value != value || row.mixed)
        row.showValue(value, false);
}
} // namespace

void SorvaneVorizEditor::wireHarmonies()
{
    auto& panel = stepPanel;
    auto& h = harmonies;
    panel.onAddHarmony = [this] { showHarmonySets(); };
    panel.onVoiceMenu = [this](int voice) { showVoiceMenu(voice); };
    panel.onVoiceMute = [&h](int voice) { h.toggleMute(voice); };
    panel.onVoiceSolo = [&h](int voice) { h.toggleSolo(voice); };
    panel.onVoicePan = [&h](int voice, double v, bool f) { h.setPan(voice, v, f); };
    panel.onVoiceFormant = [&h](int voice, double v, bool f) { h.setFormant(voice, v, f); };
    panel.onVoiceLevel = [&h](int voice, double v, bool f) { h.setLevel(voice, v, f); };
    panel.onCharacter = [&h](double v, bool f) { h.setCharacter(v, f); };
    editModel.refreshHarmonies = [this] { refreshHarmonies(); };
}

harmonymenus::Opened SorvaneVorizEditor::openHarmonyMenu(int voice, int note) const
{
    return { shownTrack, shownTrack->harmonyVoicesVersion(), voice, note };
}

void SorvaneVorizEditor::showHarmonySets()
{
    const auto opened = openHarmonyMenu(-1, -1);
    harmonymenus::show(harmonymenus::addMenu(!shownTrack->harmonyVoices().empty()), &stepPanel.body().addHarmonyButton,
                       &look, [safe = juce::Component::SafePointer<SorvaneVorizEditor>(this), opened](int id) {
                           if (safe != nullptr)
                               safe->harmonyMenuChosen(opened, id);
                       });
}

void SorvaneVorizEditor::showVoiceMenu(int voice)
{
    const auto voices = shownTrack->harmonyVoices();
    if (voice < 0 || static_cast<size_t>(voice) >= voices.size())
        return;
    const auto opened = openHarmonyMenu(voice, -1);
    harmonymenus::show(harmonymenus::voiceMenu(voices[static_cast<size_t>(voice)], !editModel.selection().empty()),
                       &stepPanel.body().harmonyRows[static_cast<size_t>(std::min(voice, 3))].intervalButton, &look,
                       [safe = juce::Component::SafePointer<SorvaneVorizEditor>(this), opened](int id) {
        if (safe != nullptr)
            safe->harmonyMenuChosen(opened, id);
    });
}

void SorvaneVorizEditor::showVoiceNoteMenu(int voice, int note)
{
    const auto voices = shownTrack->harmonyVoices();
    if (voice < 0 || static_cast<size_t>(voice) >= voices.size())
        return;
    const auto opened = openHarmonyMenu(voice, note);
    harmonymenus::show(harmonymenus::voiceNoteMenu(voices[static_cast<size_t>(voice)],
                                                   harmonies.voiceNoteInterval(voice, note)),
                       nullptr, &look, [safe = juce::Component::SafePointer<SorvaneVorizEditor>(this), opened](int id) {
                           if (safe != nullptr)
                               safe->harmonyMenuChosen(opened, id);
                       });
}

void SorvaneVorizEditor::harmonyMenuChosen(const harmonymenus::Opened& opened, int id)
{
    const auto choice = harmonymenus::chosen(id);
    if (!choice.has_value() || opened.track != shownTrack)
        return;
    using Kind = harmonymenus::Choice::Kind;
    // The add menu names no voice: adding or replacing is still what the
    // user asked for after the voices changed.
    if (opened.voice < 0)
    {
        if (choice->kind == Kind::interval && harmonies.addVoice(choice->value))
            stepPanel.setStep(EditPanel::harmonyStep);
        else if (choice->kind == Kind::set)
        {
            harmonies.applyHarmonySet(harmony::harmonySets().at(static_cast<size_t>(choice->value)));
            stepPanel.setStep(EditPanel::harmonyStep);
        }
        return;
    }
    // A voice's or a note's menu acts on the voice it was opened for only
    // while the voices are as they were: another window or an undo may have
    // put another voice at that index.
    if (!opened.current(shownTrack, shownTrack->harmonyVoicesVersion()))
        return;
    const int voice = opened.voice;
    if (opened.note >= 0)
    {
        if (choice->kind == Kind::interval)
            harmonies.setVoiceNote(voice, opened.note, choice->value, false);
        else if (choice->kind == Kind::backToVoice)
            harmonies.setVoiceNote(voice, opened.note, std::nullopt, false);
        else if (choice->kind == Kind::takeOut)
            harmonies.takeNoteOutOfVoice(voice, opened.note);
        return;
    }
    switch (choice->kind)
    {
    case Kind::interval: harmonies.setVoiceInterval(voice, choice->value); break;
    case Kind::onlySelected: harmonies.onlySelectedNotes(voice); break;
    case Kind::everyNote: harmonies.everyNote(voice); break;
    case Kind::remove: harmonies.removeVoice(voice); break;
    default: break;
    }
}

void SorvaneVorizEditor::refreshHarmonies()
{
    const auto voices = shownTrack->harmonyVoices();
    const auto n = voices.size();

    // The drag chip drags harmonies only while there are some.
    if (n <= 1 && dragMode.eachAlone)
    {
        dragMode.eachAlone = false;
        if (dragMode.harmonies)
            audioChip.setLabel(audioChipLabel(dragMode));
    }
    if (n == 0 && dragMode.harmonies)
    {
        dragMode.harmonies = false;
        audioChip.setLabel(audioChipLabel(dragMode));
        audioChip.repaint();
    }

    // Names, the roll's labels, silent flags and the voices' notes.
    juce::StringArray rowNames, labels;
    uint32_t silent = 0;
    for (size_t i = 0; i < n; ++i)
    {
        rowNames.add(voiceRowName(voices[i]));
        labels.add(voiceRollLabel(voices[i]));
        if (harmony::voiceSilent(voices, i))
            silent |= 1u << std::min<size_t>(i, 31);
    }
    std::vector<NoteView::VoiceNote> notes;
    const auto result = rollView.result();
    if (result != nullptr)
    {
        const auto rendered = shownTrack->harmonyRenderEdits();
        for (size_t i = 0; i < std::min(n, rendered.size()); ++i)
            for (const auto& [k, e] : rendered[i])
            {
                if (k < 0 || static_cast<size_t>(k) >= result->notes.size())
                    continue;
                const auto& note = result->notes[static_cast<size_t>(k)];
                notes.push_back(
                    { note.start, note.start + note.length, editedPitch(note, &e).pitch(), k, static_cast<int>(i) });
            }
    }

    // The panel: the character, each voice's row, the add button, the summary.
    auto& body = stepPanel.body();
    showRowValue(body.characterRow, n > 0 ? voices.front().character : 0.4);
    const size_t rows = std::min<size_t>(n, 4);
    for (size_t r = 0; r < rows; ++r)
    {
        auto& row = body.harmonyRows[r];
        const auto text = rowNames[static_cast<int>(r)] + juce::String::fromUTF8(" \xe2\x96\xbe");
        if (row.intervalButton.getButtonText() != text)
        {
            row.intervalButton.setButtonText(text);
            row.intervalButton.repaint();
        }
        row.muteButton.setToggleState(voices[r].mute, juce::dontSendNotification);
        row.soloButton.setToggleState(voices[r].solo, juce::dontSendNotification);
        showRowValue(row.levelRow, voices[r].level);
        showRowValue(row.panRow, voices[r].pan);
        showRowValue(row.formantRow, voices[r].formant);
    }
    body.addHarmonyButton.setButtonText(n == 0 ? "Add a harmony" : "Add another harmony");
    body.stepSummaries[EditPanel::harmonyStep] =
        n == 0 ? juce::String("none")
               : juce::StringArray(rowNames.begin(), static_cast<int>(rows)).joinIntoString(", ");
    if (static_cast<int>(rows) != body.voiceRows)
    {
        body.voiceRows = static_cast<int>(rows);
        stepPanel.resized();
        body.resized();
        body.repaint();
    }

    // The roll knows a voice by its place in the list. When a voice comes
    // or goes (removed, an undo), a harmony note selected on it or on a
    // voice after it would name another voice's note, which a key or a menu
    // would then change: it is selected no more.
    if (shownTrack != harmonyTrackSeen || voices.size() != harmonyVoicesSeen.size())
    {
        size_t same = 0;
        if (shownTrack == harmonyTrackSeen)
            while (same < std::min(n, harmonyVoicesSeen.size()) && sameVoice(voices[same], harmonyVoicesSeen[same]))
                ++same;
        if (const int voice = rollView.selectedVoiceNote().second; voice >= 0 && static_cast<size_t>(voice) >= same)
            rollView.setSelectedVoiceNote(-1, -1);
    }
    harmonyVoicesSeen = voices;

    // The roll: handed only what changed (it compares and repaints itself).
    if (notes != harmonyNotes || labels != harmonyLabels || silent != harmonySilent)
    {
        harmonyNotes = notes;
        harmonyLabels = labels;
        harmonySilent = silent;
        rollView.setVoiceNotes(std::move(notes), labels, silent);
    }
    harmonyRenderSeen = shownTrack->harmonyRenderCount();
    harmonyTrackSeen = shownTrack;
}

void SorvaneVorizEditor::refreshHarmoniesOnTick(uint64_t harmonyRenderCount)
{
    if (shownTrack != harmonyTrackSeen || harmonyRenderCount != harmonyRenderSeen)
        refreshHarmonies();
    areaMatch.refresh();
}
