/*
 * Turns the drag mode, voice count and note flags passed in into menu items, labels and parts of
 * file names, keeping no state between calls. A picked item's action goes through choose() or
 * toggle() to give the next mode or flags, from which the menus, label and suffix are derived
 * afresh. Save actions pass through both unchanged.
 */
#include "project/ExportChoices.h"

#include "editing/HarmonyVoice.h"

namespace
{
ExportMenuItem item(const juce::String& text, ExportAction action, bool ticked = false, bool enabled = true)
{
    ExportMenuItem i;
    i.text = text;
    i.action = action;
    i.ticked = ticked;
    i.enabled = enabled;
    return i;
}

ExportMenuItem header(const juce::String& text)
{
    ExportMenuItem i;
    i.kind = ExportMenuItem::Kind::header;
    i.text = text;
    return i;
}

ExportMenuItem separator()
{
    ExportMenuItem i;
    i.kind = ExportMenuItem::Kind::separator;
    return i;
}
} // namespace

// With no voices the drag items are left out and the save text stays plain, even when the mode
// asks for harmonies. With 3 voices and { true, true }, the each-alone item is ticked and the save
// text speaks of each harmony.
std::vector<ExportMenuItem> audioExportItems(int voices, const DragMode& mode)
{
    std::vector<ExportMenuItem> items;
    if (voices > 0)
    {
        items.push_back(header("Drag"));
        items.push_back(item("The singing as edited", ExportAction::dragSinging, !mode.harmonies));
        items.push_back(item(voices == 1 ? "The harmony alone" : "The harmonies alone, mixed",
                             ExportAction::dragHarmoniesMixed, mode.harmonies && !mode.eachAlone));
        if (voices > 1)
            items.push_back(
                item("Each harmony alone, a file each", ExportAction::dragEachAlone, mode.harmonies && mode.eachAlone));
        items.push_back(separator());
    }
    juce::String save = "Save as WAV file...";
    if (voices > 0 && mode.harmonies)
        save = savesEachHarmonyAlone(mode, voices) ? "Save each harmony as a WAV file..."
                                                   : "Save the harmonies as WAV file...";
    items.push_back(item(save, ExportAction::saveAudio));
    return items;
}

DragMode choose(const DragMode& mode, ExportAction action)
{
    // Choosing the singing keeps eachAlone, so { true, true } becomes { false, true }; readers of
    // the mode must therefore test harmonies before eachAlone.
    switch (action)
    {
    case ExportAction::dragSinging: return { false, mode.eachAlone };
    case ExportAction::dragHarmoniesMixed: return { true, false };
    case ExportAction::dragEachAlone: return { true, true };
    default: return mode;
    }
}

juce::String audioChipLabel(const DragMode& mode)
{
    if (!mode.harmonies)
        return "Drag audio";
    return mode.eachAlone ? "Drag harmonies" : "Drag harmony";
}

bool savesEachHarmonyAlone(const DragMode& mode, int voices)
{
    // The mode alone does not decide: { true, true } with one voice gives false, so one file is
    // saved.
    return mode.harmonies && mode.eachAlone && voices > 1;
}

std::vector<ExportMenuItem> midiOptionsItems(bool hasResult, int tracks, const MidiNoteOptions& flags)
{
    std::vector<ExportMenuItem> items;
    // Without a result this item is disabled, not left out. The ellipsis is written as UTF-8
    // bytes, hence fromUTF8.
    items.push_back(
        item(juce::String::fromUTF8("Save as MIDI file\xe2\x80\xa6"), ExportAction::saveMidi, false, hasResult));
    if (tracks > 1)
        items.push_back(
            item(juce::String::fromUTF8("Save every track as one MIDI file\xe2\x80\xa6"), ExportAction::saveAllMidi));
    items.push_back(separator());
    items.push_back(header("How the notes go out"));
    items.push_back(item("Snap to the grid (16ths)", ExportAction::toggleSnap, flags.snap));
    items.push_back(item("Pitch bend: vibrato and slides", ExportAction::toggleBend, flags.bend));
    items.push_back(item("Velocity from loudness", ExportAction::toggleVelocity, flags.velocity));
    return items;
}

MidiNoteOptions toggle(const MidiNoteOptions& flags, ExportAction action)
{
    // Works on a copy, so the caller must keep the returned flags.
    auto out = flags;
    if (action == ExportAction::toggleSnap)
        out.snap = !out.snap;
    else if (action == ExportAction::toggleBend)
        out.bend = !out.bend;
    else if (action == ExportAction::toggleVelocity)
        out.velocity = !out.velocity;
    return out;
}

juce::String takeFileStem(const juce::String& takeName, const juce::String& fallback)
{
    // Only the last dot cuts: "song.v2.wav" gives "song.v2", while ".wav" gives an empty stem and
    // so the fallback.
    const auto stem = takeName.contains(".") ? takeName.upToLastOccurrenceOf(".", false, false) : takeName;
    const auto legal = juce::File::createLegalFileName(stem);
    // Tested after cleaning, so a name left with no legal characters also gets the fallback, which
    // is returned as passed in.
    return legal.isEmpty() ? fallback : legal;
}

juce::String dragPrefix(const juce::String& trackName)
{
    return trackName.isEmpty() ? juce::String() : juce::File::createLegalFileName(trackName) + " - ";
}

juce::String audioDragSuffix(const DragMode& mode, int voices, int firstInterval)
{
    // Tested first, so harmony mode without voices is still named as the singing.
    if (!mode.harmonies || voices < 1)
        return " (edited)";
    if (voices == 1)
        return " (harmony, " + juce::String::fromUTF8(harmonyIntervalName(firstInterval).c_str()) + ")";
    return " (harmonies)";
}
