/*
 * Works out what a window shows of its tracks from the track doors handed in, and keeps no state
 * between calls. windowTracks sets the order of the tabs, and a track's place in that order
 * becomes the number in its fallback name. chooseLeadTrack picks a lead, which notesBehind then
 * finds again in its list by address, so a lead missing from that list yields no notes unless
 * every other track is asked for.
 */
#include "editor/tracks/TrackRules.h"

#include "base/ShortenedText.h"
#include "model/EditedPitch.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::String minus = juce::String::fromUTF8("\xe2\x88\x92");

// Compares addresses only and never reads through `track`, so a pointer to a track that has since
// gone may be asked about.
bool listed(const std::vector<TrackDoor*>& tracks, const TrackDoor* track)
{
    return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
}

bool transcribed(const TrackDoor& track)
{
    return track.currentResult() != nullptr;
}

/** The name in full, as trackName says it. */
juce::String fullTrackName(const TrackDoor& track, int index)
{
    if (const auto given = track.getTrackName(); given.isNotEmpty())
        return given;
    if (const auto result = track.currentResult(); result != nullptr && !result->name.empty())
    {
        const auto name = juce::String::fromUTF8(result->name.c_str());
        // Only the last extension goes: "song.v2.mid" gives "song.v2", and a name without a dot
        // stays whole.
        const int dot = name.lastIndexOfChar('.');
        return dot < 0 ? name : name.substring(0, dot);
    }
    // The opened file's name as the session shows it: without its extension.
    if (const auto path = track.openedFilePath(); path.isNotEmpty())
        return juce::File(path).getFileNameWithoutExtension();
    return "Track " + juce::String(index + 1);
}
} // namespace

std::vector<TrackDoor*> windowTracks(TrackDoor& own, const std::vector<TrackDoor*>& registered)
{
    std::vector<TrackDoor*> tracks;
    if (own.isFileMode())
    {
        tracks = own.tracks(); // the own track, then its file tracks
        // The check runs against the growing list, so a file track already in own.tracks(), or
        // registered twice, gets one tab.
        for (auto* t : registered)
            if (t->isFileMode() && !listed(tracks, t))
                tracks.push_back(t);
        return tracks;
    }
    // Used only for comparing addresses. A track is left out when both documents are known and
    // differ; a null on either side keeps it.
    const void* document = own.araDocument();
    for (auto* t : registered)
    {
        if (t->isFileMode())
            continue;
        // Instances bound to another ARA document belong to another song.
        if (document != nullptr && t->araDocument() != nullptr && t->araDocument() != document)
            continue;
        tracks.push_back(t);
    }
    return tracks;
}

juce::String trackName(const TrackDoor& track, int index)
{
    // A name given in a file may be of any length: what shows is shortened.
    return shortenedText(fullTrackName(track, index), shown::nameChars);
}

juce::String tabStateText(const TrackDoor& track)
{
    // The first match wins: a muted track that is being transcribed shows "transcribing".
    if (track.isTranscribing())
        return "transcribing";
    if (track.editsOff())
        return "edits off";
    if (track.isFileMode() && track.trackMix().quiet)
        return "muted";
    return {};
}

juce::String tabsFooterText(size_t trackCount, bool showBehind, bool everyOtherBehind, const juce::String& leadName)
{
    // Two tracks leave a single other one, so there is no choice of lead to describe. The empty
    // text makes behindLabel use its own wording.
    if (trackCount < 3)
        return {};
    if (!showBehind)
        return "Other tracks hidden";
    if (everyOtherBehind)
        return "Every other track behind";
    if (leadName.isNotEmpty())
        return leadName + " behind";
    return {};
}

TrackDoor* chooseLeadTrack(const std::vector<TrackDoor*>& tracks, const TrackDoor* shown, const TrackDoor* choice)
{
    // The order of the tests matters: listed must pass before transcribed reads through `choice`,
    // which may point to a track no longer there. The cast gives back only the non-const access
    // that `tracks` already holds.
    if (choice != nullptr && choice != shown && listed(tracks, choice) && transcribed(*choice))
        return const_cast<TrackDoor*>(choice);
    for (auto* t : tracks)
        if (t != shown && transcribed(*t))
            return t;
    return nullptr;
}

std::vector<OtherTrackNote> notesBehind(const std::vector<TrackDoor*>& tracks, const TrackDoor* shown,
                                        const TrackDoor* lead, bool showBehind, bool everyOtherBehind)
{
    std::vector<OtherTrackNote> notes;
    if (!showBehind)
        return notes;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        auto* o = tracks[i];
        if (o == shown || !(everyOtherBehind || lead == nullptr || o == lead))
            continue;
        // The notes and edits the track sings now (its lead voice's), so the
        // faint notes stand where that track is heard.
        const auto result = o->leadResult();
        // A skipped track still uses up its index, so the fallback names below keep the numbers of
        // their tabs.
        if (result == nullptr)
            continue;
        const auto edits = o->leadEdits();
        const auto name = trackName(*o, static_cast<int>(i));
        for (size_t n = 0; n < result->notes.size(); ++n)
        {
            const auto& note = result->notes[n];
            // Edits are keyed by the note's index in result->notes, so this loop must keep the
            // original indexes.
            const auto edit = edits.find(static_cast<int>(n));
            OtherTrackNote behind;
            // A note at 2.0 in a result offset by 10.0 starts at 12.0. The end builds on that
            // shifted start, so the offset must not be added again.
            behind.start = note.start + result->offset;
            behind.end = behind.start + note.length;
            behind.pitch = editedPitch(note, edit == edits.end() ? nullptr : &edit->second).pitch();
            behind.name = name;
            behind.track = o;
            behind.lead = o == lead;
            notes.push_back(std::move(behind));
        }
    }
    return notes;
}

juce::String mixLevelText(double db)
{
    // From here down the text snaps to the end of the range, so -29.8 reads as 30, while -29.7
    // still shows its own decimal.
    if (db <= -29.75)
        return minus + "30 dB";
    // Within 0.04 of zero the number rounds to 0.0, which would look odd with a sign. The sign is
    // written apart from the absolute value, so -3.5 gets the true minus and not a hyphen.
    const juce::String sign = db > 0.04 ? "+" : db < -0.04 ? minus : juce::String();
    return sign + juce::String(std::abs(db), 1) + " dB";
}
