/*
 * Walks the line once, gathering points into an open run and closing it at a gap or a jump.
 */
#include "voicelib/pitch/PitchRuns.h"

#include "voicelib/notes/Units.h"

#include <cmath>

namespace voice
{

std::vector<std::vector<double>> pitchRuns(const Line& line, double threshold)
{
    std::vector<std::vector<double>> runs;
    std::vector<double> current; // unrounded (time, pitch) pairs
    const double maxGap = 1.5 * line.hop + 0.08;

    auto close = [&] {
        // Six values are three points. Rounding waits until the run closes, so the break tests
        // compare exact values.
        if (current.size() >= 6)
        {
            for (size_t i = 0; i < current.size(); i += 2)
            {
                current[i] = std::floor(current[i] * 1000.0 + 0.5) / 1000.0;
                current[i + 1] = std::floor(current[i + 1] * 100.0 + 0.5) / 100.0;
            }
            runs.push_back(current);
        }
        current.clear();
    };

    for (const LineFrame& frame : line.frames)
    {
        // The negated comparisons also reject values that are not numbers.
        if (!(frame.f0 > 0.0) || !(frame.confidence >= threshold))
            continue;
        const double m = hzToMidi(frame.f0);
        if (!current.empty())
        {
            const double lastTime = current[current.size() - 2];
            // The jump is measured from the last kept point, so a slow glide over many semitones
            // stays one run.
            const double lastPitch = current.back();
            if (frame.time - lastTime > maxGap || std::abs(m - lastPitch) > 1.0)
                close();
        }
        current.push_back(frame.time);
        current.push_back(m);
    }
    close();
    return runs;
}

} // namespace voice
