#pragma once

// Internal to the target curve: the working arrays its passes share. Not for
// callers outside TargetCurve.cpp and TargetPasses.cpp.

#include "voicelib/retune/FrameMapping.h"
#include "voicelib/retune/NoteShape.h"

#include <cstdint>
#include <vector>

namespace voice::retune::target
{

/** Inputs, working arrays (length n) and the outputs the passes write. */
struct Work
{
    Work(const std::vector<double>& pitch, const std::vector<NoteShape>& shapeList,
         std::vector<unsigned char>& editedOut, std::vector<double>& vibratoKeepOut,
         std::vector<double>& formantShiftOut, std::vector<double>& levelChangeOut)
        : pitchHz(pitch), shapes(shapeList), edited(editedOut), vibratoKeep(vibratoKeepOut),
          formantShift(formantShiftOut), levelChange(levelChangeOut), n(static_cast<int64_t>(pitch.size()))
    {}

    const std::vector<double>& pitchHz;   ///< Hz per frame, <= 0 unvoiced
    const std::vector<NoteShape>& shapes; ///< sanitised copies
    std::vector<unsigned char>& edited;
    std::vector<double>& vibratoKeep;
    std::vector<double>& formantShift;
    std::vector<double>& levelChange;
    int64_t n = 0;
    std::vector<int32_t> owner;      ///< shape owning the frame, -1 none (voiced frames only)
    std::vector<double> source;      ///< sung pitch, MIDI (0 unvoiced); never changed
    std::vector<double> target;      ///< target pitch, MIDI
    std::vector<double> added;       ///< added vibrato, semitones
    std::vector<double> pen;         ///< drawn pitch, MIDI; NaN = none
    std::vector<unsigned char> hard; ///< 1 where hard tune set the frame

    bool voiced(int64_t f) const { return pitchHz[static_cast<size_t>(f)] > 0.0; }
};

/** The retune speed (internal ms) at frame f: the drawn speed where there is
    one, else the shape's. */
double speedAt(const NoteShape& s, int64_t f);

/** Time constant (s) of the glide towards the target at `speed`; humanize
    slows spans of 1 s and more up to four times, 0.2 s or less not at all. */
double glideTau(const NoteShape& s, double speed);

/** Hard tune over every voiced run: the pitch snaps to the shape's scale
    frame by frame. Run only when some shape has hard tune. */
void hardTunePass(Work& w, const Runs& voicedRuns);

/** Drawn pen lines replace the target, with soft edges. */
void penPass(Work& w);

/** Each note's formant shift carried over the unowned frames around it. */
void formantSpread(Work& w);

} // namespace voice::retune::target
