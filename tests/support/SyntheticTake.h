#pragma once

// A synthetic sung take with known truth, for tests and benchmarks.
//
// Each note is a glottal-like harmonic source (harmonics falling at about
// 12 dB an octave) shaped by the formants of a vowel, with an attack and a
// release ramp, and a pitch that can scoop into the note, drift across it and
// carry vibrato. Consonant bursts (high-passed noise) can lead into a note,
// breaths (band-limited noise) can sit between notes, and a noise floor runs
// under everything. The generator returns the exact f0 of every 10 ms frame
// (frame k at k * 0.01 s; 0 where no note sounds) and the notes it sang.
//
// Harmonics are computed by the sine recurrence from one phase per note, so a
// three-minute take is made in well under a second. Deterministic: the same
// config and notes give the same samples.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace svtest
{

enum class Vowel
{
    a,
    e,
    i,
    o,
    u
};

/** One sung note. */
struct SynthNote
{
    double start = 0.0;  ///< s from the take's start
    double length = 0.5; ///< s
    double midi = 60.0;  ///< target pitch, fractional MIDI number
    double level = 0.1;  ///< RMS of the sung sound at full envelope (linear)
    Vowel vowel = Vowel::a;
    double vibratoRateHz = 0.0;       ///< 0 = no vibrato
    double vibratoCents = 0.0;        ///< peak deviation, cents
    double vibratoDelaySeconds = 0.0; ///< vibrato fades in over this time from the note's start
    double scoopCents = 0.0;          ///< pitch offset at the note's start (negative = from below)
    double scoopSeconds = 0.08;       ///< time the scoop takes to settle (raised cosine)
    double driftCents = 0.0;          ///< linear pitch change from start to end of the note
    bool consonantBefore = false;     ///< a noise burst ends where the note starts
};

/** A breath: band-limited noise under a raised-cosine envelope. */
struct SynthBreath
{
    double start = 0.0;  ///< s
    double length = 0.3; ///< s
    double level = 0.01; ///< RMS at full envelope
};

struct SynthConfig
{
    double sampleRate = 44100.0;
    double lengthSeconds = 0.0; ///< 0 = the end of the last note or breath plus tailSeconds
    double tailSeconds = 0.3;
    double noiseFloorDb = -70.0; ///< RMS of the white noise floor, dB full scale; below -200 = none
    double attackSeconds = 0.02;
    double releaseSeconds = 0.03;
    double consonantSeconds = 0.04;
    double consonantLevel = 0.02;   ///< RMS of a consonant burst
    double maxHarmonicHz = 10000.0; ///< no harmonic above this (nor above 0.45 x the rate)
    std::vector<SynthBreath> breaths;
    uint32_t seed = 1;
};

struct SynthTake
{
    std::vector<float> samples;
    double sampleRate = 0.0;
    std::vector<double> f0;       ///< Hz per 10 ms frame (frame k at k * 0.01 s), 0 = unvoiced
    std::vector<SynthNote> notes; ///< the notes sung, in start order
    double frameHop = 0.01;       ///< s between f0 frames
};

/** The instantaneous f0 of a note at time t (s from the take's start). */
double synthNoteHz(const SynthNote& note, double t);

/** Renders a take. Notes should not overlap in time. */
SynthTake makeSyntheticTake(const SynthConfig& config, std::vector<SynthNote> notes);

/** The long take the transcription and front-end benchmarks time, at 44.1 kHz:
    notes of 0.5 s every 0.6 s from 0.2 s, note i at MIDI 52 + (5 i mod 17),
    the vowels in turn, vibrato of `vibratoCents` at 5.5 Hz, a
    consonant before every other note, over a noise floor of `noiseFloorDb`. */
SynthTake scaleRunTake(double seconds, double vibratoCents, double noiseFloorDb);

/** A plain tone of `hz` at `amplitude` peak, for converter and front-end checks. */
std::vector<float> makeTone(double hz, double amplitude, double sampleRate, std::size_t count);

} // namespace svtest
