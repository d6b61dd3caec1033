#pragma once

// The records every part of the voice library shares.
//
// Units and grid, for the whole library:
//  - analysis rate 16,000 Hz; frames every 160 samples (0.01 s), frame k at
//    k * 0.01 s; a take of n samples at 16 kHz has n / 160 + 1 frames;
//  - times and durations in seconds (double) from the take's start;
//  - pitch in Hz in the line, as MIDI numbers (69 = A 440 Hz) in notes;
//  - levels as linear RMS of the 16 kHz samples;
//  - log-mel: 128 bands, 30..8000 Hz, natural log floored at 1e-5, band-major
//    (band b of frame k at b * frames + k).
//
// The library is reentrant: every function works on its arguments and returns
// a new value; nothing is shared between calls. Models arrive as the function
// objects below; progress and poll callbacks may be empty, and a caller stops a
// call by throwing from one of them (the exception passes through unchanged).
// Errors are std::runtime_error whose message starts with the reporting
// function's name, ": ".

#include "voicelib/notes/Units.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace voice
{

/** One frame of the pitch line. */
struct LineFrame
{
    double time = 0.0;       ///< frame time, s (k * hop)
    double f0 = 0.0;         ///< fundamental frequency, Hz; 0 = unvoiced
    double confidence = 0.0; ///< voicing confidence 0..1 (0 where unvoiced or not decoded)
    double rms = 0.0;        ///< RMS of the 16 kHz samples in 1024 samples centred on the frame
};

/** The pitch line of a take: one frame per 10 ms of the analysis grid. */
struct Line
{
    double hop = kFrameSeconds; ///< s between frames; always 0.01
    std::vector<LineFrame> frames;
};

/** One transcribed note. Only start, length, key, velocity, pitch and kind
    travel beyond the segmenter that made it; the rest describe how it was sung. */
struct Note
{
    double start = 0.0;   ///< onset, s from the take's start
    double length = 0.0;  ///< duration, s
    int32_t key = 0;      ///< MIDI note the note stands for
    int32_t velocity = 0; ///< loudness as a MIDI velocity (20..127 learned, 30..127 rules)
    double pitch = 0.0;   ///< sung pitch, fractional MIDI number (median of voiced frames)
    double attack = 0.0;  ///< cents the first frames lie above pitch (rules only)
    int32_t kind = 0;     ///< 0 first voiced run, 1 later run / inside rise, 2 pitch change, 3 level dip, 4 onset peak
    double confidence = 0.0;   ///< mean voicing confidence, to 0.01 (rules only)
    double settle = 0.0;       ///< s until the pitch settles, to 1 ms (rules only)
    double drift = 0.0;        ///< pitch change across the settled part, whole cents (rules only)
    double vibratoDepth = 0.0; ///< whole cents, 0 without vibrato (rules only)
    double vibratoRate = 0.0;  ///< Hz to 0.1, 0 without vibrato (rules only)
    bool vibrato = false;      ///< the note has vibrato (rules only)
};

/** Whole-take indicators. */
struct TakeSummary
{
    double unvoicedShare = 0.0;    ///< share 0..1 of loud frames not confidently voiced
    double lowBandDb = 0.0;        ///< energy of bands centred below 65 Hz over all bands, dB
    double medianConfidence = 0.0; ///< median confidence of the confidently voiced frames
    bool solo = true;              ///< sounds like one voice rather than a mix
};

/** The key of a take. */
struct Key
{
    int32_t root = 0; ///< pitch class of the tonic 0..11, 0 = C
    bool minor = false;
};

/** The tempo sung in a take. */
struct Tempo
{
    double bpm = 0.0; ///< beats a minute
    int32_t beatsPerBar = 4;
    int32_t beatUnit = 4;  ///< always 4
    double downbeat = 0.0; ///< s; the time of a bar start
};

/** The result of a whole-take transcription. A plain value owning all its data. */
struct Transcription
{
    TakeSummary summary;
    Line line;                                  ///< the pitch line, hop 0.01 s
    std::vector<float> onsets;                  ///< onset strength per frame
    std::vector<Note> notes;                    ///< in time order
    std::optional<Key> key;                     ///< empty when it cannot be told
    std::optional<Tempo> tempo;                 ///< empty when it cannot be told
    std::vector<double> beats;                  ///< beat times, s
    std::vector<float> noteProbs;               ///< per frame: onset, offset, inside
    std::vector<float> breathScores;            ///< breath model score per frame; empty without one
    std::vector<uint8_t> breaths;               ///< per frame 1 = breath; empty without a breath model
    std::vector<std::vector<double>> pitchRuns; ///< (time, MIDI pitch) pairs per confidently voiced run
    std::vector<int> intended;                  ///< per frame intended MIDI note 21..108, 0 = none
};

/** A model over a run of frames: input and frame count in, frame-major rows out.
    The pitch model takes 128 x frames log-mel values (band-major) and returns
    360 bin activations per frame; segmenters return at least 3 values a frame
    (onset, offset, inside); the breath model one score a frame. */
using FrameModel = std::function<std::vector<float>(const std::vector<float>& input, size_t frames)>;

/** The context model: one chunk of 2048 frames x 128 bands (frame-major) in,
    the "pitch" (2048 x 360), "notes" (2048 x 3) and "intended" (2048 x 89)
    heads out, each frame-major. */
using CtxModel = std::function<std::vector<std::vector<float>>(const std::vector<float>& chunk)>;

} // namespace voice
