#pragma once

// Note shapes: the user's edits resolved into the form the target curve reads.
//
// The editor stores a NoteEdit per note. The renderer never reads those
// directly: noteShapes clamps each one, drops the ones that change nothing
// heard, and resolves the rest against the take's notes - the span the edit
// covers, the pitch shift with the pull onto the scale, hard tune's scale
// masks, the retune speed through the speed table (the panel's milliseconds
// are a feel, not a time constant), and the level after level evening.

#include <cstdint>
#include <map>
#include <vector>

struct AnalysisResult;
struct NoteEdit;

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

/** One shape per edit in `edits` (ascending note index) that names an existing
    note and changes something heard. `levelDb` is the take's level per 10 ms
    frame in dB; null turns level evening off. */
std::vector<NoteShape> noteShapes(const AnalysisResult& result, const std::map<int, NoteEdit>& edits,
                                  const std::vector<double>* levelDb);

} // namespace voice::retune
