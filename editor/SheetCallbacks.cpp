/*
 * Binds the settings sheet's controls to the shown track and to the learnt voice profile. Getters
 * read the track's current values afresh at each call, so nothing is cached here when another tab
 * is shown. Setters for a single project value go through one read, edit and write-back helper;
 * the MIDI flags have their own call on the door, and the profile calls go to the lane measures
 * instead. The last method packs these members into the record the sheet is built with.
 */
#include "editor/SheetCallbacks.h"

SheetCallbacks::SheetCallbacks(std::function<TrackDoor&()> shownTrack, LaneMeasures& lanesToUse,
                               std::function<void()> forgotten)
    : track(std::move(shownTrack)), lanes(lanesToUse), profileForgotten(std::move(forgotten))
{}

void SheetCallbacks::change(const std::function<void(ProjectValues&)>& edit)
{
    // Fetched once, so the values are read from and written back to the same track. The whole set
    // is written back, so fields the edit leaves alone keep what they held.
    auto& door = track();
    auto values = door.currentValues();
    edit(values);
    door.setValues(values);
    door.projectChanged();
}

int SheetCallbacks::tempoSource() const
{
    return track().currentValues().tempoSource;
}

void SheetCallbacks::setTempoSource(int source)
{
    change([source](ProjectValues& v) { v.tempoSource = source; });
}

double SheetCallbacks::fixedTempo() const
{
    return track().currentValues().fixedTempo;
}

void SheetCallbacks::setFixedTempo(double bpm)
{
    change([bpm](ProjectValues& v) { v.fixedTempo = bpm; });
}

int SheetCallbacks::beatsPerBar() const
{
    return track().currentValues().beatsPerBar;
}

void SheetCallbacks::setBeatsPerBar(int beats)
{
    change([beats](ProjectValues& v) { v.beatsPerBar = beats; });
}

juce::String SheetCallbacks::readTempoText() const
{
    const auto result = track().currentResult();
    if (result == nullptr || !result->tempo.found)
        return {};
    // One decimal: a tempo of 92.64 in four quarter beats reads "92.6 BPM, 4/4".
    auto text = juce::String(result->tempo.bpm, 1) + " BPM, " + juce::String(result->tempo.beatsInBar) + "/" +
                juce::String(result->tempo.beatUnit);
    if (result->beats.size() >= 4)
        text << " (its tempo moving with the singer)";
    return text;
}

void SheetCallbacks::forgetVoiceProfile()
{
    lanes.forgetVoiceProfile();
    // Called after the lanes have let go of the profile, so views that redraw here no longer find
    // the old one.
    if (profileForgotten)
        profileForgotten();
}

int SheetCallbacks::hasVoiceProfile()
{
    return lanes.hasVoiceProfile();
}

void SheetCallbacks::setProjectMidi(bool snap, bool bend, bool velocity)
{
    auto& door = track();
    door.setMidiFlags(snap, bend, velocity);
    // The flags bypass change(), so the host is told here.
    door.projectChanged();
}

bool SheetCallbacks::followsPlayhead() const
{
    return track().currentValues().followPlayhead;
}

void SheetCallbacks::setFollowPlayhead(bool on)
{
    change([on](ProjectValues& v) { v.followPlayhead = on; });
}

SettingsSheet::Callbacks SheetCallbacks::callbacks(std::function<void(bool)> followChanged,
                                                   std::function<void()> gridChanged)
{
    SettingsSheet::Callbacks c;
    // The lambdas hold a bare `this`: this object must outlive every sheet using the record.
    c.getTempoSource = [this] { return tempoSource(); };
    c.setTempoSource = [this](int s) { setTempoSource(s); };
    c.getTempo = [this] { return fixedTempo(); };
    c.setTempo = [this](double bpm) { setFixedTempo(bpm); };
    c.getBeatsPerBar = [this] { return beatsPerBar(); };
    c.setBeatsPerBar = [this](int beats) { setBeatsPerBar(beats); };
    c.readTempoText = [this] { return readTempoText(); };
    c.forgetProfile = [this] { forgetVoiceProfile(); };
    c.hasProfile = [this] { return hasVoiceProfile(); };
    c.setProjectMidi = [this](bool snap, bool bend, bool velocity) { setProjectMidi(snap, bend, velocity); };
    c.getFollow = [this] { return followsPlayhead(); };
    // Not bound to setFollowPlayhead(): the window's handler calls that itself, then refreshes an
    // open sheet.
    c.setFollow = std::move(followChanged);
    c.gridChanged = std::move(gridChanged);
    return c;
}
