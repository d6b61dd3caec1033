#pragma once

// One generated harmony voice of a track (a track has at most four). A plain
// value: copied into undo steps and written to the project state.
//
// Notes are named by their key: the sung start in whole milliseconds (rounded
// half away from zero), taken from the result's sung starts when those hold
// one value per note. A stored key matches a note within 2 ms either way, so
// keys stay with the sung audio when a note is moved in time and survive a new
// transcription that places the note up to 2 ms away.

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct AnalysisResult;

struct HarmonyVoice
{
    int32_t interval = 2;   ///< scale steps from the lead note: 0 a double, 2 a third above, -7 an octave below
    double level = -6.0;    ///< dB against the lead
    double character = 0.4; ///< 0..1, second singer rather than a copy; the same for every voice of a track
    bool mute = false;
    bool solo = false;
    double pan = 0.0;     ///< -1 left .. +1 right
    double formant = 0.0; ///< the voice's own formant shift, semitones
    std::vector<std::pair<double, double>>
        spans; ///< [start, end) take seconds of sung audio the voice sings; empty = every note
    std::map<int64_t, int32_t> noteIntervals; ///< note key -> interval replacing `interval`
    std::set<int64_t> takenOut;               ///< note keys the voice does not sing

    /** Whether the voice sings note `note` of `result`, and if so with which
        interval (written to `intervalOut`; left alone on false). A note is not
        sung when taken out, or when spans are set and the midpoint of its sung
        span lies in none of them. */
    bool intervalForNote(const AnalysisResult& result, size_t note, int& intervalOut) const;
};

/** The name of a harmony interval in menus, panel rows and exported file
    names: -7 "Octave below", -5 "6th below" ... -1 "2nd below", 0 "Double",
    1 "2nd above" ... 5 "6th above", 7 "Octave above". Sevenths (+-6) and
    everything beyond an octave have no name of their own: "Above" when
    positive, else "Below". */
std::string harmonyIntervalName(int interval);
