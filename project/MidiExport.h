#pragma once

// The notes of a vocal track as a Standard MIDI File: 960 ticks to the
// quarter note, format 1, one track on channel 1 (or, merged, one track per
// vocal track, each on its own channel).
//
// Times are carried from timeline seconds to ticks by one of three mappings,
// chosen from the track's tempo source, and the file carries the tempo and
// time-signature events that make a DAW place the notes where they were sung:
//   - the DAW's tempo log (every tempo and meter change the host played),
//     moved back by whole bars when notes start before the log's quarter 0;
//   - the singer's beats (a tempo event per beat, so the DAW's grid follows
//     the singing's own timing);
//   - a fixed tempo laid on the track's bar grid, moved back by one bar when
//     notes start before its origin.
// Three flags shape the notes: snap to 16ths, pitch bend that follows the
// sung (or edited) pitch within +-2 semitones, and velocity from loudness.
// Corrected notes go out at their scale note, others at their key plus their
// whole-semitone offsets.
//
// Threads: pure functions over their arguments, [[ any_thread ]]; the plug-in
// calls them on the message thread.

#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"
#include "project/BarGrid.h"
#include "project/ProjectState.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

/** Timeline seconds to ticks (960 a quarter, never negative, may be
    fractional: the file writer rounds). */
using TimeMapping = std::function<double(double)>;

constexpr int kMidiTicksPerQuarter = 960;

/** The three project flags of a track. */
struct MidiNoteOptions
{
    bool snap = false;
    bool bend = false;
    bool velocity = true;
};

/** Everything the choice of time mapping reads of a track. */
struct MidiTempoInputs
{
    int32_t tempoSource = 0; ///< 0 the DAW, 1 the singer, 2 a fixed tempo
    bool fileMode = false;
    std::vector<TempoChange> entries; ///< the DAW tempo log's entries, in time order
    std::vector<TempoChange> changes; ///< the entries that change something
    HostTempo host;                   ///< the host's last reading
    bool followSingerTempo = true;    ///< the "midiTempoMap" setting
    int32_t beatsPerBar = 0;          ///< the project's; 0 = as read
    BarGrid grid;                     ///< the track's bar grid
};

/** One vocal track as the export reads it. */
struct MidiTrackSource
{
    std::shared_ptr<const AnalysisResult> result; ///< required
    std::map<int, NoteEdit> edits;                ///< the edits of that very result, else empty
    MidiNoteOptions options;
    MidiTempoInputs tempo;
};

/** The track's notes as one MIDI track: the tempo and time-signature events
    of its own mapping, then the notes (with the pitch-bend set-up when bend
    is on), matched pairs updated. `mappingOut` receives the mapping the track
    chose; `mappingIn`, when given and not empty, times the notes instead
    (the tempo events still follow the track's own choice). `notesStart`
    (timeline seconds) decides how far a grid moves back for early notes;
    null means the track's first note (NaN without notes). */
juce::MidiMessageSequence midiTrack(const MidiTrackSource& track, const TimeMapping* mappingIn = nullptr,
                                    TimeMapping* mappingOut = nullptr, const double* notesStart = nullptr);

/** Chooses the time mapping of a track and adds its tempo and time-signature
    events to `sequence`. */
TimeMapping addTempoEvents(juce::MidiMessageSequence& sequence, const MidiTempoInputs& tempo,
                           const AnalysisResult& result, double notesStart);

/** The note events of a track (and, with bend, its pitch-bend set-up) through
    `mapping`. `pitchLine` is the pitch per 10 ms take frame (Hz, 0 or below
    unvoiced) that bends follow; empty sends no bends. */
void midiTrackEvents(juce::MidiMessageSequence& sequence, const AnalysisResult& result,
                     const std::map<int, NoteEdit>& edits, const MidiNoteOptions& options,
                     const std::vector<double>& pitchLine, const TimeMapping& mapping);

/** The pitch line bends follow: the sung pitch per 10 ms take frame
    (trunc(length / 0.01) + 2 frames), replaced by the edited target wherever
    an edit changes it. */
std::vector<double> midiPitchLine(const AnalysisResult& result, const std::map<int, NoteEdit>& edits);

/** The first note's start on the timeline, or NaN without notes. */
double firstNoteTime(const AnalysisResult& result);

/** One exported track of a merged file. */
struct NamedMidiTrack
{
    juce::String name;
    juce::MidiMessageSequence events; ///< as midiTrack made it
};

/** One file holding each track in order, each beginning with its name, its
    channel messages moved to its own channel (1 to 16, skipping the drum
    channel 10, after 16 back to 1); only the first track keeps tempo and
    time-signature events, and other meta events are dropped. */
juce::MidiFile mergedMidiFile(const std::vector<NamedMidiTrack>& tracks);

/** A file of one track. */
juce::MidiFile midiFileOf(const juce::MidiMessageSequence& track);

/** Writes `midi` (format 1) through a temporary sibling: an existing file is
    replaced only by a complete new one. */
juce::Result writeMidiFile(const juce::File& file, const juce::MidiFile& midi);
