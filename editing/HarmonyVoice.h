#pragma once

// One generated harmony voice of a track (a track has at most four). A plain
// value: copied into undo steps and written to the project state.
//
// Notes are named by their key: the sung start in whole milliseconds (rounded
// half away from zero), taken from the result's sung starts when those hold
// one value per note. A stored key matches a note within 2 ms either way, so
// keys stay with the sung audio when a note is moved in time and survive a new
// transcription that places the note up to 2 ms away.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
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

/** The short name of a harmony interval on the roll's voice labels: "8ve ↓",
    "6th ↓" ... "2nd ↓", "Double", "2nd ↑" ... "6th ↑", "8ve ↑"; "↑" when
    positive and "↓" otherwise for the rest. UTF-8. */
std::string harmonyIntervalShortName(int interval);

/** The key of note `note` of `result` (its sung start in whole milliseconds,
    half away from zero); none for a note index out of range or a start that
    is not a finite number. */
std::optional<int64_t> harmonyNoteKey(const AnalysisResult& result, size_t note);

namespace harmony
{
constexpr size_t kMaxVoices = 4;
/** The intervals the interval menus offer, in their order. */
constexpr std::array<int, 8> kMenuIntervals { 2, -2, 5, -5, 4, 7, -7, 0 };

/** A preset set of two voices, offered by the add menu in place of the
    track's voices. */
struct HarmonySet
{
    std::string text;
    std::array<HarmonyVoice, 2> voices;
};
const std::vector<HarmonySet>& harmonySets();

/** A new voice at `interval` singing `spans` (empty: every note); a track's
    later voice takes the first voice's character and sits 2 dB below it. */
HarmonyVoice newVoice(const std::vector<HarmonyVoice>& voices, int interval,
                      std::vector<std::pair<double, double>> spans);

/** The per-note choice for the note keyed `key`: its own interval (a value
    equal to the voice's interval leaves none: the note follows the voice),
    none (`interval` empty), or taken out. Never brings a taken-out note back. */
void setNoteChoice(HarmonyVoice& voice, int64_t key, std::optional<int> interval, bool takeOut);

/** The interval voice `voice` uses on note `note` of `result` (the voice's own
    for a note it does not sing); 2 for an index out of range or no result. */
int voiceNoteInterval(const std::vector<HarmonyVoice>& voices, int voice, const AnalysisResult* result, int note);

/** Mute and solo never both on: turning one on clears the other. */
void toggleMute(HarmonyVoice& voice);
void toggleSolo(HarmonyVoice& voice);

/** The interval (-9..+9) whose note, `lead` moved by it in scale `scaleCode`,
    lies nearest `target` (whole MIDI); among equals the one nearest
    `current`, then the lower. */
int intervalForPitch(int lead, int current, int scaleCode, int target);

/** Voice `voice` is heard: not muted, and soloed when any voice is. */
bool voiceSilent(const std::vector<HarmonyVoice>& voices, size_t voice);
} // namespace harmony
