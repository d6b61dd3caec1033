#pragma once

// The measured traits of the shown take: what the lanes under the roll and
// the tone comparison card draw, and what the voice profile learns from.
//
// Three immutable inputs feed the record, each arriving on its own:
// - the transcription (AnalysisResult): notes, the f0 line, the spectrum
//   layer (200 log bands per 5 ms column, byte b = b/255 * 60 - 60 dB) and the
//   harmonics layer (32 bytes per f0 frame, byte b = b/255 * 40 - 40 dB against
//   the frame's strongest harmonic in loud frames);
// - the Retuner's trait curves (harmonicity, cepstral peak, ring share,
//   brightness, harmonic tilt per 10 ms take frame), measured on the pool
//   after the take was set, so usually later than the transcription;
// - the phone line with each phone's vowel class, which comes with the words,
//   later still.
//
// Everything is kept on the 10 ms take grid: take frame k is k * 0.01 s from
// the take's start. f0 frame i lies at f0Start + i * f0Hop and is written at
// take frame i + round(f0Start / 0.01) (never before 0). Curves hold NaN where
// they have no value; a lane mean of -1 means nothing was measured.
//
// The lanes, in 0..1:
// - Air from the harmonics-to-noise ratio: 26 dB and more is 0, 6 dB and less
//   is 1.
// - Tone from the least-squares tilt of the harmonic levels against log2 of
//   their frequency (harmonics up to 10 kHz, at least four of them): -24 dB
//   per octave (dark) is 0, -6 dB per octave (bright) is 1.
// - Ring from the power at 2.4..3.5 kHz against the body at 0.4..2 kHz:
//   -30 dB is 0, -5 dB is 1.
// The five card traits (ringing, pressed, clear, bright, steady) are the
// Retuner's curves and a steadiness from the frame-to-frame jitter of pitch
// and level, each median-then-mean smoothed. Long phrases (0.64 s and more of
// unbroken pitch) get a frame vibrato from the autocorrelation of their
// detrended cents at lags of 12 to 28 frames (3.6 to 8.3 Hz). Overtone
// ladders (harmonics 1 to 10, dB) are averaged over the loud frames of every
// note of 0.1 s and more, over the take, and per vowel class from the phone
// line.
//
// Threads: [[ message_thread ]] throughout; the inputs are shared immutable
// snapshots, so nothing here locks. Every step runs once per new input, never
// per timer tick.

#include "analysis/Analysis.h"
#include "model/AnalysisResult.h"
#include "model/RetunerTraits.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

struct TakeTraits
{
    /** Vibrato of one note. */
    struct NoteVibrato
    {
        double rate = 0.0;  ///< Hz; 0 when the note has no vibrato
        double depth = 0.0; ///< cents either side
    };

    /** Levels of harmonics 1 to 10 in dB (-40..0 against a frame's strongest);
        NaN throughout when not measured. */
    using Ladder = std::array<float, 10>;

    /** The five card traits per take frame, NaN where not measured. */
    struct Curves
    {
        std::vector<float> ringing; ///< from the ring share, dB
        std::vector<float> pressed; ///< from the harmonic tilt, dB
        std::vector<float> clear;   ///< from the cepstral peak, dB
        std::vector<float> bright;  ///< from the brightness, octaves
        std::vector<float> steady;  ///< -(ln(pitch jitter) + ln(level jitter))
    };

    static constexpr size_t kTraitCount = 5;   ///< ringing, pressed, clear, bright, steady
    static constexpr size_t kVowelClasses = 6; ///< 0 none, then a, e, i, o, u

    static Ladder unmeasuredLadder();

    std::shared_ptr<const AnalysisResult> result;    ///< the take measured
    std::shared_ptr<const RetunerTraits> traits;   ///< last curves taken; may be another result's
    std::vector<double> pitch;                       ///< Hz per take frame, 0 = none
    std::vector<std::vector<double>> noteDeviations; ///< per note, cents about its smoothed line
    std::vector<NoteVibrato> noteVibrato;            ///< per note
    std::vector<float> air;                          ///< 0..1 per take frame (as long as `result`'s curves)
    std::vector<float> tone;                         ///< 0..1 per take frame (f0 frames + offset)
    std::vector<float> ring;                         ///< 0..1 per take frame (f0 frames + offset)
    double airMean = -1.0;                           ///< mean of the Air lane, -1 when it has no number
    double toneMean = -1.0;
    double ringMean = -1.0;
    Curves raw;                                         ///< the five traits as measured, n frames
    Curves smooth;                                      ///< smoothed, n frames
    std::array<double, kTraitCount> means = nanMeans(); ///< of the smoothed curves; NaN for one without numbers
    std::vector<float> jitter;                          ///< smoothed pitch jitter, cents, n frames
    std::vector<float> shimmer;                         ///< smoothed level jitter, dB, n frames
    std::vector<float> vibratoRate;                     ///< Hz over phrases with a vibrato, n frames
    std::vector<float> vibratoDepth;                    ///< cents either side, n frames
    double vibratoDepthMean = std::numeric_limits<double>::quiet_NaN(); ///< weighted by phrase length
    std::vector<Ladder> noteLadders;                                    ///< per note
    Ladder ladder = unmeasuredLadder();                ///< the take's: mean of the measured notes' ladders
    std::shared_ptr<const Analysis::PhoneLine> phones; ///< of `result`; null until it comes
    std::vector<uint8_t> noteVowels;                   ///< per note: 0 none, 1..5 a, e, i, o, u
    std::array<Ladder, kVowelClasses> vowelLadders = unmeasuredVowels(); ///< per class, from 3 notes on
    std::array<int32_t, kVowelClasses> vowelNotes {};                    ///< notes in each class's mean
    bool measured = false; ///< the five traits and frame vibrato are of `result`

    /** A new transcription: drops the phone line of another transcription
        (another id), then measures what needs only the result (pitch, note
        vibrato, Tone, Ring, ladders) and the vowels. The Air lane stays for
        a copy of the analysis it was drawn for (the same id) and is built
        again otherwise, from the curves held only when they are this
        result's. Does not run measureTake. */
    void setResult(std::shared_ptr<const AnalysisResult> newResult);

    /** New trait curves: rebuilds the Air lane from their harmonicity when
        they belong to `result`; curves of another result leave it empty.
        Does not run measureTake. */
    void setTraits(std::shared_ptr<const RetunerTraits> newTraits);

    /** The result's phone line (null when there is none for it): the vowels
        again. */
    void setPhones(std::shared_ptr<const Analysis::PhoneLine> newPhones);

    /** The five traits, the jitters and the frame vibrato; only when the trait
        curves belong to `result` (else `measured` becomes false and the rest is
        left as it was). */
    void measureTake();

    /** Clears and recomputes the vowel of every note and the vowel ladders
        (a class's ladder is the mean of the ladders of its notes, from three
        measured notes on). */
    void resetMeasures();

private:
    void buildAir();

    int64_t airOf = 0; ///< id of the result whose curves the Air lane shows; 0 = none

    static std::array<double, kTraitCount> nanMeans();
    static std::array<Ladder, kVowelClasses> unmeasuredVowels();
};

/** Median-then-mean smoothing of a per-frame curve with NaN gaps. At each frame
    holding a number: the median (element floor(c/2) of the c sorted numbers)
    of the numbers within +-medianHalfWidth frames when c >= minCount, else
    NaN; then, at each frame where that gave a number, the mean of those
    medians within +-meanHalfWidth frames. Frames without a number stay NaN;
    `out` gets the length of `in`. With (0, 1, w) it is a plain mean, with
    (m, c, 0) a plain median. */
void smoothLane(std::vector<float>& out, const std::vector<float>& in, unsigned medianHalfWidth, int minCount,
                unsigned meanHalfWidth);

/** The vowel class of a note spanning [start, start + length) take seconds,
    from a phone line (`times` ascending, one vowel class per time): the class
    of the last phone begun at or before the note's middle when it is a vowel
    begun less than 4 s before; otherwise the first vowel begun after the
    middle and before the end; else 0. */
uint8_t noteVowelClass(const std::vector<float>& times, const std::vector<uint8_t>& vowels, double start,
                       double length);
