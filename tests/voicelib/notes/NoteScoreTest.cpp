#include "voicelib/notes/NoteScore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using voice::ScoredNote;

// Five annotated notes and six of ours that show each way of missing:
//   A  two of ours start near it at its pitch: only one may match;
//   B  ours starts exactly 50 ms late (a match of onsets) 60 cents sharp;
//   C, D  a repeated note that ours holds as one (a merge);
//   E  ours splits it in two halves.
const std::vector<ScoredNote> kAnnotated = {
    { 1.00, 1.50, 60.0 }, { 1.50, 2.00, 62.0 }, { 2.50, 3.00, 64.0 }, { 3.00, 3.40, 64.0 }, { 4.00, 5.00, 65.0 },
};
const std::vector<ScoredNote> kOurs = {
    { 0.97, 1.02, 60.2 }, { 1.03, 1.49, 60.2 }, { 1.55, 1.98, 62.6 },
    { 2.48, 3.38, 64.0 }, { 4.00, 4.50, 65.1 }, { 4.50, 5.00, 65.0 },
};

TEST(NoteScore, CountsMatchesMergesSplitsAndPitchErrors)
{
    const voice::NoteScore score = voice::scoreNotes(kAnnotated, kOurs);
    EXPECT_EQ(score.annotated, 5u);
    EXPECT_EQ(score.transcribed, 6u);
    EXPECT_EQ(score.matched, 3u);      // A, C, E
    EXPECT_EQ(score.onsetMatched, 4u); // and B; nothing of ours starts near D
    EXPECT_EQ(score.merges, 1u);
    EXPECT_EQ(score.splits, 1u);
    EXPECT_DOUBLE_EQ(score.precision(), 0.5);
    EXPECT_DOUBLE_EQ(score.recall(), 0.6);
    EXPECT_DOUBLE_EQ(score.f(), 6.0 / 11.0);
    EXPECT_DOUBLE_EQ(score.onsetF(), 8.0 / 11.0);

    std::vector<double> errors = score.pitchErrorsCents;
    std::sort(errors.begin(), errors.end());
    ASSERT_EQ(errors.size(), 4u);
    const double expected[] = { 0.0, 10.0, 20.0, 60.0 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(errors[i], expected[i], 1e-9);
    EXPECT_NEAR(voice::medianPitchError(score), 15.0, 1e-9);
    const auto histogram = voice::pitchErrorHistogram(score.pitchErrorsCents);
    const std::array<size_t, 8> bins { 0, 0, 0, 0, 3, 0, 1, 0 };
    EXPECT_EQ(histogram, bins);
}

TEST(NoteScore, PooledTakesAddUpAndEmptyTakesScoreZero)
{
    voice::NoteScore pooled;
    pooled += voice::scoreNotes(kAnnotated, kOurs);
    pooled += voice::scoreNotes(kAnnotated, {});
    pooled += voice::scoreNotes({}, kOurs);
    EXPECT_EQ(pooled.annotated, 10u);
    EXPECT_EQ(pooled.transcribed, 12u);
    EXPECT_EQ(pooled.matched, 3u);
    EXPECT_EQ(pooled.pitchErrorsCents.size(), 4u);
    EXPECT_DOUBLE_EQ(pooled.f(), 6.0 / 22.0);

    const voice::NoteScore empty = voice::scoreNotes({}, {});
    EXPECT_EQ(empty.f(), 0.0);
    EXPECT_EQ(empty.precision(), 0.0);
    EXPECT_EQ(voice::medianPitchError(empty), 0.0);
}

// Annotations that sit 40 cents above the sung pitch throughout: 25 and 55
// cents of error on either side leave one note out until the set's offset,
// measured from the onset-matched pairs, is taken off the annotations.
TEST(NoteScore, TakingOffTheSetsPitchOffsetRecoversNotesItPushedOut)
{
    const std::vector<ScoredNote> annotated = { { 1.0, 1.4, 60.0 }, { 1.5, 1.9, 62.0 }, { 2.0, 2.4, 64.0 } };
    const std::vector<ScoredNote> ours = { { 1.0, 1.4, 59.75 }, { 1.5, 1.9, 61.45 }, { 2.0, 2.4, 63.6 } };
    const voice::NoteScore asIs = voice::scoreNotes(annotated, ours);
    EXPECT_EQ(asIs.matched, 2u);
    const double offset = voice::medianPitchError(asIs);
    EXPECT_NEAR(offset, -40.0, 1e-9);
    EXPECT_EQ(voice::scoreNotes(voice::withPitchShift(annotated, offset), ours).matched, 3u);
}

} // namespace
