/*
 * Runs both transcription pipelines from audio to notes, on synthetic takes whose true notes are
 * known. For the melody tests, models built from that truth replace the trained networks, so
 * differences come from the code around them: framing, chunking, decoding, key, tempo and beats.
 * Constant fake models serve the tests that count calls, check sizes or probe errors. Environment
 * variables select how the context model is run, so the fixture clears them around each of its
 * tests. The last parts cover cancelling from the progress callback and the vote that gives a note
 * its intended key.
 */
#include "voicelib/transcribe/Transcribe.h"

#include "tests/support/SyntheticTake.h"
#include "tests/support/TruthModels.h"
#include "voicelib/ctx/CtxPasses.h"
#include "voicelib/notes/Cancelled.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace
{

using svtest::SynthNote;
using svtest::SynthTake;

// A melody in G major at 100 BPM (a beat every 0.6 s): 24 notes of one or two
// beats with short rests between, after 0.5 s of silence.
SynthTake melody()
{
    // The two arrays run in parallel and must keep the same length, since the loop is bounded by
    // the keys alone.
    const double keys[] = { 67, 71, 74, 71, 67, 69, 71, 72, 74, 76, 74, 71,
                            67, 66, 67, 69, 71, 67, 62, 67, 71, 74, 79, 67 };
    const int beats[] = { 1, 1, 2, 1, 1, 1, 1, 1, 2, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 2 };
    std::vector<SynthNote> notes;
    double t = 0.5;
    for (size_t i = 0; i < std::size(keys); ++i)
    {
        SynthNote n;
        n.start = t;
        // Each note stops 0.15 s before the next beat, so one beat sounds for 0.45 s and two beats
        // for 1.05 s. The rests keep repeated pitches apart.
        n.length = 0.6 * beats[i] - 0.15;
        n.midi = keys[i];
        n.level = 0.08;
        n.vowel = static_cast<svtest::Vowel>(i % 5);
        n.vibratoRateHz = 5.5;
        // Just the two-beat notes get vibrato, as it sets in after 0.3 s and a one-beat note would
        // leave little room for it.
        n.vibratoCents = beats[i] > 1 ? 30.0 : 0.0;
        n.vibratoDelaySeconds = 0.3;
        notes.push_back(n);
        // Advances by whole beats, not by the sounding length, so the note starts stay on the 0.6
        // s grid that the tempo check relies on.
        t += 0.6 * beats[i];
    }
    svtest::SynthConfig config;
    config.tailSeconds = 0.8;
    return svtest::makeSyntheticTake(config, notes);
}

const SynthTake& sharedMelody()
{
    // Built on first use and then shared by the tests as a constant, so the synthesis runs once
    // per process.
    static const SynthTake take = melody();
    return take;
}

using svtest::truthDecode;

class Transcribe : public ::testing::Test
{
protected:
    // Clearing before the test guards against variables set in the calling shell; clearing
    // afterwards keeps a test's own settings, which are process-wide, from reaching the next one.
    void SetUp() override { clearEnvironment(); }
    void TearDown() override { clearEnvironment(); }

    static void clearEnvironment()
    {
        ::unsetenv("SORVANE_CTX_WHOLE");
        ::unsetenv("SORVANE_CTX_PHASES");
        ::unsetenv("SORVANE_NO_PITCH_STEPS");
    }
};

void expectMelody(const voice::Transcription& t, const SynthTake& take)
{
    // Fatal, since the loop below indexes both lists. A fatal failure leaves just this helper, and
    // the calling test goes on.
    ASSERT_EQ(t.notes.size(), take.notes.size());
    for (size_t i = 0; i < t.notes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(t.notes[i].start, take.notes[i].start, 0.03);
        EXPECT_EQ(t.notes[i].key, std::lround(take.notes[i].midi));
        EXPECT_NEAR(t.notes[i].pitch, take.notes[i].midi, 0.3);
        EXPECT_NEAR(t.notes[i].length, take.notes[i].length, 0.03);
    }
    ASSERT_TRUE(t.key.has_value());
    // Roots count semitones from C, so G is 7.
    EXPECT_EQ(t.key->root, 7);
    EXPECT_FALSE(t.key->minor);
    ASSERT_TRUE(t.tempo.has_value());
    EXPECT_NEAR(t.tempo->bpm, 100.0, 1.0);
    EXPECT_EQ(t.tempo->beatUnit, 4);
    ASSERT_FALSE(t.beats.empty());
    // The beat placement gives the first beat no predecessor while it lies
    // within half a period of the start, so the first interval may be off.
    for (size_t i = 2; i < t.beats.size(); ++i)
        EXPECT_NEAR(t.beats[i] - t.beats[i - 1], 0.6, 0.03) << i;

    // The per-frame results share the line's frame count; the note probabilities hold three values
    // per frame.
    const size_t F = t.line.frames.size();
    EXPECT_EQ(t.onsets.size(), F);
    EXPECT_EQ(t.noteProbs.size(), F * 3);
    EXPECT_FALSE(t.pitchRuns.empty());
    EXPECT_TRUE(t.summary.solo);
    EXPECT_LT(t.summary.unvoicedShare, 0.2);
}

TEST_F(Transcribe, ContextPipelineDecodesTheMelody)
{
    const auto& take = sharedMelody();
    const svtest::TruthModels models(take);
    std::vector<double> reports;
    const auto t = voice::transcribeCtx(
        take.samples, take.sampleRate, models.ctx(), models.ctxSegmenter(), truthDecode(),
        [&](double p) { reports.push_back(p); }, nullptr);
    expectMelody(t, take);
    ASSERT_EQ(t.intended.size(), t.line.frames.size());
    // Four beats precede note 3, so it starts at 0.5 + 4 x 0.6 = 2.9 s. The frame read is about
    // 0.1 s inside it, clear of the edge, and its key is 71.
    EXPECT_EQ(t.intended[static_cast<size_t>(take.notes[3].start * 100) + 10], 71);
    EXPECT_TRUE(t.breaths.empty());
    EXPECT_TRUE(t.breathScores.empty());
    // The line follows the true f0 inside the notes.
    const size_t k = static_cast<size_t>((take.notes[0].start + 0.2) * 100);
    // Frame 70 lies 0.2 s into the first note. One percent of the frequency is about 17 cents.
    EXPECT_NEAR(t.line.frames[k].f0, take.f0[k], take.f0[k] * 0.01);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
    for (double p : reports)
        EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
}

TEST_F(Transcribe, LearnedPipelineDecodesTheMelody)
{
    const auto& take = sharedMelody();
    const svtest::TruthModels models(take);
    std::vector<double> reports;
    const auto t = voice::transcribeLearned(
        take.samples, take.sampleRate, models.pitch(), models.segmenter(), truthDecode(),
        [&](double p) { reports.push_back(p); }, nullptr);
    expectMelody(t, take);
    // The intended notes come from the context model's third head, which this pipeline does not
    // have.
    EXPECT_TRUE(t.intended.empty());
    EXPECT_EQ(reports.back(), 1.0);
}

TEST_F(Transcribe, WholePassSwitchGivesTheSameNotes)
{
    const auto& take = sharedMelody();
    const svtest::TruthModels models(take);
    ::setenv("SORVANE_CTX_WHOLE", "1", 1);
    const auto t = voice::transcribeCtx(take.samples, take.sampleRate, models.ctx(), models.ctxSegmenter(),
                                        truthDecode(), {}, nullptr);
    const size_t F = t.line.frames.size();
    // The division rounds up, so a last partial stretch still costs one call. The count covers the
    // context model and the segmenter together.
    EXPECT_EQ(models.calls(), (F + voice::kCtxKeep - 1) / voice::kCtxKeep + 1); // chunks + one segmenter call
    expectMelody(t, take);
}

// A context model answering the same non-zero heads for every frame, and
// counting its calls.
struct ConstantCtx
{
    size_t calls = 0;
    // Setting this to 2 drops the intended head from the answer, which is how the error test
    // provokes a size mismatch.
    size_t heads = 3;

    voice::CtxModel model()
    {
        return [this](const std::vector<float>& chunk) {
            // The model must be handed full chunks of 128 bands per frame, even when fewer frames
            // are left.
            EXPECT_EQ(chunk.size(), voice::kCtxChunk * 128);
            ++calls;
            std::vector<float> pitch(voice::kCtxChunk * 360, 0.0f), notes(voice::kCtxChunk * 3, 0.7f),
                intended(voice::kCtxChunk * 89, 0.0f);
            for (size_t k = 0; k < voice::kCtxChunk; ++k)
            {
                // The peak of 0.9 is returned as the line's confidence, and class 40 is read back
                // as MIDI 60; the tests below check both numbers.
                pitch[k * 360 + 150] = 0.9f;
                intended[k * 89 + 40] = 1.0f;
            }
            std::vector<std::vector<float>> out { pitch, notes, intended };
            out.resize(heads);
            return out;
        };
    }
};

// Gives every frame zero note probability, for tests that look at the context passes and not at
// the notes.
const voice::FrameModel zeroSegmenter = [](const std::vector<float>&, size_t frames) {
    return std::vector<float>(frames * 3, 0.0f);
};

// Silence, `seconds` of one sung note from 5 s, silence to 20 s.
SynthTake oneNote(double seconds)
{
    SynthNote n;
    n.start = 5.0;
    n.length = seconds;
    svtest::SynthConfig config;
    // A fixed total length keeps the silence after the note in place, whatever the note's own
    // length.
    config.lengthSeconds = 20.0;
    config.sampleRate = 16000.0;
    return svtest::makeSyntheticTake(config, { n });
}

TEST_F(Transcribe, ShiftedPassesCoverOnlyTheSoundingSpan)
{
    struct Case
    {
        const char* phases; // nullptr = unset
        double noteSeconds;
        size_t calls;
    };
    // Unset means three passes, 0 and text that is no number give one, and 9 is capped at three.
    // Each further pass covers 512 more frames than the one before: a span of about 1400 frames
    // becomes about 1912 and 2424, which need two chunks each, hence 1 + 2 + 2 calls.
    const Case cases[] = {
        { nullptr, 2.5, 3 }, // a span under 512 frames: one call a pass
        { "0", 2.5, 1 },     { "1", 2.5, 1 }, { "many", 2.5, 1 },
        { "2", 2.5, 2 },     { "9", 2.5, 3 }, { nullptr, 12.0, 5 }, // about 1400 frames: 1 + 2 + 2 calls
        { "2", 12.0, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.phases ? c.phases : "unset") + " " + std::to_string(c.noteSeconds));
        if (c.phases)
            ::setenv("SORVANE_CTX_PHASES", c.phases, 1);
        else
            ::unsetenv("SORVANE_CTX_PHASES");
        const SynthTake take = oneNote(c.noteSeconds);
        // A new model for each case, so its call counter starts at 0.
        ConstantCtx ctx;
        const auto t =
            voice::transcribeCtx(take.samples, take.sampleRate, ctx.model(), zeroSegmenter, truthDecode(), {}, nullptr);
        EXPECT_EQ(ctx.calls, c.calls);

        // Outside the span (more than 1 s from the note) nothing was passed.
        const size_t F = t.line.frames.size();
        // Apart from the two ends of the take, the probes lie 1.5 s before the note (frame 350)
        // and 1.5 s after it: for 2.5 s of singing that is 500 + 250 + 150 = 900. The span reaches
        // 1 s beyond the note, so these frames must keep zeros although the fake model answers
        // non-zero everywhere.
        for (size_t k : { size_t(0), size_t(350), size_t(5 * 100 + c.noteSeconds * 100 + 150), F - 1 })
        {
            SCOPED_TRACE(k);
            EXPECT_EQ(t.intended[k], 0);
            EXPECT_EQ(t.noteProbs[3 * k], 0.0f);
            EXPECT_EQ(t.line.frames[k].f0, 0.0);
        }
        // Half a second into the note.
        const size_t inside = 5 * 100 + 50;
        EXPECT_EQ(t.intended[inside], 60);
        EXPECT_GT(t.line.frames[inside].f0, 0.0);
        // The passes are averaged, not summed: every pass names bin 150 at
        // 0.9, and so does their mean (summed, the line would be sure at 1).
        EXPECT_NEAR(t.line.frames[inside].confidence, 0.9, 1e-6);
    }
}

TEST_F(Transcribe, SilentTakePassesEveryFrame)
{
    // Silence offers no sounding span to narrow the passes to, so the whole take is passed.
    const std::vector<float> silence(16000 * 10, 0.0f);
    ConstantCtx ctx;
    const auto t = voice::transcribeCtx(silence, 16000.0, ctx.model(), zeroSegmenter, truthDecode(), {}, nullptr);
    // 10 s at 10 ms per frame, with a frame at both ends: 1001.
    EXPECT_EQ(t.line.frames.size(), 1001u);
    EXPECT_EQ(ctx.calls, 1u + 1u + 2u); // 1001, 1513 and 2025 frames
    EXPECT_EQ(t.intended[0], 60);
    EXPECT_EQ(t.intended[1000], 60);
    // The context heads were filled above, yet without notes the key and the tempo must stay unset
    // instead of holding some default.
    EXPECT_TRUE(t.notes.empty());
    EXPECT_FALSE(t.key.has_value());
    EXPECT_FALSE(t.tempo.has_value());
}

TEST_F(Transcribe, ModelErrorsNameThePass)
{
    const std::vector<float> audio(16000, 0.0f);
    // The order matters: the variable set in the second round stays set until it is cleared after
    // the loop, so the default path has to go first.
    for (bool whole : { false, true })
    {
        SCOPED_TRACE(whole);
        if (whole)
            ::setenv("SORVANE_CTX_WHOLE", "", 1);
        ConstantCtx ctx;
        ctx.heads = 2;
        try
        {
            voice::transcribeCtx(audio, 16000.0, ctx.model(), zeroSegmenter, truthDecode(), {}, nullptr);
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()),
                      whole ? "ctxInChunks: the model's outputs are not the three heads of a chunk"
                            : "ctxShifted: the model's outputs are not the three heads of a chunk");
        }
    }
    ::unsetenv("SORVANE_CTX_WHOLE");
    ConstantCtx ctx;
    // One value short of three per frame, which the pipeline must refuse and not read past.
    const voice::FrameModel shortSegmenter = [](const std::vector<float>&, size_t frames) {
        return std::vector<float>(frames * 3 - 1);
    };
    EXPECT_THROW(voice::transcribeCtx(audio, 16000.0, ctx.model(), shortSegmenter, truthDecode(), {}, nullptr),
                 std::runtime_error);
    // Calling an empty std::function throws bad_function_call, and the pipeline lets it through
    // unchanged.
    EXPECT_THROW(voice::transcribeCtx(audio, 16000.0, voice::CtxModel {}, zeroSegmenter, truthDecode(), {}, nullptr),
                 std::bad_function_call);
}

TEST_F(Transcribe, BreathsOnlyWithABreathModel)
{
    const SynthTake take = oneNote(1.0);
    ConstantCtx ctx;
    // A breath model whose function is not set counts as no breath model, the same as a null
    // pointer.
    voice::BreathModel empty;
    auto t = voice::transcribeCtx(take.samples, take.sampleRate, ctx.model(), zeroSegmenter, truthDecode(), {}, &empty);
    EXPECT_TRUE(t.breathScores.empty());
    EXPECT_TRUE(t.breaths.empty());

    voice::BreathModel breath;
    size_t channels = 0;
    breath.model = [&](const std::vector<float>& rows, size_t frames) {
        // Recovers the number of values per frame from the row size; it is checked after the call,
        // so the variable must outlive the model.
        channels = rows.size() / frames;
        std::vector<float> scores(frames, 0.0f);
        // Writes 30 frames, 200 to 229, which needs at least 230 frames; the 20 s take has far
        // more.
        std::fill(scores.begin() + 200, scores.begin() + 230, 0.95f); // 2.0..2.3 s, in the silence
        return scores;
    };
    t = voice::transcribeCtx(take.samples, take.sampleRate, ctx.model(), zeroSegmenter, truthDecode(), {}, &breath);
    const size_t F = t.line.frames.size();
    EXPECT_EQ(channels, 135u);
    ASSERT_EQ(t.breathScores.size(), F);
    ASSERT_EQ(t.breaths.size(), F);
    // Exactly the 30 high-scoring frames are marked: the run is neither widened nor trimmed.
    EXPECT_EQ(std::count(t.breaths.begin(), t.breaths.end(), 1), 30);
    EXPECT_EQ(t.breaths[215], 1);
}

// Every report is a chance to cancel: a Cancelled thrown from any of them
// leaves the call unchanged, and there is a report between any two model
// calls of different kinds and after the last one. The context pipeline
// polls from its first step (reporting 0); the learned one's resampling and
// log-mel are not polled, so its first report is the pitch tracker's.
TEST_F(Transcribe, CancelledFromAnyReportEndsTheCall)
{
    const auto& take = sharedMelody();
    const svtest::TruthModels models(take);

    struct Pipeline
    {
        const char* name;
        // Runs one whole transcription and adds a letter to the log for each model call: c for
        // context, p for pitch, s for segmenter, b for breath. The progress callback adds r for a
        // report.
        std::function<voice::Transcription(const std::function<void(double)>&, std::string&)> run;
        bool polledFromTheStart;
    };
    // Declared outside the table because both entries capture it by reference and pass its address
    // on.
    voice::BreathModel breath;
    const Pipeline pipelines[] = {
        { "context", [&](const std::function<void(double)>& progress, std::string& events) {
             // Local copies of the models; the wrappers below refer to them, which is fine as the
             // call ends before they go out of scope.
             const auto ctx = models.ctx();
             const auto seg = models.ctxSegmenter();
             breath.model = [&](const std::vector<float>&, size_t frames) {
                 events += 'b';
                 return std::vector<float>(frames, 0.0f);
             };
             return voice::transcribeCtx(
                 take.samples, take.sampleRate,
                 [&](const std::vector<float>& c) {
                     events += 'c';
                     return ctx(c);
                 },
                 [&](const std::vector<float>& r, size_t f) {
                     events += 's';
                     return seg(r, f);
                 },
                 truthDecode(), progress, &breath);
         },
          true },
        { "learned", [&](const std::function<void(double)>& progress, std::string& events) {
             const auto pitch = models.pitch();
             const auto seg = models.segmenter();
             // Each run binds the breath model to its own event log.
             breath.model = [&](const std::vector<float>&, size_t frames) {
                 events += 'b';
                 return std::vector<float>(frames, 0.0f);
             };
             return voice::transcribeLearned(
                 take.samples, take.sampleRate,
                 [&](const std::vector<float>& m, size_t f) {
                     events += 'p';
                     return pitch(m, f);
                 },
                 [&](const std::vector<float>& r, size_t f) {
                     events += 's';
                     return seg(r, f);
                 },
                 truthDecode(), progress, &breath);
         },
          false },
    };
    for (const auto& pipeline : pipelines)
    {
        SCOPED_TRACE(pipeline.name);
        std::string events;
        size_t reports = 0;
        double first = -1.0;
        // A first run without cancelling counts the reports and fills the log that the checks
        // below read.
        pipeline.run(
            [&](double value) {
            if (reports == 0)
                first = value;
            events += 'r';
            ++reports;
            },
            events);
        // Fatal, since without reports the cancel loop would pass without testing anything.
        ASSERT_GT(reports, 5u);
        EXPECT_EQ(first == 0.0, pipeline.polledFromTheStart) << "first report " << first;
        EXPECT_EQ(events.front(), 'r');
        EXPECT_EQ(events.back(), 'r');
        for (size_t i = 1; i < events.size(); ++i)
        {
            // Neighbouring calls with no report between them must be of the same kind: "rccr"
            // passes, while "rcsr" fails at the s.
            if (events[i] != 'r' && events[i - 1] != 'r')
            {
                EXPECT_EQ(events[i], events[i - 1]) << "no report between model calls at " << i << " of " << events;
            }
        }

        // Repeats the pipeline once per report and cancels at that report, so each polling point
        // of the first run is tried.
        for (size_t cancelAt = 0; cancelAt < reports; ++cancelAt)
        {
            size_t seen = 0;
            std::string ignored;
            EXPECT_THROW(pipeline.run(
                             [&](double) {
                // The counter is raised before the throw, so it ends at cancelAt + 1 if nothing
                // reports afterwards. A larger value would mean that the pipeline went on after
                // being cancelled.
                if (seen++ == cancelAt)
                    throw voice::Cancelled();
                             },
                             ignored),
                         voice::Cancelled)
                << cancelAt;
            EXPECT_EQ(seen, cancelAt + 1);
        }
    }
}

TEST(IntendedPerNote, Vote)
{
    struct Case
    {
        const char* name;
        double start, length;
        std::vector<int> intended;
        int key;
    };
    // A note votes over frames rint(start / hop) up to but not including rint(end / hop). Halves
    // round to even: start 0.5 gives frame 0 and end 1.5 gives 2, so 70 and 71 tie and the lower
    // wins. Rounding 0.5 up would read just frame 1 and give 71. Zero stands for no intended note
    // and has no vote.
    const Case cases[] = {
        { "two each: the lower wins", 0.0, 0.04, { 60, 62, 62, 60 }, 60 },
        { "majority", 0.0, 0.04, { 62, 60, 62, 0 }, 62 },
        { "all zero keeps the key", 0.0, 0.04, { 0, 0, 0, 0 }, 55 },
        { "frames rounded to even", 0.005, 0.01, { 70, 71, 72, 73 }, 70 }, // i0 = rint(0.5) = 0, i1 = rint(1.5) = 2
        { "a zero-length note reads one frame", 0.02, 0.0, { 70, 71, 72, 73 }, 72 },
        { "beyond the frames keeps the key", 1.0, 0.1, { 70, 71 }, 55 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<voice::Note> notes(1);
        notes[0].start = c.start;
        notes[0].length = c.length;
        // 55 appears in none of the intended lists, so finding it again proves that the key was
        // left alone.
        notes[0].key = 55;
        // The vector is changed in place and returned by reference, so the addresses must be
        // equal.
        EXPECT_EQ(&voice::intendedPerNote(notes, c.intended, 0.01), &notes);
        EXPECT_EQ(notes[0].key, c.key);
    }
}

} // namespace
