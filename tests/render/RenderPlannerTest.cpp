/*
 * Builds small synthetic takes, has a core render or merely plan requests for them, and checks the
 * published snapshot, the segment counts and the audio. Where nothing should change, samples are
 * compared exactly; where pitch, time or level should change, the tests measure the lag or the
 * level difference against the input. The pause cutting and noise span steps are also called
 * directly on hand-made frame arrays. The last two tests guard what a core keeps between plans:
 * one core goes through a sequence of requests and must agree at each step with a new core given
 * the same request.
 */
#include "tests/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace rendertest;

namespace
{
// Converts seconds to sample indexes. An analysis frame is 441 samples, so at this rate frame k
// lies at k * 0.01 s; the frame numbers in the tests below rely on that.
constexpr double kRate = 44100.0;

// Gives a test its own result to change, so the take's stays as it was and can be planned again
// for comparison.
std::shared_ptr<AnalysisResult> copyOf(const Take& take)
{
    return std::make_shared<AnalysisResult>(*take.result);
}

// The largest jump between neighbouring samples, used as a measure of clicks. The loop starts at 1
// at the earliest because it reads x[i - 1], and stops at the end of x; an empty range gives 0.
float largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, x.size()); ++i)
        step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}
} // namespace

TEST(RenderPlan, NothingEditedOrMovedPlansNothing)
{
    const Take take = makeTake({}, melody(6));
    struct Case
    {
        const char* name;
        bool sungSpans; // sung spans given, equal to the notes: identity times
    };
    for (const Case& c : { Case { "no edits", false }, Case { "identity times", true } })
    {
        SCOPED_TRACE(c.name);
        Take t = take;
        auto result = copyOf(take);
        if (c.sungSpans)
            for (const auto& n : result->notes)
            {
                // The sung spans run parallel to the notes, one start and one end per note in the
                // same order. Here they equal the notes' own times, so the source time of each
                // note is where it already stands.
                result->sungStarts.push_back(n.start);
                result->sungEnds.push_back(n.start + n.length);
            }
        t.result = result;
        Probe core;
        core.renderRequest(request(t));
        const auto s = core.rendered();
        ASSERT_TRUE(s);
        EXPECT_EQ(core.lastCounts().segments, 0u);
        EXPECT_TRUE(s->pieces.empty());
        EXPECT_TRUE(s->complete);
        // Compares the pointers, not the samples: a copy with equal contents would fail.
        EXPECT_EQ(s->working, t.audio) << "the take itself is the working audio";
        EXPECT_EQ(s->result, result.get());
        EXPECT_EQ(core.progress(), 1.0);
        EXPECT_EQ(played(*s), *t.audio) << "bit-identical";
        // One frame per whole 441 samples plus one for the frame at time 0: 44100 samples give 101
        // frames.
        const size_t frames = static_cast<size_t>(static_cast<double>(t.audio->size()) / 441.0) + 1;
        EXPECT_EQ(s->targetMidi.size(), frames);
        ASSERT_TRUE(s->levelDb);
        EXPECT_EQ(s->levelDb->size(), frames);
    }
}

TEST(RenderPlan, NoteMovedLaterIsRetimed)
{
    const Take take = makeTake({}, melody(6));
    auto result = copyOf(take);
    for (const auto& n : result->notes)
    {
        // The sung times must be stored before the note is moved below: the difference between the
        // two is the only record that the note was displaced.
        result->sungStarts.push_back(n.start);
        result->sungEnds.push_back(n.start + n.length);
    }
    const double shift = 0.2;
    result->notes[2].start += shift; // sung 3.5 .. 4.3, now 3.7 .. 4.5
    Take moved = take;
    moved.result = result;

    Probe core;
    core.renderRequest(request(moved));
    const auto s = core.rendered();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->complete);
    // Retiming needs a buffer of its own, so the working audio can no longer be the take's.
    EXPECT_NE(s->working, s->audio);
    ASSERT_GE(core.lastCounts().segments, 1u);
    const std::vector<float> out = played(*s);
    const std::vector<float>& in = *take.audio;

    const auto newStart = static_cast<int64_t>(3.7 * kRate), newEnd = static_cast<int64_t>(4.5 * kRate);
    // Finds the delay of the moved note by correlating the output at its new place with the input
    // at earlier places. The start value lies below any score, so the first lag tried is taken.
    double best = -1e300;
    int64_t bestLag = 0;
    // The search spans 0.05 to 0.35 s around the expected 0.2 s. The earliest input read is
    // therefore near 3.35 s, and i - lag cannot go negative.
    for (int64_t lag = static_cast<int64_t>(0.05 * kRate); lag <= static_cast<int64_t>(0.35 * kRate); ++lag)
    {
        double c = 0.0, e = 0.0;
        // Every second sample is enough to find the peak and halves the work.
        for (int64_t i = newStart; i < newEnd; i += 2)
        {
            const double x = in[static_cast<size_t>(i - lag)];
            c += static_cast<double>(out[static_cast<size_t>(i)]) * x;
            e += x * x;
        }
        // Dividing by the root of the input's energy keeps a loud stretch from winning by loudness
        // alone. The output's energy is the same for each lag and can be left out; the small
        // constant avoids a division by zero in silence.
        if (c / std::sqrt(e + 1e-20) > best)
            best = c / std::sqrt(e + 1e-20), bestLag = lag;
    }
    // The tolerance of 0.002 s is about 88 samples.
    EXPECT_NEAR(static_cast<double>(bestLag) / kRate, shift, 0.002);
    EXPECT_LE(largestStep(out, 0, out.size()), largestStep(in, 0, in.size()) * 1.2f) << "no clicks";

    // Before the first displaced frame (the previous note ends at 2.8 s) and
    // after the next note starts (5.0 s) the take plays as sung.
    for (size_t i = 0; i < static_cast<size_t>(2.75 * kRate); ++i)
        ASSERT_EQ(out[i], in[i]) << i;
    for (size_t i = static_cast<size_t>(5.05 * kRate); i < in.size(); ++i)
        ASSERT_EQ(out[i], in[i]) << i;
}

TEST(RenderPlan, LongRetimedStretchesAreCutAtPauses)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int64_t, int64_t>> pauses; // unvoiced frame runs
        // Half-open frame ranges that together cover the whole stretch: each cut is the end of one
        // range and the start of the next.
        std::vector<std::pair<int64_t, int64_t>> expected;
    };
    // A cut falls in the middle of its pause: 1800 to 1830 is cut at 1815, and 3000 to 3010 at
    // 3005. In the last case the middles are 1215, 2115 and 3550; 2115 lies nearest to frame 2000,
    // which is 20 s. The 2385 frames left after it are not cut again, although a pause remains in
    // them.
    const Case cases[] = {
        { "a 0.3 s pause 18 s in", { { 1800, 1830 } }, { { 0, 1815 }, { 1815, 4500 } } },
        { "no pause over 5 frames", { { 1800, 1805 }, { 2500, 2505 } }, { { 0, 4500 } } },
        { "only a short pause", { { 3000, 3010 } }, { { 0, 3005 }, { 3005, 4500 } } },
        { "the long pause nearest 20 s wins",
          { { 1200, 1230 }, { 2100, 2130 }, { 3500, 3600 } },
          { { 0, 2115 }, { 2115, 4500 } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Voiced throughout at first; a pitch of 0 then marks the frames of each pause as
        // unvoiced.
        std::vector<double> pitch(4500, 220.0);
        for (auto [b, e] : c.pauses)
            std::fill(pitch.begin() + b, pitch.begin() + e, 0.0);
        std::vector<std::pair<int64_t, int64_t>> out;
        RenderPlanner::cutAtPauses({ 0, 4500 }, pitch, out);
        EXPECT_EQ(out, c.expected);
    }
    std::vector<std::pair<int64_t, int64_t>> out;
    // All 3000 frames are unvoiced, so a cut could be made anywhere; the length alone prevents it.
    // The stretch starts at 100 to show that the range comes back in the frames of the take, not
    // counted from its own start.
    RenderPlanner::cutAtPauses({ 100, 3100 }, std::vector<double>(4500, 0.0), out);
    EXPECT_EQ(out, (std::vector<std::pair<int64_t, int64_t>> { { 100, 3100 } })) << "30 s is not cut";
}

TEST(NoiseSpans, RunsBelongToTheNoteTheyLeadInto)
{
    std::vector<voice::Note> notes(3);
    notes[0].start = 1.0, notes[0].length = 0.5; // ends 1.5
    notes[1].start = 2.5, notes[1].length = 0.5;
    notes[2].start = 4.0, notes[2].length = 0.5;
    struct Case
    {
        const char* name;
        int64_t first, end;
        uint8_t kind;
        // Index of the note the run belongs to, or -1 for none.
        int32_t note;
    };
    // Frames are 0.01 s, so the notes cover 100 to 150, 250 to 300 and 400 to 450. The second and
    // third cases both end 0.5 s before note 1: the breath still belongs to it, the sibilant is
    // too far away. The fourth and fifth both start 0.03 s after note 0: there the sibilant goes
    // to the note that ended, the breath to none.
    const Case cases[] = {
        { "sibilant 0.05 s before a note", 240, 245, 1, 1 },
        { "breath 0.5 s before a note", 180, 200, 2, 1 },
        { "sibilant 0.5 s before a note, far from any end", 195, 200, 1, -1 },
        { "sibilant far before a note, just after another's end", 153, 158, 1, 0 },
        { "breath just after a note's end", 153, 170, 2, -1 },
        { "sibilant overlapping the onset by 20 ms", 396, 402, 1, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> classes(500, 0);
        std::fill(classes.begin() + c.first, classes.begin() + c.end, c.kind);
        const auto spans = RenderPlanner::noiseSpans(classes, notes);
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].first, c.first);
        EXPECT_EQ(spans[0].end, c.end);
        EXPECT_EQ(spans[0].kind, c.kind);
        EXPECT_EQ(spans[0].note, c.note);
    }
    // Two classes that touch, at frame 3, must split into two spans, and the run that reaches the
    // end of the array must be closed too: the spans are 1 to 3, 3 to 6 and 7 to 8.
    std::vector<uint8_t> classes = { 0, 1, 1, 2, 2, 2, 0, 1 };
    const auto spans = RenderPlanner::noiseSpans(classes, {});
    ASSERT_EQ(spans.size(), 3u) << "runs of each class apart";
    EXPECT_EQ(spans[1].first, 3);
    EXPECT_EQ(spans[1].end, 6);
}

TEST(NoiseSpans, GainsFadeOverOneFrameAndAddTheNoteLevelOnlyOutsideItsCurve)
{
    NoteEdit quieter;
    quieter.breaths = -12.0;
    quieter.level = 3.0;
    NoteEdit sibilant;
    sibilant.sibilants = 500.0; // clamped to +24
    // Keyed by note index, the same number as the last field of a span.
    const std::map<int, NoteEdit> edits = { { 0, quieter }, { 1, sibilant } };
    const std::vector<Retuned::NoiseSpan> spans = {
        { 2, 6, 2, 0 },   // breath of note 0
        { 10, 12, 1, 1 }, // sibilant of note 1
        { 14, 16, 1, 0 }, // sibilant of note 0: its sibilant gain is 0, its level applies
        { 17, 18, 2, 5 }, // note without an edit
    };
    // Holds decibels per frame and is added to in place. The frames on either side of a span's
    // edge get a quarter and three quarters of its gain: the breath's -12 + 3 = -9 gives -2.25 at
    // frame 1 and -6.75 at frame 2. Frame 5 already carries the note's 3, so only the breath gain
    // is added: 3 - 12 * 0.75 = -6.
    std::vector<double> level(20, 0.0);
    level[5] = 3.0; // the note's curve already carries its level here
    RenderPlanner::addNoiseGains(spans, edits, level);
    const std::vector<double> expected = {
        0, -2.25, -6.75, -9, -9, 3 - 9, -2.25, 0, 0, 6, 18, 18, 6, 0.75, 2.25, 2.25, 0.75, 0, 0, 0,
    };
    ASSERT_EQ(level.size(), expected.size());
    for (size_t k = 0; k < level.size(); ++k)
        EXPECT_NEAR(level[k], expected[k], 1e-12) << k;
}

// A take with a breath before its second note and a sibilant before its third.
class NoiseGains : public ::testing::Test
{
protected:
    void SetUp() override
    {
        svtest::SynthConfig config;
        config.consonantSeconds = 0.1;
        config.consonantLevel = 0.03;
        config.breaths = { { .start = 1.6, .length = 0.6, .level = 0.01 } };
        std::vector<svtest::SynthNote> notes(3);
        notes[0] = { .start = 0.3, .length = 0.8, .midi = 62.0 };
        notes[1] = { .start = 2.4, .length = 0.8, .midi = 64.0 };
        notes[2] = { .start = 4.0, .length = 0.8, .midi = 65.0, .consonantBefore = true };
        take = makeTake(config, notes);
        auto result = copyOf(take);
        // The mask has one flag per pitch frame. The flagged run, 1.65 to 2.15 s, is narrower than
        // the synthesised breath of 1.6 to 2.2 s, so a test can tell that a span took its edges
        // from the mask.
        result->breathMask.assign(take.synth.f0.size(), 0);
        std::fill(result->breathMask.begin() + 165, result->breathMask.begin() + 215, 1); // the transcription's breath
        take.result = result;

        // The two gains sit on different notes, so a change of level at the breath or at the
        // sibilant can be traced to its own edit.
        NoteEdit breaths;
        breaths.breaths = -20.0;
        NoteEdit sibilants;
        sibilants.sibilants = -12.0;
        edits = { { 1, breaths }, { 2, sibilants } };
    }

    // Level of x between two times in seconds, from the mean square. The times must lie inside x
    // and hold at least one sample, since neither is checked; the small constant turns pure
    // silence into -200 dB instead of minus infinity.
    double rmsDb(const std::vector<float>& x, double from, double to) const
    {
        double sum = 0.0;
        size_t n = 0;
        for (auto i = static_cast<size_t>(from * kRate); i < static_cast<size_t>(to * kRate); ++i, ++n)
            sum += static_cast<double>(x[i]) * x[i];
        return 10.0 * std::log10(sum / static_cast<double>(n) + 1e-20);
    }

    Take take;
    std::map<int, NoteEdit> edits;
};

TEST_F(NoiseGains, ApplyWhereTheClassesAndPhoneTimesSay)
{
    auto phones = std::make_shared<voice::retune::NoisePhones>();
    // Both times lie just before the onset of note 2 at 4.0 s, where the take has its consonant.
    phones->sibilant = { 3.94, 3.96 };
    phones->noise = phones->sibilant;
    auto req = request(take, edits);
    req.noisePhones = phones;

    Probe core;
    core.renderRequest(req);
    const auto s = core.rendered();
    ASSERT_TRUE(s && s->complete);
    ASSERT_EQ(s->noise.size(), 2u);
    EXPECT_EQ(s->noise[0].kind, 2);
    EXPECT_EQ(s->noise[0].first, 165) << "the transcription's breath flags";
    EXPECT_EQ(s->noise[0].end, 215);
    EXPECT_EQ(s->noise[0].note, 1);
    EXPECT_EQ(s->noise[1].kind, 1);
    EXPECT_EQ(s->noise[1].note, 2);
    // Frame 400 is the onset of note 2, so the span must not reach into the sung part.
    EXPECT_LE(s->noise[1].end, 400);
    // The level below is measured with 0.02 s taken off each side. Five frames leave 0.01 s, or
    // about 441 samples, to measure.
    EXPECT_GE(s->noise[1].end - s->noise[1].first, 5);

    const std::vector<float> out = played(*s);
    const std::vector<float>& in = *take.audio;
    // The window stays 0.1 s inside the flagged breath, clear of the fades at its edges.
    EXPECT_NEAR(rmsDb(out, 1.75, 2.05) - rmsDb(in, 1.75, 2.05), -20.0, 1.5) << "breath";
    const double sib0 = static_cast<double>(s->noise[1].first) * 0.01,
                 sib1 = static_cast<double>(s->noise[1].end) * 0.01;
    const double sibilantChange = rmsDb(out, sib0 + 0.02, sib1 - 0.02) - rmsDb(in, sib0 + 0.02, sib1 - 0.02);
    EXPECT_LT(sibilantChange, -8.0) << "sibilant";
    EXPECT_GT(sibilantChange, -13.0);
    // This is note 1, which carries the -20 dB breath edit: the gain must act on the breath before
    // it and not on the note itself.
    EXPECT_NEAR(rmsDb(out, 2.6, 3.0) - rmsDb(in, 2.6, 3.0), 0.0, 0.05) << "the sung note keeps its level";

    // Without a sibilant heard near it the measured sibilant does not count:
    // only the breath is changed.
    phones->sibilant.clear();
    // An empty object rather than a null pointer: the request says that phones were looked for and
    // none were found.
    auto none = std::make_shared<voice::retune::NoisePhones>();
    req.noisePhones = none;
    core.renderRequest(req);
    const auto t = core.rendered();
    ASSERT_EQ(t->noise.size(), 1u);
    EXPECT_EQ(t->noise[0].kind, 2);
    const std::vector<float> out2 = played(*t);
    for (auto i = static_cast<size_t>(3.7 * kRate); i < static_cast<size_t>(3.85 * kRate); ++i)
        ASSERT_EQ(out2[i], in[i]) << i;
}

TEST(RenderPlan, FirstSnapshotListsReusedPiecesAndPendingRanges)
{
    const Take take = makeTake({}, melody(6));
    NoteEdit e;
    e.cents = 40.0;
    Probe core;
    core.renderRequest(request(take, { { 1, e } }));
    const auto done = core.rendered();
    ASSERT_EQ(done->pieces.size(), 1u);

    // Plan a second request by hand: the reused piece is in the first
    // snapshot, the new segment is pending, nothing is rendered yet.
    Retuned working;
    // Note 1 keeps the edit already rendered and note 4 gets a new one, so the plan has one piece
    // to reuse and one to make.
    working.edits = { { 1, e }, { 4, e } };
    RetunerCore::PieceInputs inputs;
    std::vector<size_t> open;
    // Planning publishes the first snapshot itself, before any rendering. The last argument
    // receives the indexes into inputs.segments that still have to be rendered.
    ASSERT_TRUE(core.plan(request(take, working.edits), working, inputs, open));
    const auto first = core.rendered();
    ASSERT_EQ(first->pieces.size(), 1u);
    // Compares pointers: the very same piece must be reused, not an equal one rendered again.
    EXPECT_EQ(first->pieces[0], done->pieces[0]);
    ASSERT_EQ(first->pending.size(), 1u);
    ASSERT_EQ(open.size(), 1u);
    const auto& seg = inputs.segments[open[0]];
    // Segments count frames and pending ranges count samples, hence the factor of 441: frame 100
    // becomes sample 44100.
    EXPECT_EQ(first->pending[0], (std::pair<int64_t, int64_t>(std::llround(441.0 * static_cast<double>(seg.first)),
                                                              std::llround(441.0 * static_cast<double>(seg.end)))));
    EXPECT_FALSE(first->complete);
}

TEST(RenderPlan, ExitRequestAbandonsWithoutASnapshot)
{
    const Take take = makeTake({}, melody(3));
    Probe core;
    // Must be set before the request, which runs to its end within the call.
    core.exitAsked = true;
    core.renderRequest(request(take, { { 0, cents(30.0) } }));
    EXPECT_TRUE(core.lastCounts().abandoned);
    // This core has rendered nothing before, so a null snapshot shows that the abandoned request
    // published nothing.
    EXPECT_EQ(core.rendered(), nullptr);

    // A request without a take publishes its edits alone.
    Probe other;
    RetunerCore::Request empty;
    empty.edits = { { 0, cents(30.0) } };
    other.renderRequest(empty);
    ASSERT_TRUE(other.rendered());
    EXPECT_EQ(other.rendered()->edits.size(), 1u);
    EXPECT_TRUE(other.rendered()->pieces.empty());

    // A take of no samples: no piece, a complete render.
    Take silent = take;
    // The result still has its notes and the request an edit, so only the lack of samples keeps a
    // piece from being planned.
    silent.audio = std::make_shared<std::vector<float>>();
    Probe third;
    third.renderRequest(request(silent, { { 0, cents(30.0) } }));
    ASSERT_TRUE(third.rendered());
    EXPECT_TRUE(third.rendered()->pieces.empty());
    EXPECT_TRUE(third.rendered()->complete);
    EXPECT_EQ(third.progress(), 1.0);
}

TEST(RenderPlan, StereoPiecesAndTheCacheAcrossAChangeOfChannels)
{
    const Take take = makeTake({}, melody(4));
    NoteEdit e;
    e.cents = -50.0;
    const std::map<int, NoteEdit> edits = { { 2, e } };

    // Identical channels (side all zero): one channel is enough.
    Probe core;
    auto req = request(take, edits);
    // The side signal has the length of the take. The render counts as stereo although its pieces
    // hold one channel, so a reader of the pieces must allow for an empty second channel.
    req.side = std::make_shared<std::vector<float>>(take.audio->size(), 0.0f);
    core.renderRequest(req);
    auto s = core.rendered();
    ASSERT_TRUE(s->stereo);
    ASSERT_EQ(s->pieces.size(), 1u);
    EXPECT_TRUE(s->pieces[0]->other.empty());

    // A wide side (decorrelated, -20 dB): both channels.
    auto wide = std::make_shared<std::vector<float>>(take.audio->size());
    // A fixed seed gives the same noise in each run. The unsigned product wraps around by design;
    // the upper 24 bits scaled to 0 .. 1 and centred give samples within +-0.025.
    uint32_t seed = 12345;
    for (auto& v : *wide)
    {
        seed = seed * 1664525u + 1013904223u;
        v = 0.05f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
    req.side = wide;
    core.renderRequest(req);
    s = core.rendered();
    ASSERT_EQ(s->pieces.size(), 1u);
    EXPECT_EQ(s->pieces[0]->other.size(), s->pieces[0]->samples.size());
    EXPECT_EQ(core.lastCounts().rendered, 1u) << "a new side signal: new keys";

    // Mono again: the stereo piece cache is emptied and the piece renders again.
    req.side = nullptr;
    core.renderRequest(req);
    EXPECT_FALSE(core.rendered()->stereo);
    EXPECT_EQ(core.lastCounts().reused, 0u);
    EXPECT_EQ(core.lastCounts().rendered, 1u);
    EXPECT_TRUE(core.rendered()->pieces[0]->other.empty());
    core.renderRequest(req);
    EXPECT_EQ(core.lastCounts().reused, 1u) << "and is reused from then on";
}

TEST(RenderPlan, KeptNoteAnalysesFollowTheEditsAndThePitch)
{
    // One core plans a sequence of requests and keeps what it learnt about
    // the sung line under each note; every plan must equal that of a core that
    // starts from nothing.
    const Take take = makeTake({}, melody(6));
    auto repitched = copyOf(take); // a new transcription: note 3's pitch read higher
    repitched->id = 2;
    // Frames 510 to 570 are 5.1 to 5.7 s, inside note 3. The factor 1.02 raises the pitch by about
    // 34 cents; unvoiced frames stay at 0.
    for (size_t k = 510; k < 570 && k < repitched->f0.size(); ++k)
        if (repitched->f0[k] > 0.0f)
            repitched->f0[k] *= 1.02f;
    struct Step
    {
        const char* what;
        std::shared_ptr<const AnalysisResult> result;
        std::map<int, NoteEdit> edits;
    };
    // Each step changes one thing from the step before, either an edit or the result, so a
    // mismatch points to what the kept analysis failed to follow. The last step returns to the
    // first result, which catches values left over from the higher pitch.
    const Step steps[] = {
        { "two notes edited", take.result, { { 1, cents(40.0) }, { 3, cents(40.0) } } },
        { "one edit changed", take.result, { { 1, cents(40.0) }, { 3, cents(90.0) } } },
        { "a new transcription's pitch", repitched, { { 1, cents(40.0) }, { 3, cents(90.0) } } },
        { "back to the first", take.result, { { 1, cents(40.0) }, { 3, cents(90.0) } } },
    };

    // The edits go into the working snapshot before the plan, as in the test above. The lambda
    // returns nothing because ASSERT_TRUE can only be used in a void function.
    const auto planned =
        [](Probe& core, const RetunerCore::Request& r, Retuned& working, RetunerCore::PieceInputs& inputs) {
        working.edits = r.edits;
        std::vector<size_t> open;
        ASSERT_TRUE(core.plan(r, working, inputs, open));
    };
    Probe kept;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        Take t = take;
        t.result = step.result;
        const RetunerCore::Request r = request(t, step.edits);
        Retuned a, b;
        RetunerCore::PieceInputs inA, inB;
        planned(kept, r, a, inA);
        Probe fresh;
        planned(fresh, r, b, inB);
        EXPECT_EQ(a.targetMidi, b.targetMidi);
        EXPECT_EQ(a.edited, b.edited);
        // The sizes must agree before the loop, which indexes both lists with the same i.
        ASSERT_EQ(inA.segments.size(), inB.segments.size());
        for (size_t i = 0; i < inA.segments.size(); ++i)
        {
            const auto& x = inA.segments[i];
            const auto& y = inB.segments[i];
            EXPECT_EQ(x.first, y.first);
            EXPECT_EQ(x.end, y.end);
            EXPECT_EQ(x.targetHz, y.targetHz);
            EXPECT_EQ(x.vibratoKeep, y.vibratoKeep);
            EXPECT_EQ(x.levelChange, y.levelChange);
        }
    }
}

TEST(RenderPlan, KeptTimesAndPitchFollowTheResultAndTheAudio)
{
    // The source times and pitch curves are kept per result: the same live
    // object with the same nonzero id. Every plan of one core through a
    // sequence of requests must equal the plan of a core that starts afresh.
    const Take take = makeTake({}, melody(6));
    // Copies the result, records the times as sung and then moves one note by a positive or
    // negative amount. Each call makes a new object, even when the id is repeated.
    const auto movedCopy = [&](size_t note, double by, int64_t id) {
        auto r = copyOf(take);
        for (const auto& n : r->notes)
        {
            r->sungStarts.push_back(n.start);
            r->sungEnds.push_back(n.start + n.length);
        }
        r->notes[note].start += by;
        r->id = id;
        return r;
    };
    auto unnumbered = movedCopy(1, 0.1, 0); // changed in place below: id 0 must never be trusted
    // About 0.68 s is cut from the end while the result stays the same object, so pitch or times
    // kept for that result alone would have the wrong extent.
    auto shorter = std::make_shared<std::vector<float>>(take.audio->begin(), take.audio->end() - 30000);

    struct Step
    {
        const char* what;
        // Called when its step is reached, not when the table is built: the change in place must
        // come after the unchanged object has been planned. An empty function keeps the result of
        // the step before, so the first step needs one.
        std::function<std::shared_ptr<const AnalysisResult>()> result;
        std::shared_ptr<std::vector<float>> audio;
    };
    // The first two steps share id 7 but are different objects, so the id alone cannot identify a
    // result. The unnumbered steps are the reverse: one object whose contents change between two
    // plans.
    const Step steps[] = {
        { "note 2 moved", [&] { return movedCopy(2, 0.2, 7); }, take.audio },
        { "a copy with the same id, note 4 moved", [&] { return movedCopy(4, -0.15, 7); }, take.audio },
        { "the same object again", nullptr, take.audio },
        { "shorter audio under the same result", nullptr, shorter },
        { "an unnumbered result", [&] { return unnumbered; }, take.audio },
        { "the unnumbered result changed in place", [&] { unnumbered->notes[1].start += 0.15; return unnumbered; },
          take.audio },
        { "no timing edits", [&] { return take.result; }, take.audio },
    };

    Probe kept;
    // Lives outside the loop to keep the current result alive between steps. The next copy is made
    // before this pointer lets go of the old one, so the two cannot have the same address.
    std::shared_ptr<const AnalysisResult> result;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.result)
            result = step.result();
        Take t = take;
        t.result = result;
        t.audio = step.audio;
        // The same pitch edit in each step, so a difference between steps comes from the result or
        // the audio.
        const RetunerCore::Request r = request(t, { { 3, cents(60.0) } });
        Retuned a, b;
        RetunerCore::PieceInputs inA, inB;
        std::vector<size_t> openA, openB;
        ASSERT_TRUE(kept.plan(r, a, inA, openA));
        Probe fresh;
        ASSERT_TRUE(fresh.plan(r, b, inB, openB));
        EXPECT_EQ(inA.sourceHz, inB.sourceHz);
        EXPECT_EQ(a.targetMidi, b.targetMidi);
        // Compares samples, not pointers, since each core may make a buffer of its own.
        EXPECT_EQ(*a.working, *b.working) << "re-timed by the same source times";
        EXPECT_EQ(inA.ranges, inB.ranges);
    }
}
