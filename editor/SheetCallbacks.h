#pragma once

#include "analysis/LaneMeasures.h"
#include "plugin/TrackDoor.h"
#include "sheets/SettingsSheet.h"

#include <functional>

/*
    What the settings sheet reaches of the window's shown track and of the
    learnt voice profile: the project values (tempo source, fixed tempo,
    beats a bar, follow, the MIDI export's three flags), the tempo read from
    the singing, and the profile's count of takes and its forgetting.

    The tempo shown is the stored fixed tempo, the very value the bar grid,
    the ruler and the MIDI export use (through the door's tempo reading), so
    what the sheet shows is what runs and every value 30..300 can be chosen.

    Asking for the profile's count reads its file (the lanes' copy becomes
    the file's), so a profile learnt or forgotten in another window or
    session since this window read it is shown and can be forgotten here.

    Every member acts on whichever track is shown at the time of the call.
    Changes tell the host the project changed.

    Threads: [[ message_thread ]] throughout.
*/
class SheetCallbacks
{
public:
    /** Over the lanes' measures `lanes`; `forgotten` is told after the
        profile was forgotten (the views drawing it draw again). */
    SheetCallbacks(std::function<TrackDoor&()> shownTrack, LaneMeasures& lanes, std::function<void()> forgotten);

    int tempoSource() const;
    void setTempoSource(int source);
    double fixedTempo() const;
    void setFixedTempo(double bpm);
    int beatsPerBar() const;
    void setBeatsPerBar(int beats);
    /** "92.6 BPM, 4/4" (and " (its tempo moving with the singer)" with four
        beat times or more); empty without a tempo read. */
    juce::String readTempoText() const;
    /** Deletes the profile's file, whether or not this window read it, and
        starts the lanes' profile afresh. */
    void forgetVoiceProfile();
    /** Takes the profile learnt from, as its file holds it now. */
    int hasVoiceProfile();
    void setProjectMidi(bool snap, bool bend, bool velocity);
    bool followsPlayhead() const;
    void setFollowPlayhead(bool on);

    /** The record the sheet takes: these members, with the window's own
        follow change (track, roll, an open sheet) and grid rebuild. */
    SettingsSheet::Callbacks callbacks(std::function<void(bool)> followChanged, std::function<void()> gridChanged);

private:
    void change(const std::function<void(ProjectValues&)>& edit);

    std::function<TrackDoor&()> track;
    LaneMeasures& lanes;
    std::function<void()> profileForgotten;
};
