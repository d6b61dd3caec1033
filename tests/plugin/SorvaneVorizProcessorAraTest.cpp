// The processor bound to an ARA document, the test playing the host through
// our own ARA model: the roles and the regions they give, the composed take
// and its transcription, region moves (also while the take is transcribed),
// content updates and deleted sources (also for a view alone),
// the archive's state restored before the first read, the rate fallbacks,
// the reader job's reports, the pass-through before the take is composed,
// and a processor destroyed while its sources are being read.
#include "plugin/AraControllerMap.h"
#include "plugin/SorvaneVorizProcessor.h"

#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/juce/AraScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <latch>
#include <thread>

namespace sorvane_voriz_processor_ara_test
{

namespace
{
constexpr double kRate = 48000.0;

/** A transcriber that finds one note in any take and keeps what it got;
    the job the test names is held until the test releases it. */
struct CountingTranscriber
{
    struct Seen
    {
        std::mutex mutex;
        int jobs = 0;
        size_t samples = 0;
        double rate = 0.0;
        std::atomic<int> holdJob { 0 }; ///< 1 = the first job; 0 = none held
        std::atomic<bool> holding { false };
        std::atomic<bool> released { false };
        std::latch release { 1 };
    };

    Analysis::Seams seams() const
    {
        Analysis::Seams s;
        auto seenNow = seen;
        s.transcribe =
            [seenNow](const std::vector<float>& samples, double sampleRate, const std::function<void(double)>&) {
            int job = 0;
            {
                const std::lock_guard<std::mutex> lock(seenNow->mutex);
                job = ++seenNow->jobs;
                seenNow->samples = samples.size();
                seenNow->rate = sampleRate;
            }
            if (job == seenNow->holdJob.load())
            {
                seenNow->holding = true;
                seenNow->release.wait();
            }
            voice::Transcription out;
            voice::Note note;
            note.start = 0.1;
            note.length = 0.5;
            note.pitch = 57.0;
            note.key = 57;
            note.velocity = 90;
            out.notes.push_back(note);
            out.key = voice::Key { 9, false };
            return out;
        };
        s.loadLyricModels = [](juce::String& error) {
            error = "no word models in this test";
            return std::shared_ptr<LyricModels>();
        };
        return s;
    }

    int jobs() const
    {
        const std::lock_guard<std::mutex> lock(seen->mutex);
        return seen->jobs;
    }

    /** Holds job `job` (1 = the first) inside the transcriber. */
    void hold(int job) { seen->holdJob = job; }
    /** The held job waits inside the transcriber. */
    bool held() const
    {
        return harness::pumpUntil([&] { return seen->holding.load(); });
    }
    void release()
    {
        if (!seen->released.exchange(true))
            seen->release.count_down();
    }

    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

double sine(double hz, double t, int channel)
{
    return 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * hz * t + 0.5 * channel);
}

bool hasLine(const harness::LogMark& log, const std::string& line)
{
    const auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/** The host's document: a stereo source (220 Hz, 4 s) with modification
    m1 and a mono one (330 Hz, 3 s) with m2, three regions on one sequence,
    placed out of their timeline order. */
struct Document
{
    Document()
    {
        first = dc.createAudioSource("lead take", "src1", arascript::sineSamples(kRate, 2, 4.0, 220.0));
        second = dc.createAudioSource("", "src2", arascript::sineSamples(kRate, 1, 3.0, 330.0));
        m1 = dc.createAudioModification(first, "m1");
        m2 = dc.createAudioModification(second, "m2");
        sequence = dc.createRegionSequence("Lead");
        late = dc.createPlaybackRegion(m2, sequence, arascript::place(4.0, 0.0, 1.5));
        early = dc.createPlaybackRegion(m1, sequence, arascript::place(1.0, 0.5, 1.0));
        middle = dc.createPlaybackRegion(m1, sequence, arascript::place(2.5, 2.0, 1.0));
    }

    std::vector<ARAPlaybackRegion*> all() const { return { late, early, middle }; }

    SorvaneDocumentController plugin;
    ARADocumentController& dc = *plugin.getDocumentController();
    ARAAudioSource* first = nullptr;
    ARAAudioSource* second = nullptr;
    ARAAudioModification* m1 = nullptr;
    ARAAudioModification* m2 = nullptr;
    ARARegionSequence* sequence = nullptr;
    ARAPlaybackRegion* late = nullptr;
    ARAPlaybackRegion* early = nullptr;
    ARAPlaybackRegion* middle = nullptr;
};

/** One follow step, and the read it started to its last report. */
void follow(SorvaneVorizProcessor& p)
{
    p.followAra();
    ASSERT_TRUE(harness::pumpUntil([&] { return !p.araReading; }));
}

/** An instance bound to the document as its playback renderer for the three
    regions, prepared at 48 kHz and driven by hand. */
class AraInstance : public ::testing::Test
{
protected:
    AraInstance() : p(transcriber.seams()), d(p, kRate, 512) {}
    ~AraInstance() override { transcriber.release(); } // a held job ends before the processor goes

    void bind()
    {
        ASSERT_TRUE(doc.dc.bind(p, araPlaybackRendererRole));
        for (auto* region : doc.all())
            p.getPlaybackRenderer()->addPlaybackRegion(region);
    }

    /** Waits until the lead Retuner holds the analysis's current result
        (adopted on the message thread). */
    void waitForAdoption(int jobs)
    {
        ASSERT_TRUE(harness::pumpUntil([&] {
            return transcriber.jobs() == jobs && p.analysis.result() != nullptr && !p.analysis.busy.load() &&
                   p.retuner.result() == p.analysis.result();
        }));
    }

    void move(ARAPlaybackRegion* region, double by)
    {
        auto where =
            arascript::place(region->getStartInPlaybackTime() + by, region->getDurationInPlaybackTime(),
                             region->getStartInAudioModificationTime(), region->getDurationInAudioModificationTime());
        doc.dc.updatePlaybackRegionProperties(region, where);
    }

    Document doc;
    CountingTranscriber transcriber;
    SorvaneVorizProcessor p;
    harness::Driver d;
};
} // namespace

TEST_F(AraInstance, ComposesTheTakeFromTwoSourcesAndThreeRegionsAndTranscribesIt)
{
    harness::LogMark log;
    bind();
    p.followAra();
    EXPECT_EQ(p.controller, &doc.dc);
    EXPECT_EQ(AraControllerMap::instance().processorsOf(&doc.dc), AraControllerMap::Processors { &p });
    EXPECT_TRUE(p.araReading);
    EXPECT_TRUE(p.araReadPending.load());
    ASSERT_TRUE(harness::pumpUntil([&] { return !p.araReading; }));
    EXPECT_FALSE(p.araReadPending.load());

    EXPECT_TRUE(hasLine(log, "playback renderer: 3 region(s) [4.00..5.50 s from 0.00] [1.00..2.00 s from 0.50] "
                             "[2.50..3.50 s from 2.00]"));
    EXPECT_TRUE(hasLine(log, "read a source: 192000 samples at 48000 Hz, 2 channel(s), peak 0.500"));
    EXPECT_TRUE(hasLine(log, "read a source: 144000 samples at 48000 Hz, 1 channel(s), peak 0.500"));
    EXPECT_TRUE(hasLine(log, "composed 4.50 s from 1.00 s at 48000 Hz; transcribing"));

    // The records in timeline order, the take from the first region's start.
    ASSERT_EQ(p.regions.size(), 3u);
    EXPECT_EQ(p.regions[0].playStart, 1.0);
    EXPECT_EQ(p.regions[1].playStart, 2.5);
    EXPECT_EQ(p.regions[2].playStart, 4.0);
    EXPECT_EQ(p.regions[2].modificationId, "m2");
    EXPECT_TRUE(p.takeComposed.load());
    EXPECT_EQ(p.araTakeStart.load(), 1.0);
    EXPECT_EQ(p.composeCount.load(), 1);
    EXPECT_EQ(p.stretchedRegions, 0);
    EXPECT_EQ(p.sourceAudio.size(), 2u);
    EXPECT_DOUBLE_EQ(p.takeLength.load(), 4.5);

    // Each region laid at its place: mid is the channels' mean, side only
    // where the stereo source plays.
    const auto take = p.snapshots.composedTake();
    ASSERT_NE(take.mid, nullptr);
    ASSERT_NE(take.side, nullptr);
    ASSERT_EQ(take.mid->size(), 216000u);
    struct Probe
    {
        double timeline;
        double hz;
        double sourceTime;
        bool stereo;
    };
    for (const auto& probe : { Probe { 1.25, 220.0, 0.75, true }, Probe { 3.0, 220.0, 2.5, true },
                               Probe { 4.75, 330.0, 0.75, false }, Probe { 2.25, 0.0, 0.0, false } })
    {
        SCOPED_TRACE(probe.timeline);
        const auto k = static_cast<size_t>(std::llround((probe.timeline - 1.0) * kRate));
        const double t = static_cast<double>(std::llround(probe.sourceTime * kRate)) / kRate;
        const double x0 = probe.hz > 0.0 ? sine(probe.hz, t, 0) : 0.0;
        const double x1 = probe.stereo ? sine(probe.hz, t, 1) : x0;
        EXPECT_NEAR((*take.mid)[k], (x0 + x1) / 2.0, 1e-6);
        EXPECT_NEAR((*take.side)[k], probe.stereo ? (x0 - x1) / 2.0 : 0.0, 1e-6);
    }

    // The analysis got the take under the name of its clips.
    waitForAdoption(1);
    const auto result = p.analysis.result();
    EXPECT_EQ(result->name, "3 clips");
    EXPECT_DOUBLE_EQ(result->offset, 1.0);
    EXPECT_EQ(transcriber.seen->samples, 216000u);
    EXPECT_EQ(transcriber.seen->rate, kRate);
    EXPECT_EQ(*p.retuner.audio(), *take.mid);

    // The same regions again: nothing to do.
    p.followAra();
    EXPECT_FALSE(p.araReading);
    const auto claim = p.archiveClaim();
    ASSERT_TRUE(claim.has_value());
    EXPECT_EQ(claim->ids, (std::vector<std::string> { "m1", "m2" }));
}

TEST(AraFollowing, TheRoleAndTheRegionsItGives)
{
    // Regions by their index in Document::all(): 0 late, 1 early, 2 middle.
    struct Case
    {
        const char* name;
        bool bound = true;
        uint32_t roles = 0;
        std::vector<int> rendererRegions {};
        bool window = false;
        std::vector<int> selectedRegions {};
        bool selectSequence = false;
        std::optional<ARAContentTimeRange> range {};
        std::string line;
        bool fromDocument = false;
        std::string rolesBound {}; // the binding's line after "roles:"
    };
    const auto all = " [4.00..5.50 s from 0.00] [1.00..2.00 s from 0.50] [2.50..3.50 s from 2.00]";
    const std::vector<Case> cases {
        { .name = "a playback renderer and a view",
          .roles = araPlaybackRendererRole | araEditorViewRole,
          .rendererRegions = { 1 },
          .window = true,
          .selectedRegions = { 2 },
          .line = "playback renderer: 1 region(s) [1.00..2.00 s from 0.50]",
          .rolesBound = " playback editor-view" },
        { .name = "an editor renderer and a view",
          .roles = araEditorRendererRole | araEditorViewRole,
          .rendererRegions = { 2 },
          .line = "editor renderer: 1 region(s) [2.50..3.50 s from 2.00]",
          .rolesBound = " editor-renderer editor-view" },
        { .name = "a view, its window closed",
          .roles = araEditorViewRole,
          .selectedRegions = { 1 },
          .line = std::string("editor view (the document's regions): 3 region(s)") + all,
          .fromDocument = true,
          .rolesBound = " editor-view" },
        { .name = "a view with its window: the selected regions before the sequences",
          .roles = araEditorViewRole,
          .window = true,
          .selectedRegions = { 2 },
          .selectSequence = true,
          .line = "editor view: 1 region(s) [2.50..3.50 s from 2.00]",
          .rolesBound = " editor-view" },
        { .name = "a view with its window: a sequence over a time range",
          .roles = araEditorViewRole,
          .window = true,
          .selectSequence = true,
          .range = ARAContentTimeRange { 1.5, 1.5 },
          .line = "editor view: 2 region(s) [1.00..2.00 s from 0.50] [2.50..3.50 s from 2.00]",
          .rolesBound = " editor-view" },
        { .name = "a view with its window: a whole sequence",
          .roles = araEditorViewRole,
          .window = true,
          .selectSequence = true,
          .line = std::string("editor view: 3 region(s)") + all,
          .rolesBound = " editor-view" },
        { .name = "a playback renderer without regions never takes the document's",
          .roles = araPlaybackRendererRole | araEditorViewRole,
          .line = "playback renderer: 0 region(s)",
          .rolesBound = " playback editor-view" },
        { .name = "bound in no role", .line = "bound, but in no role" },
        { .name = "not bound",
          .bound = false,
          .line = std::string("not bound to ARA (") + juce::PluginHostType().getHostDescription() + ", " +
                  juce::AudioProcessor::getWrapperTypeDescription(juce::AudioProcessor::wrapperType_Undefined) + ")" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Document doc;
        const auto regions = doc.all();
        harness::LogMark log;
        {
            CountingTranscriber transcriber;
            SorvaneVorizProcessor p(transcriber.seams());
            p.stopHousekeepingTimer();
            if (c.bound)
            {
                ASSERT_TRUE(doc.dc.bind(p, c.roles));
            }
            for (int i : c.rendererRegions)
            {
                if (p.getPlaybackRenderer() != nullptr)
                    p.getPlaybackRenderer()->addPlaybackRegion(regions[static_cast<size_t>(i)]);
                else
                    p.getEditorRenderer()->addPlaybackRegion(regions[static_cast<size_t>(i)]);
            }
            if (auto* view = p.getEditorView())
            {
                std::vector<ARAPlaybackRegion*> selected;
                for (int i : c.selectedRegions)
                    selected.push_back(regions[static_cast<size_t>(i)]);
                std::vector<ARARegionSequence*> sequences;
                if (c.selectSequence)
                    sequences.push_back(doc.sequence);
                view->notifySelection(ARAViewSelection(selected, sequences, c.range));
            }
            std::unique_ptr<juce::AudioProcessorEditor> window(c.window ? p.createEditorIfNeeded() : nullptr);

            // The binding's line has no instance address (the mark takes its
            // first word for one).
            if (c.bound)
            {
                EXPECT_TRUE(hasLine(log, "an instance bound, roles:" + c.rolesBound));
            }

            p.followAra();
            EXPECT_TRUE(hasLine(log, c.line)) << c.line;
            const bool someRegions =
                c.line.find(" region(s)") != std::string::npos && c.line.find(": 0 region(s)") == std::string::npos;
            EXPECT_EQ(p.araReading, someRegions) << "a read starts for the regions found, and only then";
            EXPECT_EQ(p.regionsFromDocument, c.fromDocument);
            EXPECT_EQ(p.controller, c.bound && c.roles != 0 ? &doc.dc : nullptr);
            EXPECT_EQ(p.emptyPlaybackRenderer.load(), p.getPlaybackRenderer() != nullptr && c.rendererRegions.empty());
            ASSERT_TRUE(harness::pumpUntil([&] { return !p.araReading; }));
            window.reset();
        }
        EXPECT_TRUE(AraControllerMap::instance().processorsOf(&doc.dc).empty()) << "left with the instance";
    }
}

TEST_F(AraInstance, MovingEveryRegionMovesTheTakeAndMovingOneReadsAgain)
{
    bind();
    follow(p);
    waitForAdoption(1);
    NoteEdit raised;
    raised.cents = 30.0;
    p.retuner.setEdits({ { 0, raised } });
    harness::LogMark log;

    // All three by 2 s: nothing is read, the take and its notes move, the
    // edits stay.
    for (auto* region : doc.all())
        move(region, 2.0);
    p.followAra();
    EXPECT_FALSE(p.araReading) << "no read";
    EXPECT_EQ(p.araTakeStart.load(), 3.0);
    EXPECT_EQ(p.regions.front().playStart, 3.0);
    ASSERT_TRUE(harness::pumpUntil([&] { return p.retuner.result() != nullptr && p.retuner.result()->offset == 3.0; }));
    EXPECT_EQ(p.analysis.result()->offset, 3.0);
    EXPECT_EQ(p.retuner.edits().size(), 1u);
    EXPECT_EQ(p.retuner.edits().at(0).cents, 30.0);
    EXPECT_EQ(p.composeCount.load(), 1);
    EXPECT_EQ(transcriber.jobs(), 1);

    // The host renames a modification: taken over without a read.
    doc.dc.updateAudioModificationProperties(doc.m2, "m2 renamed");
    p.followAra();
    EXPECT_FALSE(p.araReading);
    EXPECT_EQ(p.regions.back().modificationId, "m2 renamed");
    EXPECT_EQ(p.archiveClaim()->ids, (std::vector<std::string> { "m1", "m2 renamed" }));

    // One region moves: a new read that reuses both sources, a new take.
    move(doc.middle, 0.25);
    follow(p);
    EXPECT_TRUE(log.with("read a source:").empty()) << "both sources reused";
    EXPECT_TRUE(hasLine(log, "composed 4.50 s from 3.00 s at 48000 Hz; transcribing"));
    EXPECT_EQ(p.composeCount.load(), 2);
    EXPECT_TRUE(p.snapshots.renderHeld.load()) << "the old render belongs to the old take";
    waitForAdoption(2);
    EXPECT_EQ(p.retuner.edits().size(), 1u) << "the edit carried over to the new notes";
}

// Every region moves while the composed take is being transcribed: the
// transcription was asked at the old take start, and is adopted where the
// take starts now, for good (the roll, the guide voice, the MIDI file and the
// drag all place the notes by it); edits waiting for it from the take before
// land on its notes, and the harmony voices keep their place on the take.
// (The result came at the old start and stayed there, 2 s before the audio
// the DAW plays; the waiting edits missed the notes.)
TEST_F(AraInstance, ATranscriptionLandsWhereItsTakeStartsAfterTheRegionsMovedWhileItRan)
{
    struct Case
    {
        const char* name;
        bool again; ///< the take composed again (one region moved) over a transcribed and edited one
    };
    for (const auto& c : { Case { "the first take", false }, Case { "a take composed again", true } })
    {
        SCOPED_TRACE(c.name);
        Document moving;
        CountingTranscriber held;
        SorvaneVorizProcessor q(held.seams());
        harness::Driver dq(q, kRate, 512);
        ASSERT_TRUE(moving.dc.bind(q, araPlaybackRendererRole));
        for (auto* region : moving.all())
            q.getPlaybackRenderer()->addPlaybackRegion(region);
        const auto moveBy = [&](ARAPlaybackRegion* region, double by) {
            moving.dc.updatePlaybackRegionProperties(region,
                                                     arascript::place(region->getStartInPlaybackTime() + by,
                                                                      region->getDurationInPlaybackTime(),
                                                                      region->getStartInAudioModificationTime(),
                                                                      region->getDurationInAudioModificationTime()));
        };
        HarmonyVoice third;
        third.interval = 4;
        third.spans = { { 0.1, 0.6 } };
        if (c.again)
        {
            follow(q);
            ASSERT_TRUE(harness::pumpUntil([&] { return q.retuner.result() != nullptr && !q.analysis.busy.load(); }));
            NoteEdit raised;
            raised.cents = 30.0;
            q.retuner.setEdits({ { 0, raised } });
            q.setVoices({ third });
            held.hold(2);
            moveBy(moving.middle, 0.25);
        }
        else
            held.hold(1);
        follow(q);
        ASSERT_TRUE(held.held());
        ASSERT_EQ(q.araTakeStart.load(), 1.0);

        for (auto* region : moving.all())
            moveBy(region, 2.0);
        q.followAra();
        EXPECT_FALSE(q.araReading) << "a move reads nothing";
        EXPECT_EQ(q.araTakeStart.load(), 3.0);
        drainMessages();
        const auto before = q.analysis.result();
        held.release();
        ASSERT_TRUE(harness::pumpUntil([&] {
            const auto r = q.analysis.result();
            return r != nullptr && !q.analysis.busy.load() && q.retuner.result() == r &&
                   (before == nullptr || r->id != before->id);
        }));
        dq.stand(1000);
        EXPECT_EQ(q.analysis.result()->offset, 3.0);
        ASSERT_NE(q.retuner.result(), nullptr);
        EXPECT_EQ(q.retuner.result()->offset, 3.0) << "a second later";
        if (c.again)
        {
            ASSERT_EQ(q.retuner.edits().count(0), 1u) << "the edit carried to the new notes";
            EXPECT_EQ(q.retuner.edits().at(0).cents, 30.0);
            ASSERT_EQ(q.harmonyVoices().size(), 1u);
            EXPECT_EQ(q.harmonyVoices()[0].spans, third.spans) << "the voice stays on its notes";
        }
    }
}

TEST_F(AraInstance, ContentUpdatesAndDeletedSources)
{
    bind();
    follow(p);
    waitForAdoption(1);
    harness::LogMark log;

    // Names or analysis data changed, not the samples: nothing happens.
    doc.dc.updateAudioSourceContent(doc.first, ARAContentUpdateScopes::samplesRemainAsTheyWere());
    p.followAra();
    EXPECT_FALSE(p.araReading);
    EXPECT_TRUE(log.with("changed").empty());
    EXPECT_FALSE(p.rereadWanted);

    // New samples: that source alone is read again, and the new take is
    // transcribed.
    doc.dc.updateAudioSourceContent(doc.second, ARAContentUpdateScopes::samplesAreAffected(),
                                    arascript::sineSamples(kRate, 1, 3.0, 440.0));
    EXPECT_TRUE(p.rereadWanted);
    EXPECT_TRUE(hasLine(log, "a source's samples changed: read and composed again"));
    follow(p);
    EXPECT_FALSE(p.rereadWanted);
    EXPECT_EQ(log.with("read a source:").size(), 1u);
    EXPECT_EQ(log.with("read a source:").front(),
              "read a source: 144000 samples at 48000 Hz, 1 channel(s), peak 0.500");
    EXPECT_TRUE(hasLine(log, "composed 4.50 s from 1.00 s at 48000 Hz; transcribing"));
    waitForAdoption(2);

    // The same samples once more: the take is the same audio, nothing is
    // transcribed and the earlier buffers stay.
    const auto before = p.snapshots.composedTake();
    doc.dc.updateAudioSourceContent(doc.second, ARAContentUpdateScopes::everythingIsAffected(),
                                    arascript::sineSamples(kRate, 1, 3.0, 440.0));
    follow(p);
    EXPECT_TRUE(hasLine(log, "composed again: the same audio (notes and edits kept)"));
    EXPECT_EQ(p.snapshots.composedTake().mid, before.mid);
    EXPECT_EQ(p.snapshots.composedTake().side, before.side);
    EXPECT_EQ(p.composeCount.load(), 3);
    EXPECT_FALSE(p.analysis.busy.load());
    EXPECT_EQ(transcriber.jobs(), 2);

    // A deleted source: its region goes and the take is composed from the rest.
    doc.dc.destroyAudioSource(doc.second);
    EXPECT_TRUE(hasLine(log, "a source the take is made of was deleted: composed again from what is left"));
    EXPECT_EQ(p.watchedSources.count(doc.second), 0u);
    follow(p);
    EXPECT_EQ(p.regions.size(), 2u);
    EXPECT_TRUE(hasLine(log, "composed 2.50 s from 1.00 s at 48000 Hz; transcribing"));
    EXPECT_EQ(p.sourceAudio.size(), 1u);
}

// An instance bound as an editor view alone keeps the take it composed from
// the document's regions while they stay as they were, but a source of it
// whose samples changed is read again, and a deleted source's region leaves
// the take. (The view kept its take whatever it was told: no read, and the
// read it wanted stayed wanted for good.)
TEST(AraFollowing, AViewAloneReadsAgainWhenASourceChangesOrGoes)
{
    Document doc;
    CountingTranscriber transcriber;
    SorvaneVorizProcessor p(transcriber.seams());
    harness::Driver d(p, kRate, 512);
    ASSERT_TRUE(doc.dc.bind(p, araEditorViewRole));
    harness::LogMark log;
    follow(p);
    ASSERT_EQ(p.regions.size(), 3u);
    EXPECT_TRUE(hasLine(log, "composed 4.50 s from 1.00 s at 48000 Hz; transcribing"));
    ASSERT_TRUE(harness::pumpUntil([&] { return transcriber.jobs() == 1 && p.retuner.result() != nullptr; }));
    follow(p);
    EXPECT_EQ(p.composeCount.load(), 1) << "the same regions: nothing read";

    harness::LogMark changed;
    doc.dc.updateAudioSourceContent(doc.second, ARAContentUpdateScopes::samplesAreAffected(),
                                    arascript::sineSamples(kRate, 1, 3.0, 440.0));
    EXPECT_TRUE(hasLine(changed, "a source's samples changed: read and composed again"));
    follow(p);
    EXPECT_FALSE(p.rereadWanted);
    EXPECT_EQ(p.composeCount.load(), 2);
    EXPECT_EQ(changed.with("read a source:"),
              std::vector<std::string> { "read a source: 144000 samples at 48000 Hz, 1 channel(s), peak 0.500" });
    EXPECT_TRUE(hasLine(changed, "composed 4.50 s from 1.00 s at 48000 Hz; transcribing"));
    const auto transcribed = [&](int jobs) {
        return harness::pumpUntil([&] {
            return transcriber.jobs() == jobs && !p.analysis.busy.load() && p.analysis.result() != nullptr &&
                   p.retuner.result() == p.analysis.result();
        });
    };
    ASSERT_TRUE(transcribed(2));

    harness::LogMark deleted;
    doc.dc.destroyAudioSource(doc.second);
    follow(p);
    EXPECT_FALSE(p.rereadWanted);
    EXPECT_EQ(p.regions.size(), 2u) << "the deleted source's region left the take";
    EXPECT_TRUE(hasLine(deleted, "composed 2.50 s from 1.00 s at 48000 Hz; transcribing"));
    ASSERT_TRUE(transcribed(3));
    EXPECT_DOUBLE_EQ(p.retuner.result()->length, 2.5);
}

TEST_F(AraInstance, TheArchivesStateComesBackBeforeTheFirstReadAndTheSavedTakeKeepsItsNotes)
{
    // The project was saved with this track's state under m1 and m2.
    juce::MemoryBlock saved;
    {
        SorvaneVorizProcessor earlier(transcriber.seams());
        earlier.stopHousekeepingTimer();
        earlier.mix = 0.25f;
        earlier.getStateInformation(saved);
    }
    juce::MemoryOutputStream archive;
    archive.writeInt(SorvaneDocumentController::archiveMagic);
    archive.writeInt(1);
    archive.writeInt(1);
    archive.writeInt(2);
    archive.write("m1", 3);
    archive.write("m2", 3);
    archive.writeInt64(static_cast<juce::int64>(saved.getSize()));
    archive.write(saved.getData(), saved.getSize());
    ARAInputStream in(archive.getMemoryBlock());
    ASSERT_TRUE(doc.dc.restoreObjectsFromStream(in));

    harness::LogMark log;
    bind();
    p.followAra();
    EXPECT_EQ(p.mix.load(), 0.25f) << "the saved state was read";
    EXPECT_TRUE(
        hasLine(log, juce::String::formatted("the track's notes and edits from the project's ARA archive (%d KB)",
                                             static_cast<int>(saved.getSize() >> 10))
                         .toStdString()));

    // The saved transcription is adopted (as the state reader installs it)
    // before the read reports: the composed take is its audio again.
    auto restored = std::make_shared<AnalysisResult>();
    restored->id = AnalysisResult::nextId();
    restored->offset = 1.0005;
    restored->length = 4.47;
    restored->name = "3 clips";
    {
        const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
        p.analysis.current = restored;
    }
    p.adoptResult();
    NoteEdit raised;
    raised.cents = -20.0;
    p.retuner.setEdits({ { 0, raised } });
    ASSERT_TRUE(harness::pumpUntil([&] { return !p.araReading; }));

    EXPECT_TRUE(hasLine(log, "composed: the saved take's audio again (notes and edits kept)"));
    EXPECT_EQ(p.analysis.result(), restored);
    EXPECT_EQ(p.retuner.result(), restored);
    EXPECT_EQ(p.retuner.edits().at(0).cents, -20.0);
    ASSERT_NE(p.retuner.audio(), nullptr);
    EXPECT_EQ(*p.retuner.audio(), *p.snapshots.composedTake().mid);
    EXPECT_EQ(p.audition.takeResult, restored);
    EXPECT_TRUE(p.takeAudioPresent.load());
    EXPECT_FALSE(p.snapshots.renderHeld.load());
    EXPECT_EQ(transcriber.jobs(), 0) << "nothing transcribed";
}

TEST(AraFollowing, TheReadsRateWhenTheProjectHasNone)
{
    struct Case
    {
        const char* name;
        double otherRate; // of another instance on the document; 0: none prepared
        double expected;
    };
    for (const auto& c : { Case { "another instance's", 44100.0, 44100.0 }, Case { "none", 0.0, 48000.0 } })
    {
        SCOPED_TRACE(c.name);
        Document doc;
        CountingTranscriber transcriber;
        SorvaneVorizProcessor other(transcriber.seams()), p(transcriber.seams());
        for (auto* q : { &other, &p })
            q->stopHousekeepingTimer();
        ASSERT_TRUE(doc.dc.bind(other, araEditorViewRole));
        other.followAra(); // entered under the document, reading the document's regions
        ASSERT_TRUE(harness::pumpUntil([&] { return !other.araReading; }));
        if (c.otherRate > 0.0)
            other.prepareToPlay(c.otherRate, 512);
        ASSERT_TRUE(doc.dc.bind(p, araPlaybackRendererRole));
        // A short source of its own: the read resamples it.
        auto* source = doc.dc.createAudioSource("short", "src4", arascript::sineSamples(kRate, 1, 0.5, 220.0));
        p.getPlaybackRenderer()->addPlaybackRegion(
            doc.dc.createPlaybackRegion(doc.dc.createAudioModification(source, "m4"), doc.sequence,
                                        arascript::place(6.0, 0.0, 0.5)));
        follow(p);
        EXPECT_EQ(p.snapshots.composedTake().rate, c.expected);
        EXPECT_EQ(p.sourceAudio.at(source)->rate, c.expected);
    }
}

TEST_F(AraInstance, TheReportsThatEndARead)
{
    bind();

    // A block read that fails: the read ends, and the next step reads again.
    harness::LogMark log;
    doc.first->failReadsAfter(0);
    follow(p);
    EXPECT_TRUE(hasLine(log, "a source could not be read (deleted or changed meanwhile): composed again"));
    EXPECT_TRUE(p.rereadWanted);
    EXPECT_FALSE(p.takeComposed.load());
    EXPECT_FALSE(p.araReadPending.load());
    doc.first->failReadsAfter(-1);
    follow(p);
    EXPECT_TRUE(p.takeComposed.load());
    EXPECT_FALSE(p.rereadWanted);

    // A composition of regions other than the ones being read is dropped.
    p.araReading = true;
    p.araReadPending = true;
    auto other = p.regions;
    other.front().playEnd += 0.5;
    AraComposition take;
    take.mid.assign(100, 0.25f);
    take.rate = kRate;
    const auto before = p.snapshots.composedTake();
    p.araComposed({}, other, take);
    EXPECT_FALSE(p.araReading);
    EXPECT_FALSE(p.araReadPending.load());
    EXPECT_EQ(p.snapshots.composedTake().mid, before.mid);
    EXPECT_EQ(p.composeCount.load(), 1);
    EXPECT_EQ(p.regions.front().playEnd, 2.0);

    // A source the host has not opened for reading yet: no read, every tick
    // tries again.
    doc.dc.enableAudioSourceSamplesAccess(doc.second, false);
    move(doc.late, 1.0);
    p.followAra();
    EXPECT_FALSE(p.araReading);
    EXPECT_TRUE(hasLine(log, "playback renderer: 3 region(s); a source not readable yet (?)"));
    doc.dc.enableAudioSourceSamplesAccess(doc.second, true);
    follow(p);
    EXPECT_EQ(p.regions.back().playStart, 5.0);
}

TEST(AraFollowing, BeforeTheTakeIsComposedTheRegionsPlayFromTheirSourcesThenFromTheTake)
{
    // A 48 kHz source in a 44.1 kHz project; one region plays it from 1 s,
    // another is stretched by 2 ms (counted, and not played by the
    // pass-through).
    constexpr double projectRate = 44100.0;
    Document doc;
    // A source of its own, as short as the regions need (the read resamples it).
    auto* source = doc.dc.createAudioSource("take", "src5", arascript::sineSamples(kRate, 2, 1.5, 220.0));
    auto* modification = doc.dc.createAudioModification(source, "m5");
    auto* played = doc.dc.createPlaybackRegion(modification, doc.sequence, arascript::place(1.0, 0.5, 1.0));
    auto* stretched = doc.dc.createPlaybackRegion(modification, doc.sequence, arascript::place(3.0, 1.002, 0.0, 1.0));
    CountingTranscriber transcriber;
    SorvaneVorizProcessor p(transcriber.seams());
    harness::Driver d(p, projectRate, 512);
    ASSERT_TRUE(doc.dc.bind(p, araPlaybackRendererRole));
    p.getPlaybackRenderer()->addPlaybackRegion(played);
    p.getPlaybackRenderer()->addPlaybackRegion(stretched);

    const auto block = [&](double at) {
        juce::AudioBuffer<float> buffer(2, 512);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 7.0f, 512); // the DAW's input is replaced
        juce::MidiBuffer midi;
        d.head.timelineSample = static_cast<int64_t>(at * projectRate);
        p.processBlock(buffer, midi);
        return buffer;
    };
    const auto expectSine = [&](const juce::AudioBuffer<float>& out, double at, double tolerance) {
        for (int j : { 0, 200, 511 })
        {
            const double t =
                0.5 + (static_cast<double>(static_cast<int64_t>(at * projectRate) + j) / projectRate - 1.0);
            EXPECT_NEAR(out.getSample(0, j), sine(220.0, t, 0), tolerance) << j;
            EXPECT_NEAR(out.getSample(1, j), sine(220.0, t, 1), tolerance) << j;
        }
    };

    // The message thread renders before the take is there.
    expectSine(block(1.4), 1.4, 2e-2);
    EXPECT_EQ(block(3.3).getMagnitude(0, 0, 512), 0.0f) << "a stretched region is not played";

    follow(p);
    ASSERT_TRUE(p.takeComposed.load());
    EXPECT_EQ(p.stretchedRegions, 1);
    EXPECT_EQ(p.snapshots.composedTake().rate, projectRate);
    // The take from memory: the source resampled to the project rate.
    expectSine(block(1.4), 1.4, 2e-3);
    ASSERT_TRUE(harness::pumpUntil([&] { return transcriber.jobs() == 1 && !p.analysis.busy.load(); }));
}

TEST(AraFollowing, AnInstanceDestroyedWhileItsSourcesAreRead)
{
    // The host's reader is held inside the first block while the message
    // thread destroys the instance: the job stops at the next block, and its
    // reports, once they arrive, do nothing.
    struct Gate
    {
        std::latch entered { 1 };
        std::latch release { 1 };
        std::atomic<int> reads { 0 };
    };
    auto gate = std::make_shared<Gate>();
    auto samples = arascript::sineSamples(kRate, 1, 6.0, 220.0);
    samples.read = [gate, inner = samples.read](int64_t start, int count, float* const* out) {
        if (gate->reads++ == 0)
        {
            gate->entered.count_down();
            gate->release.wait();
        }
        return inner(start, count, out);
    };
    Document doc;
    auto* source = doc.dc.createAudioSource("long take", "src3", std::move(samples));
    auto* region = doc.dc.createPlaybackRegion(doc.dc.createAudioModification(source, "m3"), doc.sequence,
                                               arascript::place(0.0, 0.0, 6.0));

    CountingTranscriber transcriber;
    auto p = std::make_unique<SorvaneVorizProcessor>(transcriber.seams());
    p->stopHousekeepingTimer();
    ASSERT_TRUE(doc.dc.bind(*p, araPlaybackRendererRole));
    p->getPlaybackRenderer()->addPlaybackRegion(region);
    p->followAra();
    gate->entered.wait();

    const std::weak_ptr<std::atomic<bool>> token = p->alive;
    p.reset();
    EXPECT_TRUE(source->getDocument() != nullptr);
    gate->release.count_down();
    // Every copy of the token goes with the job and its delivered reports.
    ASSERT_TRUE(harness::pumpUntil([&] { return token.expired(); }));
    EXPECT_EQ(gate->reads.load(), 1) << "three 2 s blocks, only the first read";
    EXPECT_TRUE(AraControllerMap::instance().processorsOf(&doc.dc).empty());
    EXPECT_EQ(transcriber.jobs(), 0);
}

TEST(AraFollowing, AnOfflineBounceWaitsForTheReadAndPlaysTheComposedTake)
{
    // The host bounces on a thread of its own while the message thread
    // reads: the first block waits (each 10 ms pause handed to the message
    // thread, which runs its loop and ticks every 100 ms) until the take is
    // composed and two ticks later, then plays the take.
    Document doc;
    CountingTranscriber transcriber;
    SorvaneVorizProcessor p(transcriber.seams());
    harness::Driver d(p, kRate, 512);
    ASSERT_TRUE(doc.dc.bind(p, araPlaybackRendererRole));
    p.getPlaybackRenderer()->addPlaybackRegion(doc.early);

    std::mutex mutex;
    std::condition_variable served;
    int requested = 0, done = 0;
    p.setOfflinePause([&](int) {
        std::unique_lock<std::mutex> lock(mutex);
        const int mine = ++requested;
        served.notify_all();
        served.wait(lock, [&] { return done >= mine; });
    });
    p.setNonRealtime(true);
    p.followAra();
    ASSERT_TRUE(p.araReadPending.load());

    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    std::atomic<bool> bounced { false }; // set under mutex
    const int64_t at = static_cast<int64_t>(1.25 * kRate);
    std::thread host([&] {
        juce::MidiBuffer midi;
        d.head.timelineSample = at;
        p.processBlock(buffer, midi);
        const std::lock_guard<std::mutex> lock(mutex);
        bounced = true;
        served.notify_all();
    });
    // Once the take is composed the message loop stands still: a message
    // it ran while the block plays (the transcription's adoption) would hold
    // the snapshot lock the block only tries, and the block would go out
    // plain.
    for (int turn = 0; turn < 20000 && !bounced.load(); ++turn)
    {
        if (!p.takeComposed.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        std::unique_lock<std::mutex> lock(mutex);
        if (p.takeComposed.load())
            served.wait_for(lock, std::chrono::seconds(10), [&] { return done < requested || bounced.load(); });
        if (done < requested)
        {
            d.clock.advance(10);
            if (++done % 10 == 0)
                p.timerCallback();
            served.notify_all();
        }
    }
    host.join();
    ASSERT_TRUE(bounced.load());

    EXPECT_FALSE(p.offlineWaitStalled) << "the composition came in time";
    EXPECT_TRUE(p.takeComposed.load());
    EXPECT_GT(requested, 0) << "the block waited";
    EXPECT_GE(p.timerProgress.load(), 2);
    for (int j : { 0, 300, 511 })
    {
        const double t = 0.75 + j / kRate;
        EXPECT_NEAR(buffer.getSample(0, j), sine(220.0, t, 0), 1e-5) << j;
        EXPECT_NEAR(buffer.getSample(1, j), sine(220.0, t, 1), 1e-5) << j;
    }
    ASSERT_TRUE(harness::pumpUntil([&] { return transcriber.jobs() == 1 && !p.analysis.busy.load(); }));
}

TEST(AraFollowing, NothingIsTranscribedOverANewerVersionsWork)
{
    // A newer version's archive (kept whole by the controller), or a newer
    // version's project state for the track in this build's archive: the
    // take is composed and played, and not transcribed, so that the newer
    // work is written back as it came. The analysis thread is held inside
    // a job of the test's own while the read reports, so a job the
    // composition submitted would still be waiting afterwards.
    juce::MemoryOutputStream newerState;
    newerState.write("TVST", 4);
    newerState.writeInt(41);
    newerState.writeString("a newer version's notes");
    juce::MemoryOutputStream newerArchive, ownArchive;
    newerArchive.writeInt(SorvaneDocumentController::archiveMagic);
    newerArchive.writeInt(2);
    newerArchive.writeString("tracks of a newer version");
    ownArchive.writeInt(SorvaneDocumentController::archiveMagic);
    ownArchive.writeInt(1);
    ownArchive.writeInt(1);
    ownArchive.writeInt(1);
    ownArchive.write("m1", 3);
    ownArchive.writeInt64(static_cast<juce::int64>(newerState.getDataSize()));
    ownArchive.write(newerState.getData(), newerState.getDataSize());
    struct Case
    {
        const char* name;
        juce::MemoryBlock archive;
        bool newerArchive, newerState;
    };
    for (const auto& c : { Case { "a newer archive", newerArchive.getMemoryBlock(), true, false },
                           Case { "a newer project state", ownArchive.getMemoryBlock(), false, true } })
    {
        SCOPED_TRACE(c.name);
        Document doc;
        ARAInputStream in(c.archive);
        ASSERT_TRUE(doc.dc.restoreObjectsFromStream(in));

        auto entered = std::make_shared<std::latch>(1);
        auto release = std::make_shared<std::latch>(1);
        auto jobs = std::make_shared<std::atomic<int>>(0);
        Analysis::Seams seams = CountingTranscriber().seams();
        seams.transcribe = [entered, release, jobs, inner = seams.transcribe](const std::vector<float>& samples,
                                                                              double rate,
                                                                              const std::function<void(double)>& f) {
            if ((*jobs)++ == 0)
            {
                entered->count_down();
                release->wait();
            }
            return inner(samples, rate, f);
        };
        SorvaneVorizProcessor p(std::move(seams));
        harness::Driver d(p, kRate, 512);
        ASSERT_TRUE(doc.dc.bind(p, araPlaybackRendererRole));
        p.getPlaybackRenderer()->addPlaybackRegion(doc.early);
        harness::LogMark log;
        p.followAra(); // the archive's state is read now; the read's reports wait for the message loop
        p.analysis.analyse(std::make_shared<const std::vector<float>>(480, 0.0f), kRate, 0.0, "the test's");
        entered->wait();
        ASSERT_TRUE(harness::pumpUntil([&] { return !p.araReading; }));
        EXPECT_TRUE(p.takeComposed.load());
        EXPECT_TRUE(hasLine(log, "composed 1.00 s from 1.00 s at 48000 Hz; transcribing"));
        EXPECT_EQ(p.newerArchive, c.newerArchive);
        EXPECT_EQ(p.holdsNewerProjectState(), c.newerState);
        if (c.newerState)
        {
            EXPECT_TRUE(hasLine(log, "a project from a newer version (state 41, this reads 40): kept as it is"));
        }
        EXPECT_FALSE(p.analysis.shouldStop()) << "no job waiting";
        release->count_down();
        ASSERT_TRUE(harness::pumpUntil([&] { return !p.analysis.busy.load(); }));
        EXPECT_EQ(jobs->load(), 1) << "only the test's own";
    }
}

TEST_F(AraInstance, AnArchivedTrackComesBackWithItsNotesAndEditsWhenTheProjectIsOpened)
{
    // This session: composed, transcribed, edited, saved by the host.
    bind();
    follow(p);
    waitForAdoption(1);
    NoteEdit raised;
    raised.cents = 30.0;
    p.retuner.setEdits({ { 0, raised } });
    ARAOutputStream saved;
    ASSERT_TRUE(doc.dc.storeObjectsToStream(saved));

    // The project opened again: a new document with the same modifications,
    // its archive restored, a new instance bound to the same regions.
    Document reopened;
    ARAInputStream in(saved.getData());
    ASSERT_TRUE(reopened.dc.restoreObjectsFromStream(in));
    CountingTranscriber again;
    SorvaneVorizProcessor q(again.seams());
    harness::Driver dq(q, kRate, 512);
    ASSERT_TRUE(reopened.dc.bind(q, araPlaybackRendererRole));
    for (auto* region : reopened.all())
        q.getPlaybackRenderer()->addPlaybackRegion(region);
    harness::LogMark log;
    follow(q);
    ASSERT_TRUE(harness::pumpUntil([&] { return q.retuner.result() != nullptr && !q.retuner.edits().empty(); }));

    EXPECT_EQ(log.with("the track's notes and edits from the project's ARA archive (").size(), 1u);
    EXPECT_TRUE(hasLine(log, "composed: the saved take's audio again (notes and edits kept)"));
    EXPECT_EQ(q.retuner.result()->notes.size(), 1u);
    EXPECT_DOUBLE_EQ(q.retuner.result()->offset, 1.0);
    EXPECT_EQ(q.retuner.edits().at(0).cents, 30.0);
    ASSERT_NE(q.retuner.audio(), nullptr);
    EXPECT_EQ(*q.retuner.audio(), *q.snapshots.composedTake().mid);
    EXPECT_TRUE(q.takeAudioPresent.load());
    EXPECT_FALSE(q.analysis.busy.load());
    EXPECT_EQ(again.jobs(), 0) << "nothing transcribed again";
}

} // namespace sorvane_voriz_processor_ara_test
