// The processor's project state: a captured, transcribed and edited take
// saved and opened in a new instance; a save racing the message thread's
// edits; a restore from the host's thread; newer and empty states.
#include "plugin/SorvaneVorizProcessor.h"

#include "base/Settings.h"
#include "plugin/LinkPairing.h"
#include "project/ProjectStateReader.h"
#include "project/StateIndex.h"
#include "project/TakeCache.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace sorvane_voriz_processor_state_test
{

namespace
{
constexpr double kRate = 48000.0;
constexpr int64_t kStart = 48000; // the take begins 1 s into the song

svtest::SynthTake eightSeconds()
{
    svtest::SynthConfig config;
    config.sampleRate = kRate;
    config.lengthSeconds = 8.0;
    return svtest::makeSyntheticTake(config, rendertest::melody(6));
}

juce::MemoryBlock saved(SorvaneVorizProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    return state;
}

ProjectStateRead readBack(const juce::MemoryBlock& state)
{
    return readProjectState(state.getData(), state.getSize(), ProjectValues {});
}

/** A processor that captured the take, transcribed it and holds edits and
    two harmony voices. */
class SavedTake : public ::testing::Test
{
protected:
    SavedTake() : take(eightSeconds()), transcriber(take), p(transcriber.seams()), d(p, kRate, 512) {}

    void captureAndTranscribe()
    {
        d.stand(200);
        d.play({ take.samples }, kStart);
        d.stand(1500);
        ASSERT_TRUE(harness::pumpUntil([&] {
            const auto r = p.analysis.result();
            return r != nullptr && p.snapshots.adopted() == r;
        }));
    }

    svtest::SynthTake take;
    harness::TruthTranscriber transcriber;
    SorvaneVorizProcessor p;
    harness::Driver d;
};
} // namespace

TEST_F(SavedTake, OpensInANewInstanceAsItWasSaved)
{
    captureAndTranscribe();
    std::map<int, NoteEdit> edits;
    for (int i = 0; i < static_cast<int>(take.notes.size()); ++i)
        edits[i] = rendertest::cents(i % 2 == 0 ? 100.0 : -30.0);
    {
        const std::lock_guard<std::mutex> lock(p.stateMutex); // as every change on the message thread
        p.retuner.setEdits(edits);
        p.voices.resize(2);
        p.voices[1].interval = -3;
        p.voices[1].pan = 0.5;
    }
    p.scale = 7;
    const auto state = saved(p);
    const auto read = readBack(state);
    ASSERT_EQ(read.outcome, ProjectStateRead::Outcome::read);
    ASSERT_NE(read.state.embedded, nullptr) << "the captured take is embedded";
    EXPECT_EQ(read.state.embedded->channel0.size(), take.samples.size());
    EXPECT_EQ(read.state.edits, edits);

    // A new instance: the host restores, then activates it.
    harness::TruthTranscriber idle(take);
    SorvaneVorizProcessor q(idle.seams());
    harness::LogMark log;
    q.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    harness::Driver dq(q, kRate, 512);
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto r = q.analysis.result();
        return r != nullptr && q.snapshots.adopted() == r;
    }));
    dq.tick(); // the take upkeep puts the embedded take back
    EXPECT_TRUE(q.takeAudioPresent.load());
    EXPECT_EQ(log.with("the take's audio back from the project").size(), 1u);
    ASSERT_NE(q.retuner.audio(), nullptr);
    ASSERT_EQ(q.retuner.audio()->size(), take.samples.size());
    float largest = 0.0f;
    for (size_t i = 0; i < take.samples.size(); ++i)
        largest = std::max(largest, std::abs((*q.retuner.audio())[i] - take.samples[i]));
    EXPECT_LT(largest, 1e-6f) << "24-bit FLAC";
    EXPECT_EQ(q.chunks.read(0, kStart, 100), std::vector<float>(q.retuner.audio()->begin(), q.retuner.audio()->begin() + 100))
        << "laid into the capture at its place";
    EXPECT_EQ(q.retuner.edits(), edits);
    ASSERT_EQ(q.voices.size(), 2u);
    EXPECT_EQ(q.voices[1].interval, -3);
    EXPECT_EQ(q.voices[1].pan, 0.5);
    EXPECT_EQ(q.scale.load(), 7);
    EXPECT_EQ(q.analysis.result()->notes.size(), take.notes.size());
    EXPECT_DOUBLE_EQ(q.analysis.result()->offset, 1.0);
    EXPECT_EQ(q.tempoMap.changes().size(), p.tempoMap.changes().size());
    EXPECT_TRUE(log.with("notes from playback").empty()) << "a restore is not a new transcription";

    // The state carries the first instance's pairing number (no window was
    // opened). The first, still open, holds it, as the track a copied track
    // was copied from would: the new instance draws a number of its own and
    // writes it into its parameter, and so into the state it saves. With
    // the saved number put back, the rest is the same state.
    EXPECT_EQ(readBack(state).state.pairingNumber, p.pairingNumber.load());
    EXPECT_GE(q.pairingNumber.load(), 1);
    EXPECT_NE(q.pairingNumber.load(), p.pairingNumber.load());
    EXPECT_EQ(readBack(saved(q)).state.pairingNumber, q.pairingNumber.load());
    q.linkParameter->setValueNotifyingHost(LinkPairing::toParameter(p.pairingNumber.load()));
    EXPECT_EQ(saved(q), state);
}

TEST_F(SavedTake, ASaveRacingEditsSeesOneSetOfEditsOrTheOther)
{
    // The host saves on its own thread while the message thread keeps
    // replacing the lead's edits: every save holds one whole set.
    captureAndTranscribe();
    const size_t notes = take.notes.size();
    std::latch start(2);
    std::atomic<bool> done { false };
    std::vector<juce::MemoryBlock> states;
    std::thread host([&] {
        start.arrive_and_wait();
        for (int k = 0; k < 20; ++k)
            states.push_back(saved(p));
        done = true;
    });
    start.arrive_and_wait();
    for (int k = 0; !done.load(); ++k)
        p.runTestEdit(k % 2 == 0 ? "50" : "-25");
    host.join();

    for (const auto& state : states)
    {
        const auto read = readBack(state);
        ASSERT_EQ(read.outcome, ProjectStateRead::Outcome::read);
        if (read.state.edits.empty())
            continue; // saved before the first edit
        ASSERT_EQ(read.state.edits.size(), notes);
        const double cents = read.state.edits.begin()->second.cents;
        for (const auto& [index, edit] : read.state.edits)
            EXPECT_EQ(edit.cents, cents) << "note " << index;
    }
}

// A saved project with one byte changed in its edit count (which once cost
// every edit and the take, silently, and the next save made it for good):
// the notes, every edit, the voices and the take come back; the log and the
// window's readings say what was damaged; and saves give the project back
// as it came until a window has read that, then the whole of what was read.
TEST_F(SavedTake, ADamagedProjectKeepsWhatSurvivesAndIsNotSavedOverUnseen)
{
    captureAndTranscribe();
    std::map<int, NoteEdit> edits;
    for (int i = 0; i < static_cast<int>(take.notes.size()); ++i)
        edits[i] = rendertest::cents(i % 2 == 0 ? 100.0 : -30.0);
    {
        const std::lock_guard<std::mutex> lock(p.stateMutex);
        p.retuner.setEdits(edits);
        p.voices.resize(2);
    }
    const auto state = saved(p);
    const stateindex::Found index =
        stateindex::findIndex(static_cast<const uint8_t*>(state.getData()), state.getSize());
    ASSERT_TRUE(index.present);
    juce::MemoryBlock damaged(state);
    static_cast<uint8_t*>(damaged.getData())[index.starts[stateindex::edits] + 3] ^= 0x80; // the count < 0

    harness::TruthTranscriber idle(take);
    SorvaneVorizProcessor q(idle.seams());
    harness::LogMark log;
    q.setStateInformation(damaged.getData(), static_cast<int>(damaged.getSize()));
    harness::Driver dq(q, kRate, 512);
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto r = q.analysis.result();
        return r != nullptr && q.snapshots.adopted() == r;
    }));
    dq.tick();
    EXPECT_EQ(q.analysis.result()->notes.size(), take.notes.size());
    EXPECT_EQ(q.retuner.edits(), edits);
    EXPECT_EQ(q.voices.size(), 2u);
    EXPECT_TRUE(q.takeAudioPresent.load()) << "the take came back from the project";
    EXPECT_EQ(log.with("the note edits").size(), 1u);

    EXPECT_EQ(saved(q), damaged) << "nothing is saved over the project before the user has seen it";
    TrackDoor::WindowReadings shown;
    ASSERT_TRUE(harness::pumpUntil([&] { return q.readWindowReadings(shown); }));
    EXPECT_TRUE(shown.projectDamage.contains("the note edits")) << shown.projectDamage;

    const auto after = saved(q);
    EXPECT_NE(after, damaged);
    const auto reread = readBack(after);
    EXPECT_EQ(reread.damage, "");
    EXPECT_EQ(reread.state.edits, edits) << "the save keeps everything that was read";
    EXPECT_EQ(reread.state.voices.size(), 2u);
    EXPECT_NE(reread.state.embedded, nullptr);
}

// A saved project cut short in the middle of its embedded take (a disk that
// filled during the save): the take once went whole, unsaid, though its
// first half was there, and the next save made that for good. The notes, the
// edits and the take up to the cut come back (silence after it), the log and
// the window's readings say the project was cut short, and every save gives
// the cut bytes back, after a window showed them too, until the user changes
// something on the track: then what was read is saved, take and all.
TEST_F(SavedTake, AProjectCutShortKeepsWhatCameBeforeTheCutAndIsGivenBackUntilNewWork)
{
    captureAndTranscribe();
    std::map<int, NoteEdit> edits;
    for (int i = 0; i < static_cast<int>(take.notes.size()); ++i)
        edits[i] = rendertest::cents(i % 2 == 0 ? 100.0 : -30.0);
    {
        const std::lock_guard<std::mutex> lock(p.stateMutex);
        p.retuner.setEdits(edits);
    }
    const auto state = saved(p);
    const stateindex::Found index =
        stateindex::findIndex(static_cast<const uint8_t*>(state.getData()), state.getSize());
    ASSERT_TRUE(index.present);
    const size_t takeStart = index.starts[stateindex::embeddedTake], takeEnd = index.starts[stateindex::voices];
    const juce::MemoryBlock cut(state.getData(), takeStart + (takeEnd - takeStart) / 2);

    harness::TruthTranscriber idle(take);
    SorvaneVorizProcessor q(idle.seams());
    harness::LogMark log;
    q.setStateInformation(cut.getData(), static_cast<int>(cut.getSize()));
    harness::Driver dq(q, kRate, 512);
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto r = q.analysis.result();
        return r != nullptr && q.snapshots.adopted() == r;
    }));
    // A take that came damaged is read from the take cache when it can be,
    // else put in place as it came: either way on a later tick.
    ASSERT_TRUE(harness::pumpUntil([&] {
        dq.tick();
        return q.takeAudioPresent.load();
    })) << "the take up to the cut came back";
    EXPECT_EQ(q.analysis.result()->notes.size(), take.notes.size());
    EXPECT_EQ(q.retuner.edits(), edits);
    ASSERT_NE(q.retuner.audio(), nullptr);
    EXPECT_EQ(q.retuner.audio()->size(), take.samples.size()) << "silence after the cut";
    EXPECT_NEAR((*q.retuner.audio())[take.samples.size() / 4], take.samples[take.samples.size() / 4], 1e-5f);
    EXPECT_EQ(log.with("the state was cut short").size(), 1u);

    EXPECT_EQ(saved(q), cut) << "before a window showed it";
    TrackDoor::WindowReadings shown;
    ASSERT_TRUE(harness::pumpUntil([&] { return q.readWindowReadings(shown); }));
    EXPECT_TRUE(shown.projectCut);
    EXPECT_TRUE(shown.projectDamage.contains("cut short")) << shown.projectDamage;
    EXPECT_TRUE(shown.projectDamage.contains("the take's audio from")) << shown.projectDamage;
    EXPECT_EQ(saved(q), cut) << "after a window showed it, with nothing new done";

    // New work: an edit, as the window makes one.
    edits[0] = rendertest::cents(200.0);
    {
        const std::lock_guard<std::mutex> lock(q.stateMutex);
        q.retuner.setEdits(edits);
    }
    q.projectChanged();
    const auto reread = readBack(saved(q));
    ASSERT_EQ(reread.outcome, ProjectStateRead::Outcome::read);
    EXPECT_EQ(reread.damage, "");
    EXPECT_EQ(reread.state.edits, edits);
    ASSERT_NE(reread.state.embedded, nullptr);
    EXPECT_EQ(reread.state.embedded->channel0.size(), take.samples.size());
}

// A state that cannot be read at all (another magic, a few bytes) once left
// the track an empty project, unsaid, and the next save wrote that over the
// project. What the track held goes, the log and the window's readings say
// the saved project could not be read, and every save gives the host back
// the bytes it gave, after a window has shown it too, until new work starts
// on the track: then the new work is saved.
TEST_F(SavedTake, AStateThatCannotBeReadIsGivenBackUntilNewWorkStarts)
{
    captureAndTranscribe();
    juce::MemoryBlock otherMagic(saved(p));
    std::memcpy(otherMagic.getData(), "RIFF", 4);
    const juce::MemoryBlock cases[] = { otherMagic, juce::MemoryBlock("TVST\x28", 5) };
    for (const auto& bytes : cases)
    {
        SCOPED_TRACE(bytes.getSize());
        ASSERT_NE(p.analysis.result(), nullptr) << "the track holds work";
        harness::LogMark log;
        p.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        ASSERT_TRUE(harness::pumpUntil([&] { return p.snapshots.adopted() == nullptr; }));
        EXPECT_EQ(p.analysis.result(), nullptr);
        EXPECT_EQ(log.with("the saved project could not be read").size(), 1u);
        EXPECT_EQ(saved(p), bytes) << "before a window showed it";
        TrackDoor::WindowReadings shown;
        ASSERT_TRUE(harness::pumpUntil([&] { return p.readWindowReadings(shown); }));
        EXPECT_TRUE(shown.projectUnreadable.contains("could not be read")) << shown.projectUnreadable;
        EXPECT_TRUE(p.keepsNewerState()) << "a drop asks before replacing it";
        EXPECT_EQ(saved(p), bytes) << "after a window showed it";

        // New work: Capture turned on again and the take captured and
        // transcribed anew.
        p.captureOn = true;
        captureAndTranscribe();
        const auto read = readBack(saved(p));
        ASSERT_EQ(read.outcome, ProjectStateRead::Outcome::read);
        ASSERT_NE(read.state.result, nullptr);
        EXPECT_EQ(read.state.result->notes.size(), take.notes.size());
        ASSERT_TRUE(harness::pumpUntil([&] { return p.readWindowReadings(shown); }));
        EXPECT_EQ(shown.projectUnreadable, "");
        EXPECT_FALSE(p.keepsNewerState());
    }
}

TEST(ProcessorState, ARestoreFromTheHostsThreadIsPutInPlaceOnTheMessageThread)
{
    SorvaneVorizProcessor a;
    a.mix = 0.75f;
    a.beatsPerBar = 3;
    const auto state = saved(a);

    SorvaneVorizProcessor b;
    std::atomic<bool> done { false };
    std::thread host([&] {
        b.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        done = true;
    });
    ASSERT_TRUE(harness::pumpUntil([&] { return done.load(); }));
    host.join();
    EXPECT_FLOAT_EQ(b.mix.load(), 0.75f) << "in place when the call returns";
    EXPECT_EQ(b.beatsPerBar.load(), 3);
}

// A newer version's state holds this track's notes, and what a save writes
// is its bytes: a take played through the insert meanwhile is not
// transcribed (notes made of it would be dropped by every save).
TEST_F(SavedTake, ATakePlayedOverANewerStateIsNotTranscribed)
{
    juce::MemoryBlock newer;
    newer.append("TVST", 4);
    const int32_t version = 41;
    newer.append(&version, 4);
    newer.append("what a later version holds", 26);
    p.setStateInformation(newer.getData(), static_cast<int>(newer.getSize()));
    harness::LogMark log;

    d.stand(200);
    d.play({ take.samples }, kStart);
    d.stand(1500); // the DAW stopped: the timer's transcription step has run
    EXPECT_EQ(log.with("what was played is not transcribed: this track keeps a newer version's notes").size(), 1u);
    EXPECT_FALSE(p.transcriptionWanted.load());
    EXPECT_EQ(p.analysis.result(), nullptr);
    {
        const std::lock_guard<std::mutex> lock(transcriber.seen->mutex);
        EXPECT_EQ(transcriber.seen->jobs, 0);
    }
    EXPECT_EQ(saved(p), newer);
}

TEST(ProcessorState, ANewerStateIsKeptAsItCame)
{
    juce::MemoryBlock newer;
    newer.append("TVST", 4);
    const int32_t version = 41;
    newer.append(&version, 4);
    newer.append("what a later version holds", 26);

    SorvaneVorizProcessor p;
    p.mix = 0.5f;
    UndoStep step;
    step.scale = 3;
    p.history.push(std::move(step));
    harness::LogMark log;
    p.setStateInformation(newer.getData(), static_cast<int>(newer.getSize()));
    EXPECT_EQ(saved(p), newer);
    EXPECT_TRUE(p.history.empty()) << "its steps were of the project that went";
    EXPECT_FLOAT_EQ(p.mix.load(), 0.5f) << "the values stay";
    EXPECT_EQ(log.with("a project from a newer version (state 41, this reads 40): kept as it is").size(), 1u);

    // An older state replaces it.
    SorvaneVorizProcessor fresh;
    const auto older = saved(fresh);
    p.setStateInformation(older.getData(), static_cast<int>(older.getSize()));
    EXPECT_EQ(saved(p), older);
}

TEST_F(SavedTake, AStateWithoutATranscriptionTakesTheTranscriptionAway)
{
    captureAndTranscribe();
    {
        const std::lock_guard<std::mutex> lock(p.stateMutex);
        p.voices.resize(1);
    }
    for (const double cents : { 0.0, 40.0 })
    {
        UndoStep step;
        step.result = p.analysis.result();
        if (cents != 0.0)
            step.edits[0] = rendertest::cents(cents);
        p.history.push(std::move(step));
    }
    ASSERT_TRUE(p.history.canUndo());
    SorvaneVorizProcessor fresh;
    const auto empty = saved(fresh);
    fresh.followLink(); // it links under the number it drew as it opened
    p.setStateInformation(empty.getData(), static_cast<int>(empty.getSize()));
    ASSERT_TRUE(harness::pumpUntil([&] { return p.snapshots.adopted() == nullptr; }));
    EXPECT_EQ(p.analysis.result(), nullptr);
    EXPECT_EQ(p.retuner.result(), nullptr);
    EXPECT_TRUE(p.voices.empty());
    EXPECT_TRUE(p.history.empty()) << "an undo would bring back notes the project does not hold";
    EXPECT_EQ(readBack(empty).state.pairingNumber, fresh.openingNumber.load()) << "drawn as it opened";
    const int own = p.pairingNumber.load();
    d.tick();
    EXPECT_EQ(p.pairingNumber.load(), own) << "a number another instance holds leaves the instance its own";
    EXPECT_EQ(saved(p), empty) << "and gives back the state's";
}

// A save carries the take only while "embedTake" is on; with it off the
// waveform and spectrum pictures go in instead, unless the take cache can
// give the audio back (the pictures are then drawn again from it).
TEST_F(SavedTake, TheTakeGoesInOnlyAsTheSettingSaysAndThePicturesOnlyWhereNothingBringsTheAudioBack)
{
    captureAndTranscribe();
    ASSERT_TRUE(p.workerJobs.waitIdle(30000)); // the take cache written
    const auto cached = cachedTakeFile(*p.analysis.result());
    ASSERT_TRUE(cached.existsAsFile());
    struct Default
    {
        ~Default() { Settings::instance().set("embedTake", true); }
    } backToDefault;

    const struct
    {
        const char* what;
        bool embedSetting, cacheFile, embedded, pictures;
    } cases[] = {
        { "embedded", true, true, true, false },
        { "not embedded, in the take cache", false, true, false, false },
        { "not embedded and not cached", false, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Settings::instance().set("embedTake", c.embedSetting));
        if (!c.cacheFile)
            ASSERT_TRUE(cached.deleteFile());
        const auto read = readBack(saved(p));
        ASSERT_NE(read.state.result, nullptr);
        EXPECT_EQ(read.state.embedded != nullptr, c.embedded);
        EXPECT_EQ(!read.state.result->overview64->empty(), c.pictures);
    }
}

// A take saved without its audio ("embedTake" off, nothing in the take
// cache) and reopened gets the audio from the capture once the user played
// it through. A DAW that stops sending blocks at its stop, without a last
// stopped block, stands after 1.5 s for this step too (the take stayed
// without audio for good, and saving and dragging kept asking to play it).
TEST_F(SavedTake, AReopenedTakeIsTakenFromTheCaptureOnceADawThatStopsSendingBlocksStands)
{
    captureAndTranscribe();
    ASSERT_TRUE(p.workerJobs.waitIdle(30000)); // the take cache written
    struct Default
    {
        ~Default() { Settings::instance().set("embedTake", true); }
    } backToDefault;
    ASSERT_TRUE(Settings::instance().set("embedTake", false));
    ASSERT_TRUE(cachedTakeFile(*p.analysis.result()).deleteFile());
    const auto state = saved(p);
    ASSERT_EQ(readBack(state).state.embedded, nullptr);

    harness::TruthTranscriber idle(take);
    SorvaneVorizProcessor q(idle.seams());
    q.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    harness::Driver dq(q, kRate, 512);
    ASSERT_TRUE(harness::pumpUntil([&] {
        const auto r = q.analysis.result();
        return r != nullptr && q.snapshots.adopted() == r;
    }));
    dq.tick();
    ASSERT_FALSE(q.takeAudioPresent.load()) << "nothing brought the audio back";

    dq.play({ take.samples }, kStart); // played through; then no block comes
    dq.stand(1400);
    EXPECT_FALSE(q.takeAudioPresent.load()) << "the last block 1.4 s ago: the DAW may play on";
    dq.stand(200);
    ASSERT_TRUE(q.takeAudioPresent.load()) << "no block for 1.5 s: the DAW stands";
    ASSERT_NE(q.retuner.audio(), nullptr);
    ASSERT_EQ(q.retuner.audio()->size(), take.samples.size());
    EXPECT_NEAR((*q.retuner.audio())[take.samples.size() / 4], take.samples[take.samples.size() / 4], 1e-6f);
}

// A note operation hands the analysis a new result of the same transcription
// with its edits, which the track adopts on a later message-thread turn; a
// save in between carries those edits (or the lead's own, when they are to
// be kept). A result of another transcription waiting to be adopted goes
// with the edits the project brought for it.
TEST_F(SavedTake, ASaveBeforeAResultIsAdoptedCarriesTheEditsOfThatResult)
{
    captureAndTranscribe();
    const auto current = p.analysis.result();
    const std::map<int, NoteEdit> live { { 0, rendertest::cents(11.0) } };
    const std::map<int, NoteEdit> handed { { 1, rendertest::cents(22.0) } };
    const std::map<int, NoteEdit> restored { { 2, rendertest::cents(33.0) } };
    {
        const std::lock_guard<std::mutex> lock(p.stateMutex);
        p.retuner.setEdits(live);
        p.restoredEdits = restored;
    }
    EXPECT_EQ(readBack(saved(p)).state.edits, live) << "adopted";

    p.setResult(std::make_shared<AnalysisResult>(*current), nullptr, handed);
    EXPECT_EQ(readBack(saved(p)).state.edits, handed) << "handed in, not adopted yet";
    p.keepLiveEdits = true;
    EXPECT_EQ(readBack(saved(p)).state.edits, live) << "the lead's own kept";

    auto other = std::make_shared<AnalysisResult>(*current);
    other->id = AnalysisResult::nextId();
    p.setResult(other, nullptr, handed);
    EXPECT_EQ(readBack(saved(p)).state.edits, restored) << "another transcription";
}

// A project restored while a transcription runs stops it: the take it was
// transcribing never replaces what the project holds (its notes, or none).
TEST(ProcessorState, ARestoreStopsATranscriptionStillRunning)
{
    const auto take = eightSeconds();
    for (const bool withTranscription : { false, true })
    {
        SCOPED_TRACE(withTranscription);
        juce::MemoryBlock state;
        {
            harness::TruthTranscriber truth(take);
            SorvaneVorizProcessor saver(truth.seams());
            harness::Driver d(saver, kRate, 512);
            if (withTranscription)
            {
                d.stand(200);
                d.play({ take.samples }, kStart);
                d.stand(1500);
                ASSERT_TRUE(harness::pumpUntil([&] { return saver.analysis.result() != nullptr; }));
            }
            saver.getStateInformation(state);
        }

        // The transcriber holds the job until the restore is in.
        std::latch entered(1), release(1);
        harness::TruthTranscriber truth(take);
        auto seams = truth.seams();
        seams.transcribe =
            [&entered, &release, transcribe = seams.transcribe](const std::vector<float>& samples, double rate,
                                                                const std::function<void(double)>& report) {
            entered.count_down();
            release.wait();
            return transcribe(samples, rate, report);
        };
        SorvaneVorizProcessor p(seams);
        struct Release
        {
            std::latch& latch;
            bool done = false;
            void now()
            {
                if (!std::exchange(done, true))
                    latch.count_down();
            }
            ~Release() { now(); }
        } releaseAtEnd { release };
        harness::Driver d(p, kRate, 512);
        p.analysis.analyse(std::make_shared<const std::vector<float>>(take.samples), kRate, 0.0, "the running take");
        entered.wait();
        p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        releaseAtEnd.now();
        ASSERT_TRUE(harness::pumpUntil([&] { return p.analysis.jobsEnded.load() >= 1; }));
        d.tick();

        const auto result = p.analysis.result();
        if (!withTranscription)
        {
            EXPECT_EQ(result, nullptr);
            continue;
        }
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->name, "playback") << "the project's transcription";
        EXPECT_DOUBLE_EQ(result->offset, 1.0);
    }
}

} // namespace sorvane_voriz_processor_state_test
