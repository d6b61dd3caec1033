#pragma once

// Following a lead's pitch: the Match step draws, over each note of a double,
// a pen line that moves its pitch towards the lead's at the same moment of
// the song, keeping the whole-semitone distance between the two singers (a
// double a third under the lead stays a third under it).
//
// Both takes are read on the 10 ms frame grid. A frame of the double (on its
// current timeline, where its notes now stand) is placed on the lead's take
// in two steps: back to the moment it was sung (its own time anchors), then
// through the match's time map onto the lead's sung take (less the lead
// take's offset). The lead is heard there: its render's target pitch at the
// same moment of its current timeline where a render of its working result is
// given (its edits change what it sings), else its sung pitch.
//
// The double's own pitch per frame is its sung pitch moved by its note's
// edited pitch (model/EditedPitch), so that a note already moved or corrected
// follows from where it sounds. A note with fewer than 5 frames where both
// sing keeps its record as it was.
//
// Plain functions of values: thread-free.

#include "model/NoteEdit.h"
#include "voicelib/retune/FrameMapping.h"

#include <cstdint>
#include <map>
#include <vector>

struct AnalysisResult;

namespace leadmatch
{
/** Frames with both voices singing that a note needs before it follows. */
constexpr size_t kMinFollowFrames = 5;

/** A time through anchor pairs (from, to), `fromSecond` reading them the
    other way round: linear between pairs, slope 1 beyond them; unchanged
    with fewer than two. */
double throughAnchors(const std::vector<voice::retune::Anchor>& anchors, double seconds, bool fromSecond);

/** What the follow reads of the two takes. */
struct FollowInputs
{
    std::vector<double> ownHz;                      ///< the double's pitch per current frame, Hz (0 unvoiced)
    std::vector<voice::retune::Anchor> ownAnchors;  ///< the double's (current, sung) time pairs
    std::vector<double> leadSungHz;                 ///< the lead's pitch per frame of its sung take, Hz (0 unvoiced)
    std::vector<voice::retune::Anchor> leadAnchors; ///< the lead's (current, sung) time pairs
    std::vector<float> leadHeardMidi;               ///< its render's target per current frame, MIDI (0 none); empty: no render
    std::vector<double> timeMap;                    ///< matchTimeMap of the double against the lead
    double leadOffset = 0.0;                        ///< the lead take's start on the timeline, s
};

/** One note's frames: the double's pitch and the lead's heard at the same
    moment, MIDI (0 where that voice does not sing), from frame `firstFrame`. */
struct NoteFrames
{
    int64_t firstFrame = 0;
    std::vector<double> own, lead;
};

/** The frames of `note` (take seconds `startSec`..`endSec`) with its pitch
    moved by `editCents`; no frames for a note shorter than a frame. */
NoteFrames noteFrames(const FollowInputs& in, double startSec, double endSec, double editCents);

/** The whole semitones between the double and the lead over a note: the
    rounded median of own - lead where both sing; none with fewer than
    kMinFollowFrames such frames. */
bool semitonesApart(const NoteFrames& frames, double& semitones);

/** The pen line of a note: at `amount` 1 the lead's pitch at the double's
    distance; below it the double's own pitch moved `amount` of the way,
    smoothed, towards the lead's. NaN where either voice is silent. */
std::vector<float> followLine(const NoteFrames& frames, double semitones, double amount);

/** The records after every note of `own` followed the lead by `amount`
    (0..1), starting from `base`; `drawn` tells whether any note got a line.
    Records of notes that do not follow stay as in `base`. */
std::map<int, NoteEdit> followLead(const AnalysisResult& own, const std::map<int, NoteEdit>& base,
                                   const FollowInputs& in, double amount, bool& drawn);
} // namespace leadmatch
