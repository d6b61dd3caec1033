#pragma once

// Turning a render into samples, one sample at a time, on the audio thread.
//
// A render (Retuned) holds pieces: stretches of the difference between the
// edited voice and the take, sorted by start and not overlapping; outside
// every piece the difference is 0. The audio path walks forward through a
// block, so each look-up keeps a hint (the index of the piece, or span, it
// found last): consecutive look-ups on a rising index cost a constant, a
// backward jump costs one binary search. The answers never depend on the
// hint's value; a hint only saves the search.
//
// Threads: [[ any_thread ]]. No locks, no allocation, nothing thrown: the
// audio thread calls them with the hints it owns under publishLock; the own
// playback device and the exports call them with hints of their own.

#include "model/PlayedMix.h"
#include "render/Retuned.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** The first-channel difference at sample `index` of the pieces; 0 where no
    piece covers it. */
float pieceSampleAt(const std::vector<std::shared_ptr<Retuned::Piece>>& pieces, int64_t index, size_t& hint) noexcept;

/** Both channels' differences at `index` of the render: `second` is the
    covering piece's second channel where it has one, else `first`. */
void renderedSamplesAt(const Retuned& render, int64_t index, size_t& hint, float& first, float& second) noexcept;

/** One output sample of a harmony voice at source sample `index` of its
    render, before pan: the take plus the render's difference, delayed by the
    voice's delay and wobble (a fractional wobble by linear interpolation),
    faded in and out over the voice's fade at each span edge, times its gain
    (the gain ignoring solo when `offline`). 0 outside the take and the spans. */
float renderedSampleAt(const HarmonyMix::Voice& voice, int64_t index, size_t& pieceHint, size_t& spanHint,
                       bool offline) noexcept;
