#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/*
    The spectrum layer's working parts and its time and window grid
    (Analysis::computeSpectrogram), for callers that line a spectrum frame up with the
    take: frame t of a take at rate r is centred on sample nearest(t x r x
    0.005) (halves away from zero; at 44.1 kHz the hop is 220.5 samples, so
    frame 1 is centred on sample 221 and frame 3 on 662), and a take of n
    samples has ⌊n ÷ (r x 0.005)⌋ + 1 frames. The analysis windows are about
    93, 46 and 23 ms long, rounded to the nearest power of two in the log
    domain (4096, 2048 and 1024 samples at 44.1 and 48 kHz).

    Pure functions, [[ any_thread ]].
*/

/** Levels a spectrum keeps in memory until its reference is known: 64 MB,
    about seven minutes at 48 kHz. A longer take is analysed twice in turn
    (once for the reference, once for the bytes), with the same bytes out. */
constexpr size_t kSpectrumLevelsKept = size_t(1) << 24;

/** The spectrum layer of Analysis::computeSpectrogram, keeping at most
    `levelsKept` levels whole (fewer: the two-pass way). Empty under 50 ms of
    samples or when `stop` (may be empty) answers true. */
std::vector<uint8_t> spectrumBytes(const std::vector<float>& samples, double sampleRate,
                                   const std::function<bool()>& stop, size_t levelsKept);

/** The centre sample of spectrum frame `frame`. */
int64_t spectrumFrameCentre(size_t frame, double sampleRate);

/** The number of spectrum frames of `samples` samples. */
size_t spectrumFrameCount(size_t samples, double sampleRate);

/** A window of about `seconds`: 2^nearest(log2(sampleRate x seconds)) samples. */
int analysisWindowLength(double sampleRate, double seconds);
