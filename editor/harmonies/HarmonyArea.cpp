/*
 * Joins the harmony voices of the shown track to the step panel's rows, the menus and the roll.
 * Panel callbacks change voices through harmonies, while refresh() reads the voices back from the
 * track and shows them. A menu's answer carries a record of what it was opened for, and
 * menuChosen() tests that record before acting, since the track or its voices may have changed
 * meanwhile. follow() calls refresh() when the shown track or its render count differs from the
 * last one seen.
 */
#include "editor/harmonies/HarmonyArea.h"

#include "editor/EditPanelBody.h"
#include "model/EditedPitch.h"

#include <algorithm>

namespace
{
// A voice with intervals set on single notes has no one interval that would name it.
juce::String harmonyVoiceRowName(const HarmonyVoice& v)
{
    return v.noteIntervals.empty() ? juce::String::fromUTF8(harmonyIntervalName(v.interval).c_str())
                                   : juce::String("Mixed intervals");
}

juce::String harmonyVoiceRollLabel(const HarmonyVoice& v)
{
    return v.noteIntervals.empty() ? juce::String::fromUTF8(harmonyIntervalShortName(v.interval).c_str())
                                   : juce::String("Harmony");
}

// Compares field by field and exactly. A field left out here would let two different voices pass
// as the same when a stale selection is looked for.
bool sameHarmonyVoice(const HarmonyVoice& a, const HarmonyVoice& b)
{
    return a.interval == b.interval && a.level == b.level && a.character == b.character && a.mute == b.mute &&
           a.solo == b.solo && a.pan == b.pan && a.formant == b.formant && a.spans == b.spans &&
           a.noteIntervals == b.noteIntervals && a.takenOut == b.takenOut;
}

void showHarmonyRowValue(ValueRow& row, double value)
{
    // A mixed row is written even when its number already agrees, as it does not yet show a plain
    // value.
    if (row.value != value || row.mixed)
        row.showValue(value, false);
}
} // namespace

// Members are initialised in declaration order, so window has to be declared ahead of harmonies,
// which takes its edits from it.
HarmonyArea::HarmonyArea(Window w) : window(std::move(w)), harmonies(window.edits)
{
    auto& panel = window.panel;
    // The handlers hold this or a reference to harmonies, so none may run once the area is gone.
    auto& h = harmonies;
    panel.onAddHarmony = [this] { showAddMenu(); };
    panel.onVoiceMenu = [this](int voice) { showVoiceMenu(voice); };
    panel.onVoiceMute = [&h](int voice) { h.toggleMute(voice); };
    panel.onVoiceSolo = [&h](int voice) { h.toggleSolo(voice); };
    panel.onVoicePan = [&h](int voice, double v, bool f) { h.setPan(voice, v, f); };
    panel.onVoiceFormant = [&h](int voice, double v, bool f) { h.setFormant(voice, v, f); };
    panel.onVoiceLevel = [&h](int voice, double v, bool f) { h.setLevel(voice, v, f); };
    panel.onCharacter = [&h](double v, bool f) { h.setCharacter(v, f); };
    window.edits.refreshHarmonies = [this] { refresh(); };
}

harmonymenus::Opened HarmonyArea::openMenu(int voice, int note) const
{
    std::function<const void*()> named;
    // The track is looked up afresh at each call instead of being held by pointer; without
    // nameTrack the function stays empty. The voices' version is taken at opening, to be compared
    // when the answer comes.
    if (window.nameTrack)
        named = [find = window.nameTrack(shown())]() -> const void* { return find(); };
    return { std::move(named), shown().harmonyVoicesVersion(), voice, note };
}

std::function<void(int)> HarmonyArea::answerFor(const harmonymenus::Opened& opened)
{
    // The record is captured by value, so the answer does not depend on a local of the function
    // that showed the menu.
    return [safe = juce::Component::SafePointer<juce::Component>(&window.component), this, opened](int id) {
        if (safe != nullptr)
            menuChosen(opened, id);
    };
}

void HarmonyArea::showAddMenu()
{
    // A voice of -1 marks the add menu; menuChosen() tells it from the others by that.
    const auto opened = openMenu(-1, -1);
    harmonymenus::show(harmonymenus::addMenu(!shown().harmonyVoices().empty()), &window.panel.body().addHarmonyButton,
                       window.component, &window.look, answerFor(opened));
}

void HarmonyArea::showVoiceMenu(int voice)
{
    const auto voices = shown().harmonyVoices();
    if (voice < 0 || static_cast<size_t>(voice) >= voices.size())
        return;
    const auto opened = openMenu(voice, -1);
    // The panel has four rows, so a later voice opens its menu at the last one: voice 5 uses row
    // 3.
    harmonymenus::show(harmonymenus::voiceMenu(voices[static_cast<size_t>(voice)], !window.edits.selection().empty()),
                       &window.panel.body().harmonyRows[static_cast<size_t>(std::min(voice, 3))].intervalButton,
                       window.component, &window.look, answerFor(opened));
}

void HarmonyArea::showVoiceNoteMenu(int voice, int note)
{
    const auto voices = shown().harmonyVoices();
    if (voice < 0 || static_cast<size_t>(voice) >= voices.size())
        return;
    const auto opened = openMenu(voice, note);
    harmonymenus::show(harmonymenus::voiceNoteMenu(voices[static_cast<size_t>(voice)],
                                                   harmonies.voiceNoteInterval(voice, note)),
                       nullptr, window.component, &window.look, answerFor(opened));
}

void HarmonyArea::menuChosen(const harmonymenus::Opened& opened, int id)
{
    const auto choice = harmonymenus::chosen(id);
    if (!choice.has_value() || !opened.on(&shown()))
        return;
    using Kind = harmonymenus::Choice::Kind;
    // The add menu names no voice: adding or replacing is still what the
    // user asked for after the voices changed.
    if (opened.voice < 0)
    {
        // When addVoice refuses, the panel stays on the step it was on.
        if (choice->kind == Kind::interval && harmonies.addVoice(choice->value))
            window.panel.setStep(EditPanel::harmonyStep);
        else if (choice->kind == Kind::set)
        {
            // For a set the value is an index into harmonySets(), not an interval; at() throws if
            // it is out of range.
            harmonies.applyHarmonySet(harmony::harmonySets().at(static_cast<size_t>(choice->value)));
            window.panel.setStep(EditPanel::harmonyStep);
        }
        return;
    }
    // A voice's or a note's menu acts on the voice it was opened for only
    // while the voices are as they were: another window or an undo may have
    // put another voice at that index.
    if (!opened.current(&shown(), shown().harmonyVoicesVersion()))
        return;
    const int voice = opened.voice;
    // A menu opened on one harmony note changes that note alone; an empty optional in place of an
    // interval gives it back to the voice.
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

void HarmonyArea::refresh()
{
    auto& track = shown();
    const auto voices = track.harmonyVoices();
    const auto n = voices.size();
    window.voicesCounted(n);

    // Names, the roll's labels, silent flags and the voices' notes.
    juce::StringArray rowNames, labels;
    uint32_t silent = 0;
    for (size_t i = 0; i < n; ++i)
    {
        rowNames.add(harmonyVoiceRowName(voices[i]));
        labels.add(harmonyVoiceRollLabel(voices[i]));
        // One bit for each voice, so voices 0 and 2 silent give 5. Voices from index 31 on share
        // the top bit, because shifting a 32-bit value by 32 or more is undefined.
        if (harmony::voiceSilent(voices, i))
            silent |= 1u << std::min<size_t>(i, 31);
    }
    std::vector<NoteView::VoiceNote> notes;
    auto& roll = window.roll;
    if (const auto result = roll.result(); result != nullptr)
    {
        const auto rendered = track.harmonyRenderEdits();
        // Voices and rendered edits come from separate calls and may differ in number, so the loop
        // keeps to the shorter.
        for (size_t i = 0; i < std::min(n, rendered.size()); ++i)
            for (const auto& [k, e] : rendered[i])
            {
                // An edit's note index may not fit the result the roll holds; such an edit is
                // skipped rather than read past the notes.
                if (k < 0 || static_cast<size_t>(k) >= result->notes.size())
                    continue;
                const auto& note = result->notes[static_cast<size_t>(k)];
                notes.push_back(
                    { note.start, note.start + note.length, editedPitch(note, &e).pitch(), k, static_cast<int>(i) });
            }
    }

    showRows(voices, rowNames);
    // Needs the previous voices and track to compare with, so voicesSeen and trackSeen are updated
    // only after it.
    forgetStaleSelection(voices);
    voicesSeen = voices;

    // The roll: handed only what changed (it compares and repaints itself).
    if (notes != notesOnRoll || labels != labelsOnRoll || silent != silentOnRoll)
    {
        // Copied before the call below moves the notes away.
        notesOnRoll = notes;
        labelsOnRoll = labels;
        silentOnRoll = silent;
        roll.setVoiceNotes(std::move(notes), labels, silent);
    }
    // With both recorded, follow() does nothing until the count or the track changes again.
    renderSeen = track.harmonyRenderCount();
    trackSeen = &track;
}

void HarmonyArea::showRows(const std::vector<HarmonyVoice>& voices, const juce::StringArray& rowNames)
{
    // The panel: the character, each voice's row, the add button, the summary.
    const auto n = voices.size();
    auto& stepPanel = window.panel;
    auto& body = stepPanel.body();
    // One character row serves all the voices and shows the first one's; without voices it shows
    // 0.4.
    showHarmonyRowValue(body.characterRow, n > 0 ? voices.front().character : 0.4);
    // Voices past the fourth get no row and are left out of the summary too.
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
        // Sent without notification, since showing a state must not act as a click and change the
        // voice again.
        row.muteButton.setToggleState(voices[r].mute, juce::dontSendNotification);
        row.soloButton.setToggleState(voices[r].solo, juce::dontSendNotification);
        showHarmonyRowValue(row.levelRow, voices[r].level);
        showHarmonyRowValue(row.panRow, voices[r].pan);
        showHarmonyRowValue(row.formantRow, voices[r].formant);
    }
    body.addHarmonyButton.setButtonText(n == 0 ? "Add a harmony" : "Add another harmony");
    body.stepSummaries[EditPanel::harmonyStep] =
        n == 0 ? juce::String("none")
               : juce::StringArray(rowNames.begin(), static_cast<int>(rows)).joinIntoString(", ");
    // Only the number of rows alters the layout, so going from four voices to five lays out
    // nothing anew.
    if (static_cast<int>(rows) != body.voiceRows)
    {
        body.voiceRows = static_cast<int>(rows);
        stepPanel.resized();
        body.resized();
        body.repaint();
    }
}

void HarmonyArea::forgetStaleSelection(const std::vector<HarmonyVoice>& voices)
{
    // The roll knows a voice by its place in the list. When a voice comes
    // or goes (removed, an undo), a harmony note selected on it or on a
    // voice after it would name another voice's note, which a key or a menu
    // would then change: it is selected no more.
    auto* track = &shown();
    // With the same track and count, each index is taken to name the same voice still, so a
    // changed level or interval keeps the selection.
    if (track == trackSeen && voices.size() == voicesSeen.size())
        return;
    // Counts the unchanged voices at the start of the list. If B is removed from A, B, C, this
    // gives 1: a selection on A stays, one on B or C is cleared. On another track it stays 0, so a
    // selection on whichever voice is cleared.
    size_t same = 0;
    if (track == trackSeen)
        while (same < std::min(voices.size(), voicesSeen.size()) && sameHarmonyVoice(voices[same], voicesSeen[same]))
            ++same;
    if (const int voice = window.roll.selectedVoiceNote().second; voice >= 0 && static_cast<size_t>(voice) >= same)
        window.roll.setSelectedVoiceNote(-1, -1);
}

void HarmonyArea::follow(const TickSnapshot& s)
{
    // Two comparisons decide whether to refresh, which would otherwise rebuild the names, labels
    // and notes each time.
    if (&shown() != trackSeen || s.harmonyRenderCount != renderSeen)
        refresh();
}
