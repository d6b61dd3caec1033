#pragma once

// Key, sung tempo and beat grid of a take, from its notes alone.
//
// The key is the Krumhansl-Kessler profile best correlated with the notes'
// duration-weighted pitch-class histogram. The tempo comes from the
// autocorrelation of an onset envelope (100 frames a second, a small Gaussian
// bump per note onset weighted by the square root of its length), refined to
// where the onsets' phases agree best; a tempo whose phase agreement does not
// stand out from the other tempos is no tempo. Beats follow a tempo path
// (Viterbi over 12 s windows) and a dynamic-programming beat placement on the
// envelope, so a singer who drifts keeps the grid. Singing is loose: these
// work on note starts, not audio, and say "cannot tell" rather than guess.

#include "voicelib/notes/VoiceTypes.h"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace voice
{

/** A meter the bar finder tries: beats per bar and the accent weight of each
    beat of the bar (beat 0 the downbeat). */
struct MeterProfile
{
    int32_t beatsPerBar = 4;
    std::array<double, 4> weights {};
};

/** The meters tried, in order: 4, 3 and 2 beats a bar. */
inline constexpr std::array<MeterProfile, 3> kMeterProfiles { {
    { 4, { 1.0, 0.25, 0.55, 0.3 } },
    { 3, { 1.0, 0.3, 0.3, 0.0 } },
    { 2, { 1.0, 0.3, 0.0, 0.0 } },
} };

/** Tonic and mode; empty with fewer than 4 notes or under 1 s of notes. */
std::optional<Key> estimateKey(const std::vector<Note>& notes);

/** The sung tempo from the onset envelope's autocorrelation; empty with 7
    notes or fewer or when no tempo stands out. */
std::optional<Tempo> estimateTempo(const std::vector<Note>& notes);

/** Beat times (s, ascending); none with 15 notes or fewer or when no tempo
    stands out. With 4 beats or more and `tempo` not null, `*tempo` becomes the
    tempo the beats measure (even when it was empty). */
std::vector<double> trackBeats(const std::vector<Note>& notes, std::optional<Tempo>* tempo);

/** A second try at the tempo from phase agreement alone, folded into 70..150
    BPM where it can be; a whole number of BPM. Empty with 4 notes or fewer or
    too little agreement. */
std::optional<Tempo> fallbackTempo(const std::vector<Note>& notes);

/** Where the beats of `period` (s) fall: a phase in [0, period). `onsets` and
    `weights` belong to `sortedNotes` (in start order). */
double beatPhase(const std::vector<Note>& sortedNotes, const std::vector<double>& onsets,
                 const std::vector<double>& weights, double period);

/** Beats per bar and a downbeat time (s) for beats at `phase` + i x `period`. */
std::pair<int, double> estimateMeter(const std::vector<Note>& sortedNotes, double phase, double period);

/** Normalised autocorrelation of n values (mean removed) at each of `lags`,
    linearly interpolated between integer lags; 0 outside 0 < lag < n - 1. */
std::vector<double> lagCorrelation(const double* x, size_t n, const std::vector<double>& lags);

} // namespace voice
