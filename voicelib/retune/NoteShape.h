#pragma once

// Note shapes: the user's edits resolved into the form the target curve reads.
//
// The editor stores a NoteEdit per note. The renderer never reads those
// directly: the Retuner's noteShapes clamps each one, drops the ones that
// change nothing heard, and resolves the rest against the take's notes - the
// span the edit covers, the pitch shift with the pull onto the scale, hard
// tune's scale masks, the retune speed through the speed table (the panel's
// milliseconds are a feel, not a time constant), and the level after level
// evening. The record and the maths of those steps live here, on plain
// values; reading the edit records is the Retuner's.

#include "voicelib/notes/VoiceTypes.h"

#include <cstdint>
#include <vector>

namespace voice::retune
{

/** One edited note, as the target curve consumes it. Times in seconds from the
    take's start. Owns its two curves. */
struct NoteShape
{
    double start = 0.0;            ///< span start: note start minus the edit's margin before
    double end = 0.0;              ///< span end: note end plus the edit's margin after
    double shift = 0.0;            ///< cents: user offset plus the pull onto the scale (offset alone in hard tune)
    double vibrato = 1.0;          ///< scale of the sung vibrato (1 = as sung)
    double drift = 1.0;            ///< scale of the slow wandering of the centre (1 = as sung)
    double formant = 0.0;          ///< formant shift, semitones
    double level = 0.0;            ///< level change, dB, level evening included
    double fadeIn = 0.0;           ///< ms
    double fadeOut = 0.0;          ///< ms
    double nextStart = -1.0;       ///< start of the next note (or end + 0.3 for the last); -1 unset
    double speed = 0.0;            ///< retune speed after the speed table, ms; 0 = at once
    double humanize = 0.0;         ///< 0..1, slows the retune speed of held notes
    std::vector<double> speedLine; ///< drawn speed per 10 ms frame after the speed table; NaN = not drawn
    int64_t speedStart = 0;        ///< take frame (10 ms) of speedLine[0]
    double addVibrato = 0.0;       ///< depth of added vibrato, cents
    double vibratoRate = 5.5;      ///< rate of added vibrato, Hz
    double vibratoOnset = 0.15;    ///< delay of added vibrato after the span start, s
    std::vector<double> penLine;   ///< drawn MIDI pitch per 10 ms frame; NaN = not drawn
    int64_t penStart = 0;          ///< take frame (10 ms) of penLine[0]
    bool hardTune = false;         ///< the pitch snaps to the scale frame by frame
    int32_t scaleNotes = 0xfff;    ///< allowed pitch classes, bit k = class k (0 = C)
    int32_t keptNotes = 0;         ///< pitch classes left as sung (custom scales under hard tune)
};

/** The panel's retune speed (ms) as the internal time-constant speed (ms):
    a 12-point table, linear between points and straight on above 400.
    0 or less, and NaN, pass unchanged. */
double internalSpeed(double uiMs);

/** The scale notes of a key code as a 12-bit pitch-class mask (bit k = class
    k, 0 = C): a major scale on code % 12 for codes 0..11, a natural minor
    scale on code % 12 for any other code. */
int32_t scaleMask(int32_t code);

/** Power-mean level (dB) of each note over its voiced frames: the frames k
    from ceil(start / 10 ms) while k * 10 ms is before the note's end, with
    pitch[k] > 0 and a finite levelDb[k] (both per 10 ms frame); NaN for a
    note without such frames. */
std::vector<double> noteLevels(const std::vector<Note>& notes, const std::vector<double>& pitch,
                               const std::vector<double>& levelDb);

/** The level each note is evened towards: the upper median of its phrase
    (notes in index order, a gap of 0.6 s or more starts a new one) when the
    phrase has 4 or more measured `levels`, else the upper median of the
    measured notes starting within 6 s of it. NaN where there is nothing to
    go by. */
std::vector<double> typicalLevels(const std::vector<Note>& notes, const std::vector<double>& levels);

} // namespace voice::retune
