#pragma once

// Running a learned segmenter over a whole take.
//
// A segmenter sees at most chunk + 2 x context frames a call (8000 frames,
// 80 s, with the pipelines' chunk 6000 and context 1000), so its memory stays
// bounded on long takes; each chunk keeps only its middle frames, which saw
// context on both sides. Two segmenters (the product runs one on the GPU and
// one on the CPU) can be mixed into one with fixed weights; the weights come
// from the "split" object of "segmenter-ctx.json".

#include "voicelib/notes/VoiceTypes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace voice
{

/** Runs `segmenter` over `rows` (frames x `channels`, frame-major) and returns
    exactly frames x 3 values (onset, offset, inside per frame). Up to chunk + 2
    x context frames take one call; longer inputs are cut into windows of chunk
    kept frames with up to context frames on either side. Throws
    "segmentInChunks: the segmenter's output is not the size expected" when a
    call returns fewer than 3 values a frame. */
std::vector<float> segmentInChunks(const FrameModel& segmenter, const std::vector<float>& rows, size_t frames,
                                   size_t chunk, size_t context, size_t channels);

/** A segmenter that runs `b` on a thread of its own while `a` runs on the
    caller's, and returns (weightA x a + weightB x b) / (weightA + weightB)
    value by value. */
FrameModel weightedSegmenters(FrameModel a, double weightA, FrameModel b, double weightB);

/** Reads the weights of the "split" object ("gpu", "cpu") of a set-up file.
    False, leaving both untouched, when the file cannot be read, is not JSON,
    or lacks either number, or when either is below 1 or beyond an int. Values
    are truncated (2.7 reads as 2). */
bool readSegmenterSplit(const std::string& path, int& gpu, int& cpu);

} // namespace voice
