/*
 * Merges the tracks' notes in two passes, because the earliest note must be known before any track
 * is built.
 */
#include "plugin/TrackDoor.h"

#include <cmath>
#include <limits>

juce::Result writeAllMidi(const std::vector<const TrackDoor*>& tracks, const juce::StringArray& names,
                          const juce::File& file)
{
    // Every track is timed by the first exported track's mapping, and every
    // grid moves back for the earliest note of any track.
    std::vector<MidiTrackSource> sources;
    std::vector<juce::String> sourceNames;
    double notesStart = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto source = tracks[i]->midiSource();
        if (source.result == nullptr)
            continue;
        const double first = firstNoteTime(*source.result);
        // The negated test also holds while notesStart is NaN, so the first finite time is taken;
        // 3.0, 1.5, 2.0 gives 1.5.
        if (std::isfinite(first) && !(first >= notesStart))
            notesStart = first;
        // Indexed by place in tracks, not sources: if track 0 is skipped, track 1 still gets
        // names[1].
        sourceNames.push_back(static_cast<int>(i) < names.size() ? names[static_cast<int>(i)] : juce::String());
        sources.push_back(std::move(source));
    }
    if (sources.empty())
        return juce::Result::fail("no track has notes yet");

    const double* start = std::isfinite(notesStart) ? &notesStart : nullptr;
    TimeMapping shared;
    std::vector<NamedMidiTrack> named;
    // Source 0 must come first: it fills shared, which the later ones read.
    for (size_t i = 0; i < sources.size(); ++i)
        named.push_back({ sourceNames[i], i == 0 ? midiTrack(sources[i], nullptr, &shared, start)
                                                 : midiTrack(sources[i], &shared, nullptr, start) });
    return writeMidiFile(file, mergedMidiFile(named));
}
