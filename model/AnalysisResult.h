#pragma once

// The transcription of one take as the rest of the plug-in holds it: made by
// the analysis thread from a voice::Transcription, then shared as
// std::shared_ptr<const AnalysisResult> and never changed again. Whoever needs
// a different one (a note edit, new drawing layers) copies it, changes the copy
// and publishes that.
//
// Copies copy every vector but share the drawing-layer buffers (overviews,
// spectrum, harmonics): those are large, drawn once and only ever replaced as a
// whole by pointing a copy at a new buffer. The default result points each
// layer at its own empty buffer, so no layer pointer is ever null.
//
// Invariants: f0 has one value per frame of line; sungStarts and sungEnds are
// empty or one value per note.
//
// The record needs only the standard library and the voice library's types,
// so the render core and the developer tools read it without JUCE; the take's
// name is therefore UTF-8 text in a std::string, which JUCE code turns into a
// juce::String with juce::String::fromUTF8.
//
// Ids: AnalysisResult::nextId() hands out 1, 2, 3 ... once each per process
// (every instance of the plug-in in a process shares the counter). A result
// made by a transcription takes the next one; edited copies and the
// drawing-layers record keep the id of the result they were copied from; 0
// means not numbered yet (a result read back from a project before it is
// installed).

#include "voicelib/notes/VoiceTypes.h"
#include "voicelib/segment/LearnedDecode.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AnalysisResult
{
    /** The tempo of the singing. */
    struct Tempo
    {
        double bpm = 0.0; ///< beats per minute
        int32_t beatsInBar = 4;
        int32_t beatUnit = 4;
        double downbeat = 0.0; ///< a beat time on which bars align, take seconds
        bool found = false;    ///< when false the other fields mean nothing
    };

    /** The key of the take. */
    struct Key
    {
        int32_t root = 0; ///< pitch class 0..11, 0 = C
        bool minor = false;
    };

    int64_t id = 0;                             ///< identity of the transcription; copies keep it; 0 = not numbered yet
    std::vector<voice::Note> notes;             ///< in start order
    std::vector<double> sungStarts;             ///< per note, its start as transcribed; empty = as sung
    std::vector<double> sungEnds;               ///< per note, its end as transcribed; empty = as sung
    std::vector<std::vector<double>> pitchRuns; ///< voiced runs of the line, (time, MIDI pitch) pairs
    double offset = 0.0;                        ///< the take's start on the timeline, s
    double length = 0.0;                        ///< the take's length, s
    bool notesEdited = false;                   ///< notes rebuilt by a note operation, Match or a separation change
    double transcribeSeconds = 0.0;             ///< wall-clock time of the transcription, s
    std::string name;                           ///< the take's name, UTF-8
    bool soloVoriz = true;                      ///< sounds like a solo vocal rather than a mix
    Tempo tempo;
    std::vector<double> beats;         ///< beat times, take seconds
    std::vector<float> segmenterProbs; ///< per 10 ms frame: onset, inside, offset (see swapInsideAndOffset)
    std::vector<int32_t> intended;     ///< per frame intended MIDI note; empty without the context model
    std::vector<uint8_t> breathMask;   ///< per 10 ms frame, non-zero inside a breath
    voice::Line line;                  ///< the pitch line (hop 0.01 s)
    /** The parameters the notes were decoded with (a copy of the analysis's). */
    voice::LearnedDecode decode { .onset = 0.5,
                                  .inside = 0.5,
                                  .offset = 0.6,
                                  .min_note = 0.03,
                                  .settle = 0.03,
                                  .min_gap = 0.05,
                                  .adaptive = false,
                                  .alpha = 0.0,
                                  .quantile = 0.0,
                                  .lo = 0.03 };
    double separation = 0.5; ///< note separation of the whole take
    Key key;
    bool keyFound = false; ///< when false, key means nothing
    std::vector<float> f0; ///< Hz per frame of line, 0 where unvoiced or unsure
    double f0Start = 0.0;  ///< time of f0[0], s
    double f0Hop = 0.01;   ///< spacing of f0, s
    std::shared_ptr<std::vector<float>> overview8 =
        std::make_shared<std::vector<float>>(); ///< (min, max) per 8 samples
    std::shared_ptr<std::vector<float>> overview64 =
        std::make_shared<std::vector<float>>(); ///< (min, max) per 64 samples
    std::shared_ptr<std::vector<float>> overview512 =
        std::make_shared<std::vector<float>>(); ///< (min, max) per 512 samples
    double overviewRate = 44100.0;              ///< rate of the samples the overviews were drawn from, Hz
    std::shared_ptr<std::vector<uint8_t>> spectrum = std::make_shared<std::vector<uint8_t>>();  ///< spectrogram bytes
    std::shared_ptr<std::vector<uint8_t>> harmonics = std::make_shared<std::vector<uint8_t>>(); ///< harmonic strengths

    /** The next id of the process-wide counter: 1 first, never repeated.
        [[ any_thread ]] */
    static int64_t nextId()
    {
        static std::atomic<int64_t> last { 0 };
        return last.fetch_add(1) + 1;
    }
};

/** The record's f0 track from a pitch line: a frame's f0 where it is above 0
    and its confidence at least 0.45, else 0; one value per frame. */
inline std::vector<float> confidentF0(const voice::Line& line)
{
    std::vector<float> f0;
    f0.reserve(line.frames.size());
    for (const auto& frame : line.frames)
        f0.push_back(frame.f0 > 0.0 && frame.confidence >= 0.45 ? static_cast<float>(frame.f0) : 0.0f);
    return f0;
}

/** The voice library's segmenters write (onset, offset, inside) per frame;
    AnalysisResult::segmenterProbs and the project state keep (onset, inside,
    offset). This swaps the second and third value of every whole frame in
    place, so the same call converts either way: after a transcription before
    the probabilities are stored, and on the stored ones before they are
    decoded again. A trailing part of a frame is left as it is. */
inline void swapInsideAndOffset(std::vector<float>& probs)
{
    for (size_t i = 0; i + 2 < probs.size(); i += 3)
        std::swap(probs[i + 1], probs[i + 2]);
}
