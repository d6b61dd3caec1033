/*
 * Exercises rendering at two levels. The lower tests fill PieceInputs by hand and call renderPiece
 * on one index at a time, watching the scale cache, the render span and the slots for pieces and
 * failures. The upper ones send a whole request for a synthetic take through renderRequest and
 * examine the snapshot it leaves behind. A replaceable executor lets the tests look inside a
 * render or make it fail.
 */
#include "tests/render/RenderFixture.h"
#include "tests/support/PitchProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace rendertest;

namespace
{
// Piece inputs over a plain signal with segments of the given frame ranges,
// nothing edited (so the factors are cheap).
void fill(RetunerCore::PieceInputs& in, const std::shared_ptr<std::vector<float>>& audio,
          const std::vector<std::pair<int64_t, int64_t>>& ranges)
{
    in.working = audio;
    in.audio = audio;
    // 441 samples at 44.1 kHz make a 10 ms frame, so frame numbers in the ranges are hundredths of
    // a second.
    in.hop = 441.0;
    in.sampleRate = 44100.0;
    in.sourceHz.assign(audio->size() / 441 + 1, 200.0);
    in.ranges = ranges;
    for (auto [f, e] : ranges)
    {
        // Frames run from f up to but not including e, so the per-frame vectors need e - f values.
        // Target and source are equal and the mask is zero, which is what leaves the segment
        // unedited.
        RetunerCore::Segment s;
        s.first = f;
        s.end = e;
        s.targetHz.assign(static_cast<size_t>(e - f), 200.0);
        s.sourceHz = s.targetHz;
        s.edited.assign(static_cast<size_t>(e - f), 0);
        in.segments.push_back(s);
    }
    in.pieces.assign(ranges.size(), nullptr);
    in.failed.assign(ranges.size(), 0);
}

std::shared_ptr<std::vector<float>> tone(size_t count)
{
    auto x = std::make_shared<std::vector<float>>(count);
    for (size_t i = 0; i < count; ++i)
        (*x)[i] = static_cast<float>(0.1 * std::sin(2.0 * 3.14159265358979 * 200.0 * static_cast<double>(i) / 44100.0));
    return x;
}
} // namespace

TEST(ScaleCache, EvictsTheOldestTwoHundredPastAThousand)
{
    Probe core;
    RetunerCore::PieceInputs in;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    // The ranges overlap, but each starts one frame later, so they make 1001 different entries. A
    // thousand still fit; the next one pushes out the oldest 200 and stays itself, leaving 1001 -
    // 200 = 801 with first frames 200 to 1000.
    for (int64_t k = 0; k < 1001; ++k)
        ranges.emplace_back(k, k + 2);
    fill(in, tone(1005 * 441), ranges);
    for (size_t i = 0; i < 1000; ++i)
        core.renderPiece(&in, i);
    ASSERT_EQ(core.scaleCache()->entries.size(), 1000u);
    core.renderPiece(&in, 1000);
    const auto& entries = core.scaleCache()->entries;
    ASSERT_EQ(entries.size(), 801u);
    EXPECT_EQ(entries.front().firstFrame, 200);
    EXPECT_EQ(entries.back().firstFrame, 1000);
    EXPECT_EQ(in.done.load(), 1001);
    EXPECT_EQ(in.segments[5].key, pieceKey(5 * 441, 7 * 441, in.working.get(), in.audio.get(), nullptr, nullptr));
}

TEST(ScaleCache, HitsComputesAloneAndRetriesFailures)
{
    Probe core;
    RetunerCore::PieceInputs in;
    fill(in, tone(44100), { { 10, 30 }, { 10, 30 } });

    core.renderPiece(&in, 0);
    EXPECT_EQ(core.scaleCache()->computed, 1u);
    core.renderPiece(&in, 1);
    EXPECT_EQ(core.scaleCache()->hits, 1u) << "same frames, samples, pitch and mask";

    // A changed mask is another key.
    in.segments[1].edited[3] = 1;
    core.renderPiece(&in, 1);
    EXPECT_EQ(core.scaleCache()->computed, 2u);
    EXPECT_EQ(core.scaleCache()->entries.size(), 2u);

    // An entry still being computed elsewhere: compute alone, store nothing.
    core.scaleCache()->entries.clear();
    // The promise stays unset during the next render, so a lookup that waited for this entry would
    // hang the test.
    std::promise<std::shared_ptr<const std::vector<double>>> elsewhere;
    RetunerCore::ScaleCache::Entry busy;
    busy.firstFrame = 10;
    busy.endFrame = 30;
    // The key was written by the earlier renderPiece calls; fill does not set it. Frames, key,
    // pitch and mask are copied from the segment so that the entry matches it.
    busy.inputHash = in.segments[0].key;
    busy.pitchSlice = in.segments[0].sourceHz;
    busy.maskSlice = in.segments[0].edited;
    busy.result = elsewhere.get_future().share();
    core.scaleCache()->entries.push_back(busy);
    core.renderPiece(&in, 0);
    EXPECT_EQ(core.scaleCache()->computed, 3u);
    EXPECT_EQ(core.scaleCache()->entries.size(), 1u);
    EXPECT_TRUE(in.pieces[0]);

    // An entry holding a failure is dropped and computed again.
    elsewhere.set_exception(std::make_exception_ptr(std::runtime_error("a frame of the render failed")));
    core.renderPiece(&in, 0);
    EXPECT_EQ(core.scaleCache()->computed, 4u);
    ASSERT_EQ(core.scaleCache()->entries.size(), 1u);
    EXPECT_NO_THROW(core.scaleCache()->entries[0].result.get());
}

TEST(PieceRender, SpanIsSetWhileRenderingAndRestoredAfter)
{
    Probe core;
    RetunerCore::PieceInputs in;
    fill(in, tone(44100), { { 10, 30 }, { 200, 220 } });
    double seenStart = -1.0, seenEnd = -1.0;
    // Runs the body in order on the calling thread and notes the span first. Frames 10 to 30
    // should read as 0.1 to 0.3 s.
    core.setExecutor([&](size_t count, const std::function<void(size_t)>& body) {
        seenStart = RenderSpan::start;
        seenEnd = RenderSpan::end;
        for (size_t i = 0; i < count; ++i)
            body(i);
    });
    in.segments[0].edited.assign(20, 1); // something to refine, so the executor runs
    // Values other than 0 tell a restored span from one that was merely reset.
    RenderSpan::start = 7.0;
    RenderSpan::end = 8.0;
    core.renderPiece(&in, 0);
    EXPECT_DOUBLE_EQ(seenStart, 0.1);
    EXPECT_DOUBLE_EQ(seenEnd, 0.3);
    EXPECT_EQ(RenderSpan::start, 7.0);
    EXPECT_EQ(RenderSpan::end, 8.0);

    // Beyond the end of the audio: finished, without a piece, not failed.
    core.renderPiece(&in, 1);
    // Frame 200 is sample 88200, while the tone has 44100. The piece still counts towards done, so
    // such a segment cannot hold up completion.
    EXPECT_FALSE(in.pieces[1]);
    EXPECT_FALSE(in.failed[1]);
    EXPECT_EQ(in.done.load(), 2);
    EXPECT_EQ(RenderSpan::start, 7.0);
    // RenderSpan is static state that outlives this test, so it is put back to zero.
    RenderSpan::start = RenderSpan::end = 0.0;
}

TEST(PieceRender, AFailedPieceIsNotAFinishedRender)
{
    const Take take = makeTake({}, melody(4));
    Probe core;
    core.setExecutor(
        [](size_t, const std::function<void(size_t)>&) { throw std::runtime_error("a frame of the render failed"); });
    // Two edited notes give two pieces. The executor's exception must not leave renderRequest; it
    // turns into failed counts and a snapshot that is still published.
    const auto req = request(take, { { 1, cents(50.0) }, { 3, cents(-50.0) } });
    core.renderRequest(req);
    auto s = core.rendered();
    ASSERT_TRUE(s);
    EXPECT_EQ(core.lastCounts().failed, 2u);
    EXPECT_TRUE(s->pieces.empty());
    EXPECT_EQ(s->failed.size(), 2u);
    EXPECT_TRUE(s->pending.empty());
    EXPECT_FALSE(s->complete);
    EXPECT_LT(core.progress(), 1.0);
    EXPECT_TRUE(core.scaleCache()->entries.empty()) << "a failed computation leaves no entry";
    EXPECT_EQ(played(*s), *take.audio) << "the take plays as sung";

    core.setExecutor(nullptr);
    core.renderRequest(req);
    s = core.rendered();
    EXPECT_EQ(core.lastCounts().rendered, 2u) << "failed pieces were not cached: they render now";
    EXPECT_TRUE(s->complete);
    EXPECT_TRUE(s->failed.empty());
    EXPECT_EQ(core.progress(), 1.0);
}

TEST(PieceRender, CorrectedNoteSoundsAtItsTarget)
{
    const Take take = makeTake({}, melody(4)); // note 1 sung at 61.8, note 2 at 63.8
    // Note 1 is pulled from 61.8 to 62, and note 2 goes from 63.8 down 1.5 semitones to 62.3.
    NoteEdit corrected;
    corrected.correction = 1.0;
    Probe core;
    core.renderRequest(request(take, { { 1, corrected }, { 2, cents(-150.0) } }));
    const auto s = core.rendered();
    ASSERT_TRUE(s && s->complete);
    const std::vector<float> out = played(*s);
    const std::vector<double> measured = svtest::probePitch(out, 44100.0, s->targetMidi.size());

    struct Case
    {
        size_t note;
        double targetMidi;
    };
    for (const Case& c : { Case { 1, 62.0 }, Case { 2, 62.3 } })
    {
        SCOPED_TRACE(c.note);
        const auto& n = take.synth.notes[c.note];
        std::vector<double> error;
        // Skips the first 0.25 s, which includes the 0.2 s before the vibrato sets in, and the
        // last 0.1 s, so note edges do not disturb the mean.
        for (auto k = static_cast<size_t>((n.start + 0.25) / 0.01);
             k < static_cast<size_t>((n.start + n.length - 0.1) / 0.01); ++k)
        {
            ASSERT_GT(measured[k], 0.0) << k;
            // 440 Hz is MIDI 69, or 6900 cents. Comparing with the target of the same frame
            // cancels the vibrato, leaving just the render's own error.
            error.push_back(1200.0 * std::log2(measured[k] / 440.0) + 6900.0 - 100.0 * s->targetMidi[k]);
        }
        double mean = 0.0;
        for (double e : error)
            mean += e / static_cast<double>(error.size());
        EXPECT_NEAR(mean, 0.0, 5.0) << "rendered against the target, cents";
        // The target itself keeps the sung vibrato around the new centre.
        double centre = 0.0;
        size_t used = 0;
        for (auto k = static_cast<size_t>((n.start + 0.25) / 0.01);
             k < static_cast<size_t>((n.start + n.length - 0.1) / 0.01); ++k, ++used)
            centre += s->targetMidi[k];
        // About 0.45 s of a 5.5 Hz vibrato is not a whole number of cycles, so its mean is
        // slightly off centre; 0.08 semitones allow for that.
        EXPECT_NEAR(centre / static_cast<double>(used), c.targetMidi, 0.08);
    }
    // The unedited notes play as sung.
    for (size_t i = 0; i < static_cast<size_t>(1.8 * 44100.0); ++i)
        ASSERT_EQ(out[i], (*take.audio)[i]) << i;
}
