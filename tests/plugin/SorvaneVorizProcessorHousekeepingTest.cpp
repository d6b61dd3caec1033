// The housekeeping tick: the status line's cadence and text, the diagnosis
// through the processor, the live line's windows, the settings looked at
// every 20th tick, the chunks ahead, the drawn pictures adopted, the test
// hosts' edit and the partner render.
#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/AraControllerMap.h"
#include "plugin/SorvaneDocumentController.h"
#include "base/Settings.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/render/RenderFixture.h"
#include "tests/support/juce/AraScript.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 48000.0;

// A 220 Hz sine at kRate. The phase comes from the sample index and is not accumulated, so long
// tones do not drift, and each call starts again at phase zero.
std::vector<float> tone(double seconds, float level)
{
    std::vector<float> x(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = level * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * i / kRate));
    return x;
}
} // namespace

TEST(ProcessorHousekeeping, TheStatusLineEvery5sWhileBlocksComeAndOnceAfterTheStop)
{
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    harness::LogMark log;
    // 12 s at 48000 Hz are 576000 samples, exactly 1125 blocks of 512, the count the status line
    // gives below. The samples are zero, so blocks arrive but carry no sound.
    d.play({ std::vector<float>(static_cast<size_t>(12 * kRate), 0.0f) }, 0);
    EXPECT_EQ(log.with("blocks: ").size(), 2u) << "at about 5 and 10 s";
    // 900 ms is still short of a second since the last block. The further 200 ms below make it
    // 1100 ms, past the point where the closing line is due.
    d.stand(900);
    EXPECT_EQ(log.with("blocks: ").size(), 2u);
    d.stand(200);
    const auto lines = log.with("blocks: ");
    ASSERT_EQ(lines.size(), 3u) << "once more a second after the last block";
    EXPECT_EQ(lines.back(), "blocks: 1125 (offline 0, said playing 1125), timeline 0.00..12.00 s, heard 0.00..12.00 s, "
                            "listening 1, input peak -140.0 dBFS, kept peak -140.0 dBFS, 2 in, match 1.00 at +0.00 ms, "
                            "level +0.0 dB | The DAW plays, but no sound reaches this plugin: it sits on a track "
                            "the vocal is not sent to");
    d.stand(10000);
    EXPECT_EQ(log.with("blocks: ").size(), 3u) << "no blocks, no line";
}

TEST(ProcessorHousekeeping, TheDiagnosisNamesTheHost)
{
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    EXPECT_EQ(p.dawFeedDiagnosis(), "The DAW sends this plugin no audio yet: play the track (or select it)");
    p.setHostKind(HostKind::flStudio);
    EXPECT_EQ(p.dawFeedDiagnosis(), "FL Studio sends this plugin no audio: is its mixer insert on (not bypassed)?");

    // Sound with a place on the timeline, but the DAW never says it plays.
    p.setHostKind(HostKind::other);
    // The head still has a timeline position here; the playing flag alone is missing. That
    // separates this diagnosis from the one below, where the position is gone too.
    d.head.playing = false;
    d.play({ tone(1.0, 0.3f) }, 0);
    EXPECT_EQ(p.dawFeedDiagnosis(), "Sound comes in, but the DAW does not say it plays: play from the DAW's transport");
    EXPECT_TRUE(p.statusLine().endsWith(" | Sound comes in, but the DAW does not say it plays: play from the DAW's "
                                        "transport"));
    d.head.timelineSample = -1;
    d.head.hasPosition = false;
    d.play({ tone(1.2, 0.3f) }, 0);
    EXPECT_EQ(p.dawFeedDiagnosis(), "Sound comes in, but the DAW gives no place on its timeline: nothing can be kept");
}

TEST(ProcessorHousekeeping, TheLiveLineGetsAWindowEvery640ms)
{
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    // At each tick the cursor is left trailing the play position by 0.32
    // to 0.96 s; blocks may have played up to a tick's 100 ms since.
    const auto trails = [&p] {
        const double pos = p.playPosition.load();
        // For a position of 3.0 s the cursor must lie above 1.93 s and at or below 2.68 s. Only
        // the lower bound gets the tick's slack, because blocks played since the last tick move
        // the position away from the cursor, not towards it.
        return p.liveCursor > pos - 0.96 - 0.11 && p.liveCursor <= pos - 0.32 + 1e-9;
    };
    d.play({ tone(3.0, 0.1f) }, 0);
    EXPECT_TRUE(trails()) << p.liveCursor << " at " << p.playPosition.load();
    const double cursor = p.liveCursor;
    // Starts where the first 3 s ended, so the timeline runs on without a jump and the cursor
    // should move by whole windows.
    d.play({ tone(1.0, 0.1f) }, static_cast<int64_t>(3.0 * kRate));
    // One or two windows (0.64 or 1.28 s) fit into this second. The 1e-9 lifts a difference that
    // rounding left just under a multiple, which would otherwise give a remainder close to 0.64
    // instead of 0.
    EXPECT_NEAR(std::fmod(p.liveCursor - cursor + 1e-9, 0.64), 0.0, 1e-6) << "steady play: 0.64 s a window";

    // A jump back of more than 0.64 s re-snaps the cursor to the 10 ms grid.
    d.play({ tone(1.5, 0.1f) }, static_cast<int64_t>(1.0 * kRate));
    EXPECT_TRUE(trails()) << p.liveCursor;
    // Times 100, a cursor on the 10 ms grid is a whole number: 1.87 s gives 187. The small offset
    // keeps 186.9999999 from leaving a remainder near 1.
    EXPECT_NEAR(std::fmod(p.liveCursor * 100.0 + 1e-6, 1.0), 0.0, 1e-5);

    // The DAW stands: no windows.
    d.head.playing = false;
    d.play({ tone(0.2, 0.1f) }, 0);
    EXPECT_EQ(p.liveCursor, -1.0);
}

TEST(ProcessorHousekeeping, SettingsChangedElsewhereAreReadEvery20thTick)
{
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    auto& settings = Settings::instance();
    // A second Settings object on the same file writes past the instance the processor uses, so
    // the new value can reach the gain only when the file is read again.
    Settings other(settings.settingsFile); // another process
    const auto gainAfter = [&](int ticks) {
        for (int t = 0; t < ticks; ++t)
            d.tick();
        // Delivers what the ticks posted before the gain is read. EXPECT is used because a gtest
        // ASSERT cannot return from a lambda that yields a value.
        EXPECT_TRUE(drainMessages());
        return p.auditionClickGain.load();
    };
    // With tickCount at 7 this runs 13 ticks and stops at 20; on a multiple of 20 it runs a full
    // round. The 1 and 19 ticks that follow add up to another round, so the last call is again the
    // one that looks.
    gainAfter(20 - p.tickCount % 20); // the next tick is a 20th one
    ASSERT_TRUE(other.set("auditionDb", -6.0));
    // -6 dB is a gain of 10^(-6/20), about 0.501; the 0 dB set next is 1.0.
    EXPECT_NEAR(gainAfter(1), 0.501f, 1e-3f);
    ASSERT_TRUE(other.set("auditionDb", 0.0));
    EXPECT_NEAR(gainAfter(19), 0.501f, 1e-3f) << "not looked at in between";
    EXPECT_NEAR(gainAfter(1), 1.0f, 1e-6f);
}

TEST(ProcessorHousekeeping, ChunksAheadAndTheModelsWarmUp)
{
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    d.tick();
    EXPECT_NE(p.chunks.chunk(0, 0), nullptr);
    EXPECT_NE(p.chunks.chunk(0, 1), nullptr);
    EXPECT_FALSE(p.analysis.prepareWanted.load()) << "nothing heard yet";
    // Moves the position without playing anything. With chunks of 30 s, 95 s lies in chunk 3 (90
    // to 120 s), so chunks 3 and 4 are made and chunk 2, already behind, is not.
    p.playPosition = 95.0;
    d.tick();
    EXPECT_NE(p.chunks.chunk(0, 3), nullptr);
    EXPECT_NE(p.chunks.chunk(0, 4), nullptr);
    EXPECT_EQ(p.chunks.chunk(0, 2), nullptr);
    d.play({ tone(0.1, 0.1f) }, 0);
    d.tick();
    EXPECT_TRUE(p.analysis.prepareWanted.load());
}

TEST(ProcessorHousekeeping, PicturesDrawnForTheTakeAreAdoptedWithItsEdits)
{
    auto take = rendertest::makeTake({}, rendertest::melody(2));
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    auto result = std::make_shared<AnalysisResult>(*take.result);
    result->id = AnalysisResult::nextId();
    {
        // The mutex guards what the analysis hands over. The scope ends before adoptResult is
        // called, so the test does not hold the lock during the adoption.
        const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
        p.analysis.current = result;
    }
    p.adoptResult();
    const std::map<int, NoteEdit> edits { { 1, rendertest::cents(40.0) } };
    // Set after the adoption, so these edits live in the retuner and not in the result. Adopting
    // the pictures must not reset them.
    p.retuner.setEdits(edits);

    // The analysis drew the pictures of this very transcription.
    auto drawn = std::make_shared<AnalysisResult>(*result);
    // A copy keeps the id of the transcription, which marks the pictures as belonging to it. The
    // bytes are filler: the check below compares the shared pointers, not the contents.
    drawn->spectrum = std::make_shared<std::vector<uint8_t>>(400, 7);
    {
        const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
        p.analysis.layers = drawn;
    }
    d.tick();
    ASSERT_TRUE(drainMessages());
    ASSERT_NE(p.retuner.result(), nullptr);
    EXPECT_EQ(p.retuner.result()->id, result->id);
    EXPECT_EQ(p.retuner.result()->spectrum, drawn->spectrum);
    EXPECT_EQ(p.retuner.edits(), edits) << "the live edits stay";
    EXPECT_EQ(p.redrawnSerial, result->id);
}

// The words stage may store the syllables it made for the notes before a
// rebuild (a report that was under way when the user split a note): they name
// other notes, and the copy with the pictures does not carry them.
TEST(ProcessorHousekeeping, PicturesCarryOnlyTheSyllablesOfTheirOwnNotes)
{
    auto take = rendertest::makeTake({}, rendertest::melody(3));
    SorvaneVorizProcessor p;
    harness::Driver d(p, kRate, 512);
    auto before = std::make_shared<AnalysisResult>(*take.result);
    before->id = AnalysisResult::nextId();
    {
        const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
        p.analysis.current = before;
    }
    p.adoptResult();

    // Both this copy and the drawn one below start with the id of the first transcription, so the
    // id alone does not tell the two notes here from the three there.
    auto rebuilt = std::make_shared<AnalysisResult>(*before);
    rebuilt->notes.pop_back();
    rebuilt->notesEdited = true;
    auto own = std::make_shared<Syllables>();
    own->perNote = { "la", "li" };
    own->fromWords = { false, false };
    p.setResult(rebuilt, own, {});
    ASSERT_TRUE(drainMessages());
    ASSERT_EQ(p.retuner.result(), rebuilt);

    auto stale = std::make_shared<Syllables>();
    stale->result = before.get();
    stale->perNote = { "old", "old", "old" };
    stale->fromWords = { true, true, true };
    // Drawn from the transcription before the rebuild, so it still has three notes. Taking it over
    // whole would bring the removed note back; only its pictures may be used.
    auto drawn = std::make_shared<AnalysisResult>(*before);
    drawn->spectrum = std::make_shared<std::vector<uint8_t>>(400, 7);
    {
        const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
        p.analysis.currentSyllables = stale;
        p.analysis.layers = drawn;
    }
    d.tick();
    ASSERT_TRUE(drainMessages());
    const auto now = p.retuner.result();
    ASSERT_EQ(now->spectrum, drawn->spectrum);
    EXPECT_EQ(now->notes.size(), rebuilt->notes.size());
    const auto words = p.currentSyllables();
    // Either outcome is right: no syllables, or syllables bound to the result now in use with one
    // for each note. The stale set fails on both counts, as it points at the earlier result and
    // has three entries for two notes.
    EXPECT_TRUE(words == nullptr || (words->result == now.get() && words->perNote.size() == now->notes.size()));
}

TEST(ProcessorHousekeeping, TheTestHostsEdit)
{
    auto take = rendertest::makeTake({}, rendertest::melody(3));
    SorvaneVorizProcessor p;
    harness::LogMark log;
    p.retuner.setTake(take.result, take.audio, {}, 44100.0);
    p.runTestEdit("+35.5 cents");
    ASSERT_EQ(p.retuner.edits().size(), 3u);
    for (const auto& [note, edit] : p.retuner.edits())
        EXPECT_DOUBLE_EQ(edit.cents, 35.5) << note;
    EXPECT_TRUE(p.testEditDone);
    // The log repeats the argument as it was given and adds its own " c", hence "cents c"; the
    // edits themselves carry the number 35.5.
    EXPECT_EQ(log.with("test: every note moved +35.5 cents c in the instance with the window").size(), 1u);
}

TEST(ProcessorHousekeeping, AnInstanceWithoutAWindowPlaysItsTwinsRender)
{
    // Declared before the processors, so it is destroyed after them: they hold a plain pointer to
    // its document controller.
    SorvaneDocumentController controller;
    auto& dc = *controller.getDocumentController();
    auto* source = dc.createAudioSource("take", "src", arascript::sineSamples(kRate, 1, 1.0, 220.0));
    const std::vector<RegionRecord> regions { { source, 0.0, 1.0, 0.0, 1.0, "m" } };
    SorvaneVorizProcessor withWindow, renderer;
    for (auto* p : { &withWindow, &renderer })
    {
        // With the timers stopped, the timerCallback calls below are the only ticks, so the log
        // lines can be counted exactly.
        p->stopHousekeepingTimer();
        p->controller = &dc;
        p->regions = regions;
        // Both twins get the same controller, the same regions and a composed take. What sets them
        // apart is the window opened below, which decides whose render is played.
        p->takeComposed = true;
        AraControllerMap::instance().enter(p->controller, p);
    }
    std::unique_ptr<juce::AudioProcessorEditor> window(withWindow.createEditorIfNeeded());
    ASSERT_NE(withWindow.getActiveEditor(), nullptr);
    auto render = std::make_shared<Retuned>();
    auto mix = std::make_shared<HarmonyMix>();
    {
        const juce::SpinLock::ScopedLockType held(withWindow.snapshots.publishLock);
        withWindow.snapshots.playingRender = render;
        withWindow.snapshots.harmonyMix = mix;
    }
    withWindow.mix = 0.3f;

    harness::LogMark log;
    renderer.timerCallback();
    EXPECT_TRUE(renderer.playingPartnerRender);
    // The pointers are compared: the renderer shares its twin's render and harmony mix and makes
    // none of its own. The mix value is carried over as well.
    EXPECT_EQ(renderer.snapshots.playing(), render);
    EXPECT_EQ(renderer.snapshots.harmonyMix, mix);
    EXPECT_EQ(renderer.mix.load(), 0.3f);
    renderer.timerCallback();
    // Two ticks with the partner in place give one line, since it is the change that is logged and
    // not the state.
    EXPECT_EQ(log.with("playing the render of the instance with the window (its edits)").size(), 1u);

    // Other regions: no partner any more.
    renderer.regions.front().playEnd = 2.0;
    renderer.timerCallback();
    EXPECT_FALSE(renderer.playingPartnerRender);
    EXPECT_EQ(log.with("playing its own render again").size(), 1u);

    // The editor goes first, because JUCE requires an editor to be deleted before its processor.
    window.reset();
    for (auto* p : { &withWindow, &renderer })
        p->leaveDocumentController();
}
