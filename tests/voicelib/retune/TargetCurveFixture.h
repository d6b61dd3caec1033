#pragma once

// Pitch lines and shapes for the target curve tests: lines are written in MIDI
// (0 = unvoiced) and given to the curve in Hz; shapes span whole frames.

#include "voicelib/notes/Units.h"
#include "voicelib/retune/TargetCurve.h"

#include <cmath>
#include <vector>

namespace targettest
{

inline double toHz(double midi)
{
    return midi > 0.0 ? voice::midiToHz(midi) : 0.0;
}

inline double toMidi(double hz)
{
    return voice::hzToMidi(hz);
}

/** A shape covering frames [first, stop), every setting neutral. */
inline voice::retune::NoteShape span(int first, int stop)
{
    voice::retune::NoteShape s;
    s.start = first * 0.01;
    s.end = stop * 0.01;
    return s;
}

/** Runs targetCurve and keeps every output, the target also in MIDI. */
struct Curve
{
    std::vector<double> midiIn, hz, curve, vibratoKeep, formantShift, levelChange;
    std::vector<unsigned char> edited;

    Curve(const std::vector<double>& midi, const std::vector<voice::retune::NoteShape>& shapes) : midiIn(midi)
    {
        for (double m : midi)
            hz.push_back(toHz(m));
        voice::retune::targetCurve(hz, shapes, curve, edited, vibratoKeep, formantShift, levelChange);
    }

    /** The target at frame f in MIDI (the sung pitch where unvoiced). */
    double midi(size_t f) const { return curve[f] > 0.0 ? toMidi(curve[f]) : 0.0; }
};

/** `count` frames of unvoiced line. */
inline std::vector<double> silence(size_t count)
{
    return std::vector<double>(count, 0.0);
}

/** Sets frames [first, stop) of `line` to fn(frame). */
template <typename Fn>
void fill(std::vector<double>& line, int first, int stop, Fn fn)
{
    for (int f = first; f < stop; ++f)
        line[static_cast<size_t>(f)] = fn(f);
}

} // namespace targettest
