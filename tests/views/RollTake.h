#pragma once

// A take for the roll's tests and benchmark, built as the analysis would
// leave it but with exact values: each note sung steadily at its pitch (or
// with a vibrato), its f0 frames, its pitch-line run and a waveform overview
// of a known level inside the notes.

#include "model/AnalysisResult.h"
#include "voicelib/notes/Units.h"

#include <cmath>
#include <memory>
#include <vector>

namespace rolltest
{
struct SungNote
{
    double start = 0.0, length = 0.5, midi = 60.0;
    int velocity = 90;
    double vibratoCents = 0.0; ///< peak, at 5.5 Hz
};

inline std::shared_ptr<const AnalysisResult> makeTake(const std::vector<SungNote>& notes, double lengthSec,
                                                      double offsetSec = 0.0, float level = 0.5f)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->length = lengthSec;
    r->offset = offsetSec;
    const auto frames = static_cast<size_t>(std::ceil(lengthSec / voice::kFrameSeconds)) + 1;
    r->f0.assign(frames, 0.0f);
    r->f0Start = 0.0;
    r->f0Hop = voice::kFrameSeconds;
    const double rate = 44100.0;
    r->overviewRate = rate;
    auto overview = [&](double per) {
        auto v = std::make_shared<std::vector<float>>(static_cast<size_t>(std::ceil(lengthSec * rate / per)) * 2, 0.0f);
        for (const auto& n : notes)
            for (auto p = static_cast<size_t>(n.start * rate / per);
                 p < static_cast<size_t>((n.start + n.length) * rate / per) && 2 * p + 1 < v->size(); ++p)
            {
                (*v)[2 * p] = -level;
                (*v)[2 * p + 1] = level;
            }
        return v;
    };
    r->overview8 = overview(8.0);
    r->overview64 = overview(64.0);
    r->overview512 = overview(512.0);
    for (const auto& n : notes)
    {
        voice::Note note;
        note.start = n.start;
        note.length = n.length;
        note.pitch = n.midi;
        note.key = static_cast<int32_t>(std::lround(n.midi));
        note.velocity = n.velocity;
        r->notes.push_back(note);
        std::vector<double> run;
        for (auto f = static_cast<size_t>(std::ceil(n.start / voice::kFrameSeconds));
             f * voice::kFrameSeconds < n.start + n.length && f < frames; ++f)
        {
            const double t = f * voice::kFrameSeconds;
            const double p = n.midi + n.vibratoCents / 100.0 * std::sin(2.0 * voice::kPi * 5.5 * t);
            r->f0[f] = static_cast<float>(voice::midiToHz(p));
            run.push_back(t);
            run.push_back(p);
        }
        r->pitchRuns.push_back(std::move(run));
    }
    return r;
}
} // namespace rolltest
