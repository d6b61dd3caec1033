// The capture's block writes: what the DAW plays in is kept as mid and side.
#include "project/CaptureChunks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A NaN or an infinity from the DAW (a broken plug-in before ours) goes in as
// silence, and is counted for the log: the transcription of a take holding
// one used to lose notes or find none, without a word.
TEST(CaptureChunks, SamplesThatAreNotNumbersGoInAsSilenceAndAreCounted)
{
    CaptureChunks chunks;
    chunks.chunkLength = 100; // a tiny slot: blocks cross into the next one
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> left(50, 0.5f), right(50, 0.25f);
    left[3] = nan;
    right[10] = inf;
    left[30] = inf; // with right[30] = -inf: a NaN sum and a NaN side
    right[30] = -inf;
    const float* input[] = { left.data(), right.data() };
    const auto makeSlot = [&](int slot) {
        chunks.make(slot, true);
        return true;
    };

    EXPECT_EQ(chunks.write(input, 2, 50, 70, makeSlot), 120); // across slots 0 and 1
    EXPECT_EQ(chunks.nonFinite.exchange(0), 3);
    for (int64_t s = 70; s < 120; ++s)
    {
        const auto k = static_cast<size_t>(s - 70);
        const bool bad = k == 3 || k == 10 || k == 30;
        SCOPED_TRACE(s);
        EXPECT_EQ(chunks.sampleAt(0, s), bad ? 0.0f : 0.375f);
        EXPECT_EQ(chunks.sampleAt(1, s), bad ? 0.0f : 0.125f);
    }

    // A mono input, and a clean block adds nothing.
    const float* mono[] = { left.data() };
    chunks.write(mono, 1, 50, 0, makeSlot);
    EXPECT_EQ(chunks.nonFinite.load(), 2);
    const float* clean[] = { right.data() + 11 };
    chunks.write(clean, 1, 19, 0, makeSlot);
    EXPECT_EQ(chunks.nonFinite.load(), 2);
}
