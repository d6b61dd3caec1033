#pragma once

// A render snapshot of the retune engine: what playback adds to the take.
//
// Grid: times are seconds of take time (0 = the take's first sample); a frame
// is 10 ms. For S samples at rate R, hop = R * 0.01 samples (not rounded), the
// frame count is trunc(S / hop) + 1, and frames [first, end) cover the samples
// [round(hop * first), round(hop * end)), halves rounded away from zero.
//
// Threads: a snapshot is immutable once published; readers on any thread
// (the audio thread included) hold it by std::shared_ptr<const Retuned>, taken
// with an atomic load of the Retuner's published snapshot.

#include "model/NoteEdit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

struct AnalysisResult;

/** A render snapshot: the pieces that playback adds to the take. Immutable once
    published; held by std::shared_ptr<const Retuned>. */
struct Retuned
{
    /** One rendered stretch: the rendered sound minus the take as received, so
        the take as received (`audio`, never the re-timed `working`) plus
        `samples` is the edited voice. */
    struct Piece
    {
        int64_t start = 0;          ///< first sample, take samples
        std::vector<float> samples; ///< difference from `start` on (the left channel's for a stereo take); finite
        std::vector<float> other;   ///< stereo: the right channel's difference; empty for a mono take
    };

    /** A sibilant or breath run of output frames and the note it belongs to. */
    struct NoiseSpan
    {
        int64_t first = 0; ///< first frame
        int64_t end = 0;   ///< one past the last frame
        uint8_t kind = 0;  ///< 1 sibilant, 2 breath
        int32_t note = -1; ///< note index, -1 = none
    };

    const AnalysisResult* result = nullptr;             ///< the result it was made from (address; see resultRef)
    std::map<int, NoteEdit> edits;                      ///< the edits it was made from
    std::shared_ptr<std::vector<float>> working;        ///< the take re-timed by the timing edits, or the take itself
    std::shared_ptr<std::vector<float>> audio;          ///< the take's samples
    double takeOffset = 0.0;                            ///< s: where the take starts on the host's time line
    double sampleRate = 0.0;                            ///< Hz
    bool stereo = false;                                ///< a side signal took part
    std::vector<std::shared_ptr<Piece>> pieces;         ///< sorted by start, not overlapping
    std::vector<std::pair<int64_t, int64_t>> pending;   ///< sample ranges [begin, end) still to render
    std::vector<float> targetMidi;                      ///< target per output frame, MIDI; 0 = none
    std::vector<uint8_t> edited;                        ///< per output frame, nonzero where the edits change it
    std::vector<NoiseSpan> noise;                       ///< sibilant and breath runs in frame order
    std::shared_ptr<const std::vector<double>> levelDb; ///< level per output frame of the working audio, dB
    /** The result by weak pointer: `result` names the same live object only
        while this has not expired (a freed result's address can be reused). */
    std::weak_ptr<const AnalysisResult> resultRef;
    /** Sample ranges whose piece failed to render: the take plays as sung
        there, and the render does not count as complete. */
    std::vector<std::pair<int64_t, int64_t>> failed;
    /** True only in the final snapshot of a render in which every segment got
        its piece (nothing pending, nothing failed). */
    bool complete = false;

    /** True when this snapshot was made from `r`: the same live object, not
        merely the same address (a freed result's address can hold a new
        one). A null `r` matches a snapshot made without a result. */
    bool madeFrom(const std::shared_ptr<const AnalysisResult>& r) const
    {
        if (r == nullptr)
            return result == nullptr;
        return result == r.get() && !resultRef.expired();
    }
};
