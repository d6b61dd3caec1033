#include "analysis/Analysis.h"

#include "base/Settings.h"
#include "tests/analysis/AnalysisTestSupport.h"
#include "tests/support/SyntheticTake.h"
#include "voicelib/frontend/FiniteSamples.h"
#include "voicelib/segment/LearnedDecode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <limits>
#include <thread>

using namespace analysistest;

namespace
{
/** The word models of a models folder without "whisper.bin". */
std::shared_ptr<LyricModels> noWordModels(juce::String& error)
{
    error = "missing whisper.bin";
    return nullptr;
}

/** An Analysis on the gated transcriber, started, with no word models (so a
    job with notes ends on "(no syllables: missing whisper.bin)") and the
    statuses of every notification recorded. */
struct Service
{
    Service() : analysis(std::make_unique<Analysis>(Analysis::Seams { gate.transcriber(), noWordModels }))
    {
        analysis->onChanged = [this] {
            ++notifications;
            const std::lock_guard<std::mutex> lock(analysis->jobMutex);
            statuses.push_back(analysis->status);
        };
        analysis->startThread(juce::Thread::Priority::low);
    }

    juce::String status() const
    {
        const std::lock_guard<std::mutex> lock(analysis->jobMutex);
        return analysis->status;
    }

    juce::String settled() const
    {
        const std::lock_guard<std::mutex> lock(analysis->jobMutex);
        return analysis->settledStatus;
    }

    /** Waits until the job of a take named `name` (with notes) has been
        through its words stage. */
    bool waitSettled(const juce::String& name)
    {
        return pumpUntil(
            [&] { return status().endsWith(" notes from " + name + " (no syllables: missing whisper.bin)"); });
    }

    bool sawStatusContaining(const juce::String& text) const
    {
        for (const auto& s : statuses)
            if (s.contains(text))
                return true;
        return false;
    }

    GatedTranscriber gate;
    std::unique_ptr<Analysis> analysis;
    int notifications = 0;
    std::vector<juce::String> statuses;
};

voice::Transcription transcriptionWith(std::vector<voice::Note> notes)
{
    voice::Transcription t;
    t.notes = std::move(notes);
    return t;
}
} // namespace

TEST(AnalysisThread, PublishesTheResultThenTheLayersThenSettles)
{
    Service s;
    s.gate.answer = [](float) {
        voice::Transcription t = transcriptionWith(notesAt({ 0.1, 0.4, 0.7 }));
        t.summary.solo = false;
        t.key = voice::Key { 9, true };
        t.tempo = voice::Tempo { 96.0, 3, 4, 0.25 };
        t.beats = { 0.25, 0.875 };
        t.noteProbs = { 0.9f, 0.1f, 0.5f, 0.8f, 0.2f, 0.6f }; // onset, offset, inside
        t.intended = { 0, 60 };
        t.breaths = { 0, 1 };
        t.pitchRuns = { { 0.1, 60.0 } };
        // Drawn where the line is at least 0.45 sure of its pitch.
        for (int k = 0; k < 4; ++k)
            t.line.frames.push_back({ 0.5 + 0.01 * k, 220.0, k == 1 ? 0.44 : k == 3 ? 0.45 : 0.9, 0.1 });
        return t;
    };
    s.analysis->analyse(keyedTake(1.0f, 2.0), 8000.0, 12.5, "Lead");
    s.gate.waitEntered(1.0f);
    EXPECT_EQ(s.status(), "Transcribing Lead...");
    EXPECT_TRUE(s.analysis->busy);
    s.gate.open(1.0f);
    ASSERT_TRUE(s.waitSettled("Lead"));

    const auto r = s.analysis->result();
    ASSERT_NE(r, nullptr);
    EXPECT_GT(r->id, 0);
    EXPECT_EQ(r->notes.size(), 3u);
    EXPECT_EQ(r->offset, 12.5);
    EXPECT_EQ(r->length, 2.0);
    EXPECT_EQ(r->name, "Lead");
    EXPECT_FALSE(r->soloVoriz);
    EXPECT_TRUE(r->keyFound);
    EXPECT_EQ(r->key.root, 9);
    EXPECT_TRUE(r->key.minor);
    EXPECT_TRUE(r->tempo.found);
    EXPECT_EQ(r->tempo.bpm, 96.0);
    EXPECT_EQ(r->tempo.beatsInBar, 3);
    EXPECT_EQ(r->tempo.downbeat, 0.25);
    EXPECT_EQ(r->beats, (std::vector<double> { 0.25, 0.875 }));
    // Stored as onset, inside, offset.
    EXPECT_EQ(r->segmenterProbs, (std::vector<float> { 0.9f, 0.5f, 0.1f, 0.8f, 0.6f, 0.2f }));
    EXPECT_EQ(r->intended, (std::vector<int32_t> { 0, 60 }));
    EXPECT_EQ(r->breathMask, (std::vector<uint8_t> { 0, 1 }));
    EXPECT_EQ(r->f0, (std::vector<float> { 220.0f, 0.0f, 220.0f, 220.0f }));
    EXPECT_EQ(r->f0Start, 0.5);
    EXPECT_EQ(r->separation, 0.5);
    EXPECT_EQ(r->overviewRate, 8000.0);
    EXPECT_EQ(r->overview8->size(), 2u * 2000u);

    {
        const std::lock_guard<std::mutex> lock(s.analysis->jobMutex);
        ASSERT_NE(s.analysis->layers, nullptr);
        EXPECT_EQ(s.analysis->layers->id, r->id);
        EXPECT_EQ(s.analysis->layers->spectrum->size(), (2 * 200u + 1) * 200u);
        EXPECT_EQ(s.analysis->layers->harmonics->size(), 4u * 32u);
        EXPECT_TRUE(s.analysis->layers->f0.empty());
        EXPECT_EQ(s.analysis->drawingId, 0);
    }
    // The notes summary stays the settled text under the words stage's note.
    EXPECT_TRUE(s.settled().startsWith("3 notes from Lead (2.0 s, transcribed in ")) << s.settled();
    EXPECT_TRUE(s.settled().endsWith(" s)"));
    EXPECT_EQ(s.status(), "3 notes from Lead (no syllables: missing whisper.bin)");
    EXPECT_EQ(s.analysis->wordsProgress, -1.0);
    ASSERT_TRUE(pumpUntil([&] { return !s.analysis->busy && s.analysis->progress == 1.0; }));

    // Every transcription gets a new id.
    s.gate.open(2.0f);
    s.analysis->analyse(keyedTake(2.0f), 8000.0, 0.0, "Again");
    ASSERT_TRUE(s.waitSettled("Again"));
    EXPECT_GT(s.analysis->result()->id, r->id);
}

TEST(AnalysisThread, OnlyTheNewestOfTwoWaitingJobsRuns)
{
    GatedTranscriber gate;
    Analysis analysis(Analysis::Seams { gate.transcriber(), noWordModels });
    gate.open(1.0f);
    gate.open(2.0f);
    analysis.analyse(keyedTake(1.0f), 8000.0, 0.0, "First");
    analysis.analyse(keyedTake(2.0f), 8000.0, 0.0, "Second");
    analysis.startThread(juce::Thread::Priority::low);

    ASSERT_TRUE(pumpUntil([&] { return analysis.result() != nullptr && !analysis.busy; }));
    EXPECT_EQ(gate.enteredKeys(), std::vector<float> { 2.0f });
    EXPECT_EQ(analysis.result()->name, "Second");
}

TEST(AnalysisThread, ANewJobStopsTheRunningOneWhichPublishesNothing)
{
    Service s;
    s.gate.answer = [](float key) {
        return transcriptionWith(
            notesAt(key == 1.0f ? std::initializer_list<double> { 0.1 } : std::initializer_list<double> { 0.1, 0.5 }));
    };
    s.analysis->analyse(keyedTake(1.0f), 8000.0, 0.0, "Old");
    s.gate.waitEntered(1.0f);

    s.analysis->analyse(keyedTake(2.0f), 8000.0, 0.0, "New");
    s.gate.open(1.0f);
    s.gate.waitEntered(2.0f);
    EXPECT_EQ(s.gate.stoppedKeys(), std::vector<float> { 1.0f });
    EXPECT_EQ(s.status(), "Transcribing New...");
    EXPECT_EQ(s.analysis->result(), nullptr);

    s.gate.open(2.0f);
    ASSERT_TRUE(s.waitSettled("New"));
    EXPECT_EQ(s.analysis->result()->notes.size(), 2u);
    EXPECT_FALSE(s.sawStatusContaining("from Old"));
}

TEST(AnalysisThread, RestoringTheProjectStopsTheJobAndShowsTheProjectsTake)
{
    Service s;
    s.gate.answer = [](float) { return transcriptionWith(notesAt({ 0.1 })); };
    s.analysis->analyse(keyedTake(1.0f), 8000.0, 0.0, "Take");
    s.gate.waitEntered(1.0f);

    auto restored = std::make_shared<AnalysisResult>();
    restored->name = "Lead";
    restored->notes = notesAt({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 });
    auto syllables = std::make_shared<Syllables>();
    s.analysis->restoreFromProject(restored, syllables);

    EXPECT_GT(restored->id, 0);
    EXPECT_EQ(syllables->result, restored.get());
    EXPECT_EQ(s.analysis->result(), restored);
    EXPECT_EQ(s.analysis->syllables(), syllables);
    EXPECT_EQ(s.status(), "12 notes from Lead (from the project)");
    EXPECT_EQ(s.settled(), "12 notes from Lead (from the project)");
    EXPECT_TRUE(s.analysis->shouldStop());

    s.gate.open(1.0f);
    ASSERT_TRUE(pumpUntil([&] { return !s.gate.stoppedKeys().empty() && !s.analysis->busy; }));
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(s.analysis->result(), restored);
    EXPECT_EQ(s.status(), "12 notes from Lead (from the project)");
    // Still cancelled until the next job is submitted.
    EXPECT_TRUE(s.analysis->shouldStop());
    s.gate.open(2.0f);
    s.analysis->analyse(keyedTake(2.0f), 8000.0, 0.0, "Next");
    ASSERT_TRUE(s.waitSettled("Next"));

    // A restored id is kept; a null result clears everything shown.
    auto numbered = std::make_shared<AnalysisResult>();
    numbered->id = 4242;
    s.analysis->restoreFromProject(numbered, nullptr);
    EXPECT_EQ(s.analysis->result()->id, 4242);
    s.analysis->restoreFromProject(nullptr, nullptr);
    EXPECT_EQ(s.analysis->result(), nullptr);
    EXPECT_EQ(s.status(), "");
    EXPECT_EQ(s.settled(), "");
}

// A project restored (or a new take submitted) after the job's last stop
// test but before its result is out still stops it: the job publishes
// nothing over the project's take.
TEST(AnalysisThread, ARestoreJustBeforeTheJobPublishesStillStopsIt)
{
    GatedTranscriber gate;
    gate.answer = [](float) { return transcriptionWith(notesAt({ 0.1 })); };
    gate.open(1.0f);
    std::latch reached(1), restored(1);
    Analysis::Seams seams { gate.transcriber(), noWordModels };
    seams.beforePublish = [&] {
        reached.count_down();
        restored.wait();
    };
    Analysis analysis(seams);
    analysis.startThread(juce::Thread::Priority::low);
    analysis.analyse(keyedTake(1.0f), 8000.0, 0.0, "Take");
    reached.wait();

    auto lead = std::make_shared<AnalysisResult>();
    lead->name = "Lead";
    lead->notes = notesAt({ 0, 1 });
    analysis.restoreFromProject(lead, nullptr);
    restored.count_down();
    ASSERT_TRUE(pumpUntil([&] { return analysis.jobsEnded.load() == 1; }));
    EXPECT_EQ(analysis.result(), lead);
    const std::lock_guard<std::mutex> lock(analysis.jobMutex);
    EXPECT_EQ(analysis.status, "2 notes from Lead (from the project)");
}

// The layers of a take drawn while a newer take arrived belong to a result
// that is about to be replaced: they are dropped, and the newer job starts.
TEST(AnalysisThread, LayersDrawnWhileANewTakeArrivesAreNotKept)
{
    GatedTranscriber gate;
    gate.answer = [](float) { return transcriptionWith(notesAt({ 0.1 })); };
    gate.open(1.0f);
    std::latch drawn(1), submitted(1);
    Analysis::Seams seams { gate.transcriber(), noWordModels };
    seams.beforeLayersKept = [&] {
        if (drawn.try_wait())
            return;
        drawn.count_down();
        submitted.wait();
    };
    Analysis analysis(seams);
    analysis.startThread(juce::Thread::Priority::low);
    analysis.analyse(keyedTake(1.0f), 8000.0, 0.0, "Old");
    drawn.wait();
    const auto old = analysis.result();
    ASSERT_NE(old, nullptr);
    analysis.analyse(keyedTake(2.0f), 8000.0, 0.0, "New");
    submitted.count_down();

    gate.waitEntered(2.0f);
    {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        EXPECT_EQ(analysis.layers, nullptr);
        EXPECT_EQ(analysis.drawingId, 0);
        EXPECT_EQ(analysis.current, old);
    }
    gate.open(2.0f);
    ASSERT_TRUE(pumpUntil([&] { return analysis.jobsEnded.load() == 2; }));
    const std::lock_guard<std::mutex> lock(analysis.jobMutex);
    ASSERT_NE(analysis.layers, nullptr);
    EXPECT_EQ(analysis.layers->id, analysis.current->id);
    EXPECT_NE(analysis.current, old);
}

TEST(AnalysisThread, ANewTakeDoesNotKeepThePreviousTakesSyllables)
{
    // The previous result's syllables belong to other notes: kept beside the
    // new result they would be shown, saved and re-pointed at it.
    Service s;
    auto restored = std::make_shared<AnalysisResult>();
    restored->notes = notesAt({ 0.0 });
    auto syllables = std::make_shared<Syllables>();
    syllables->perNote = { "la" };
    s.analysis->restoreFromProject(restored, syllables);

    s.gate.answer = [](float) { return transcriptionWith(notesAt({ 0.3 })); };
    s.gate.open(1.0f);
    s.analysis->analyse(keyedTake(1.0f), 8000.0, 0.0, "New");
    ASSERT_TRUE(s.waitSettled("New"));
    EXPECT_NE(s.analysis->result(), restored);
    EXPECT_EQ(s.analysis->syllables(), nullptr);
}

TEST(AnalysisThread, FailuresAndEmptyTakes)
{
    Service s;
    s.gate.answer = [](float) { return transcriptionWith(notesAt({ 0.1 })); };
    s.gate.open(1.0f);
    s.analysis->analyse(keyedTake(1.0f), 8000.0, 0.0, "Good");
    ASSERT_TRUE(s.waitSettled("Good"));
    const auto good = s.analysis->result();

    const auto goodSettled = s.settled();

    // A failure keeps the published result and the settled text.
    s.gate.failure = "transcribeCtx: the take could not be read";
    s.gate.open(2.0f);
    s.analysis->analyse(keyedTake(2.0f), 8000.0, 0.0, "Bad");
    ASSERT_TRUE(pumpUntil([&] { return s.status().startsWith("Transcription failed") && !s.analysis->busy; }));
    EXPECT_EQ(s.status(), "Transcription failed: transcribeCtx: the take could not be read");
    EXPECT_EQ(s.settled(), goodSettled);
    EXPECT_EQ(s.analysis->result(), good);
    EXPECT_EQ(s.analysis->progress, 1.0);

    // A take without notes is published and drawn; no words stage.
    s.gate.failure = nullptr;
    s.gate.answer = [](float) { return voice::Transcription {}; };
    // A null take is an empty one (the gate reads its key as 0).
    s.gate.open(0.0f);
    s.analysis->analyse(nullptr, 8000.0, 0.0, "Empty");
    ASSERT_TRUE(pumpUntil(
        [&] { return s.settled().startsWith("0 notes from Empty (0.0 s, transcribed in ") && !s.analysis->busy; }));
    EXPECT_EQ(s.status(), s.settled());
    const auto empty = s.analysis->result();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->notes.empty());
    EXPECT_EQ(empty->length, 0.0);
    const std::lock_guard<std::mutex> lock(s.analysis->jobMutex);
    ASSERT_NE(s.analysis->layers, nullptr);
    EXPECT_TRUE(s.analysis->layers->spectrum->empty());
}

// One +inf sample in a take wiped out the notes of the seconds around it and
// scattered NaNs gave none at all, without a word: every stage of a job reads
// them as silence, the status counts them, and the processor's take they
// came in is left as it was.
TEST(AnalysisThread, SamplesThatAreNotNumbersBecomeSilenceWithTheirCountInTheStatus)
{
    std::mutex mutex;
    std::vector<float> transcribed;
    auto analysis = std::make_unique<Analysis>(
        Analysis::Seams { [&](const std::vector<float>& samples, double, const std::function<void(double)>&) {
                             const std::lock_guard<std::mutex> lock(mutex);
                             transcribed = samples;
                             return transcriptionWith(notesAt({ 0.1, 0.4 }));
                         },
                          noWordModels });
    analysis->startThread(juce::Thread::Priority::low);
    const auto status = [&] {
        const std::lock_guard<std::mutex> lock(analysis->jobMutex);
        return std::make_pair(analysis->status, analysis->settledStatus);
    };

    const float inf = std::numeric_limits<float>::infinity();
    auto take = std::make_shared<std::vector<float>>(16000, 0.25f);
    (*take)[1000] = inf;
    (*take)[2000] = std::numeric_limits<float>::quiet_NaN();
    (*take)[3000] = -inf;
    (*take)[4000] = 1e6f; // finite, but far beyond what a recording holds
    analysis->analyse(take, 8000.0, 0.0, "Lead");
    ASSERT_TRUE(pumpUntil([&] { return status().first == "2 notes from Lead (no syllables: missing whisper.bin)"; }))
        << status().first;
    EXPECT_TRUE(status().second.startsWith("2 notes from Lead (2.0 s, transcribed in ")) << status().second;
    EXPECT_TRUE(status().second.endsWith(" s; 4 samples that were not numbers (or far beyond full scale) made silent)"))
        << status().second;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ASSERT_EQ(transcribed.size(), take->size());
        EXPECT_EQ(voice::countNonFinite(transcribed.data(), transcribed.size()), 0u);
        EXPECT_EQ(transcribed[1000], 0.0f);
        EXPECT_EQ(transcribed[2000], 0.0f);
        EXPECT_EQ(transcribed[3000], 0.0f);
        EXPECT_EQ(transcribed[4000], 0.0f);
        EXPECT_EQ(transcribed[2999], 0.25f);
    }
    EXPECT_EQ((*take)[1000], inf) << "the submitted take is not changed";

    // A clean take says nothing of it.
    analysis->analyse(std::make_shared<std::vector<float>>(8000, 0.25f), 8000.0, 0.0, "Clean");
    ASSERT_TRUE(pumpUntil([&] { return status().first == "2 notes from Clean (no syllables: missing whisper.bin)"; }));
    EXPECT_TRUE(status().second.endsWith(" s)")) << status().second;
}

TEST(AnalysisThread, DestroyedMidJobItWaitsAndNoNotificationRunsAfterwards)
{
    GatedTranscriber gate;
    auto analysis = std::make_unique<Analysis>(Analysis::Seams { gate.transcriber(), noWordModels });
    auto calls = std::make_shared<std::atomic<int>>(0);
    analysis->onChanged = [calls] { ++*calls; };
    analysis->onEditorChanged = [calls] { ++*calls; };
    analysis->startThread(juce::Thread::Priority::low);
    analysis->analyse(keyedTake(1.0f), 8000.0, 0.0, "Take");
    gate.waitEntered(1.0f);

    // The job is held at the gate; the destructor must wait for it. A helper
    // opens the gate once the destructor has begun (the token went false).
    const auto token = analysis->alive;
    std::thread opener([&] {
        token->wait(true);
        gate.open(1.0f);
    });
    analysis.reset();
    opener.join();
    EXPECT_EQ(gate.stoppedKeys(), std::vector<float> { 1.0f });

    // "Transcribing Take..." was posted before; nothing runs now that the
    // owner is gone.
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(calls->load(), 0);
}

TEST(AnalysisThread, WordsSwitchedOff)
{
    // Neither the setting nor the environment switch runs a words stage;
    // the text says so and is settled.
    struct Case
    {
        const char* environment;
        bool setting;
    };
    for (const Case c : { Case { "1", true }, Case { "anything", true }, Case { nullptr, false } })
    {
        SCOPED_TRACE(c.environment != nullptr ? c.environment : "setting off");
        ScopedEnvironment noWords("SORVANE_NO_WORDS", c.environment);
        ASSERT_TRUE(Settings::instance().set("words", c.setting));
        Service s;
        s.gate.answer = [](float) { return transcriptionWith(notesAt({ 0.1, 0.5 })); };
        s.gate.open(1.0f);
        s.analysis->analyse(keyedTake(1.0f), 8000.0, 0.0, "Verse");
        ASSERT_TRUE(pumpUntil([&] { return s.settled() == "2 notes from Verse (words off in the settings)"; }));
        EXPECT_EQ(s.status(), s.settled());
        EXPECT_EQ(s.analysis->wordsProgress, -1.0);
    }
    ASSERT_TRUE(Settings::instance().set("words", true));
}

namespace
{
// A tune in G major (root 7) on a steady beat of 0.5 s, with vowels,
// vibrato, scoops and consonant bursts.
svtest::SynthTake gMajorTune()
{
    const double keys[] = { 67, 69, 71, 72, 74, 72, 71, 69, 67, 62, 64, 66, 67, 71, 74, 79 };
    const svtest::Vowel vowels[] = { svtest::Vowel::a, svtest::Vowel::e, svtest::Vowel::i, svtest::Vowel::o,
                                     svtest::Vowel::u };
    svtest::SynthConfig config;
    config.noiseFloorDb = -65.0;
    std::vector<svtest::SynthNote> notes;
    for (size_t i = 0; i < std::size(keys); ++i)
    {
        svtest::SynthNote note;
        note.start = 0.4 + 0.5 * static_cast<double>(i);
        note.length = 0.4;
        note.midi = keys[i];
        note.level = i % 4 == 0 ? 0.12 : 0.08;
        note.vowel = vowels[i % 5];
        note.vibratoRateHz = i % 2 == 0 ? 5.5 : 0.0;
        note.vibratoCents = 25.0;
        note.vibratoDelaySeconds = 0.15;
        note.scoopCents = i % 3 == 1 ? -60.0 : 0.0;
        note.consonantBefore = i % 4 == 2;
        notes.push_back(note);
    }
    return svtest::makeSyntheticTake(config, notes);
}
} // namespace

TEST(AnalysisThread, ARealTakeThroughTheGeneratedModels)
{
    TemporaryHome home;
    ASSERT_TRUE(home.models().createDirectory());
    for (const char* name : { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json", "breath.onnx", "breath.json",
                              "phones.onnx", "phones.json", "cmudict.dict" })
        ASSERT_TRUE(
            juce::File(SV_BINARY_DIR "/models").getChildFile(name).copyFileTo(home.models().getChildFile(name)));

    const auto take = gMajorTune();
    Analysis analysis;
    analysis.startThread(juce::Thread::Priority::low);
    analysis.analyse(std::make_shared<const std::vector<float>>(take.samples), take.sampleRate, 3.0, "Tune");

    // No word recogniser in the folder: the words stage says so, and the
    // notes summary stays the settled text.
    const auto status = [&] {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        return std::make_pair(analysis.status, analysis.settledStatus);
    };
    ASSERT_TRUE(pumpUntil([&] { return status().first.contains("(no syllables"); })) << status().first;
    EXPECT_EQ(status().first, "16 notes from Tune (no syllables: missing whisper.bin)");
    EXPECT_TRUE(status().second.startsWith("16 notes from Tune (8.6 s, transcribed in ")) << status().second;

    const auto r = analysis.result();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->offset, 3.0);
    EXPECT_NEAR(r->length, static_cast<double>(take.samples.size()) / take.sampleRate, 1e-12);
    ASSERT_EQ(r->notes.size(), take.notes.size());
    for (size_t i = 0; i < take.notes.size(); ++i)
    {
        SCOPED_TRACE(i);
        // A note led by a consonant may start on its burst, 40 ms early.
        EXPECT_NEAR(r->notes[i].start, take.notes[i].start, take.notes[i].consonantBefore ? 0.045 : 0.03);
        EXPECT_EQ(r->notes[i].key, static_cast<int>(take.notes[i].midi));
    }
    EXPECT_TRUE(r->keyFound);
    EXPECT_EQ(r->key.root, 7);
    EXPECT_FALSE(r->key.minor);
    ASSERT_TRUE(r->tempo.found);
    EXPECT_NEAR(r->tempo.bpm, 120.0, 1.0);
    EXPECT_TRUE(r->soloVoriz);

    // The pitch line: 10 ms frames over the take; f0 only where confident,
    // and on the sung pitch in the middle of a note.
    EXPECT_EQ(r->line.hop, 0.01);
    EXPECT_EQ(r->line.frames.size(), static_cast<size_t>(r->length * 16000.0) / 160 + 1);
    EXPECT_EQ(r->f0.size(), r->line.frames.size());
    const auto mid = static_cast<size_t>((take.notes[4].start + 0.25) / 0.01);
    EXPECT_NEAR(12.0 * std::log2(r->f0[mid] / 440.0) + 69.0, take.notes[4].midi, 0.3);
    EXPECT_EQ(r->segmenterProbs.size(), 3 * r->line.frames.size());
    EXPECT_EQ(r->intended.size(), r->line.frames.size());
    EXPECT_EQ(r->breathMask.size(), r->line.frames.size());
    voice::LearnedDecode written;
    ASSERT_TRUE(voice::readLearnedDecode(SV_BINARY_DIR "/models/segmenter-ctx.json", written));
    EXPECT_EQ(r->decode.onset, written.onset);
    EXPECT_FALSE(r->overview512->empty());
}

TEST(AnalysisThread, WithoutModelsAJobIsDroppedUnrunAndTheStatusSaysWhy)
{
    TemporaryHome home;
    Analysis analysis;
    analysis.startThread(juce::Thread::Priority::low);
    const juce::String missing = "Missing model: " + home.models().getChildFile("rmvpe.onnx").getFullPathName();
    const auto status = [&] {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        return analysis.status;
    };

    // Asked to prepare, it tries quietly and says what is missing.
    analysis.requestPrepare();
    ASSERT_TRUE(pumpUntil([&] { return status() == missing; }));

    analysis.analyse(keyedTake(1.0f), 8000.0, 0.0, "Take");
    ASSERT_TRUE(pumpUntil([&] { return analysis.jobsEnded == 1; }));
    EXPECT_EQ(status(), missing);
    EXPECT_FALSE(analysis.busy);
    EXPECT_EQ(analysis.progress, 0.0);
    EXPECT_EQ(analysis.result(), nullptr);
}
