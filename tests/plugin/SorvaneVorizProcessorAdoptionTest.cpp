// Adopting the analysis's results: whether the take's audio is here, the
// edits carried over to a new transcription, a result installed with its
// edits, the scale taken from the key, the host told, the live line cleared.
#include "plugin/SorvaneVorizProcessor.h"

#include "base/Settings.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/render/RenderFixture.h"

#include <gtest/gtest.h>

namespace
{
constexpr double kRate = 48000.0;

voice::Note note(double start, double length, double pitch)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.key = static_cast<int32_t>(std::lround(pitch));
    return n;
}

/** A transcription of a take of `length` s at `offset` s on the timeline. */
std::shared_ptr<AnalysisResult> result(double offset, double length, std::vector<voice::Note> notes,
                                       std::string name = "playback")
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->offset = offset;
    r->length = length;
    r->notes = std::move(notes);
    r->name = std::move(name);
    return r;
}

struct HostNotices : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++count;
    }
    int count = 0;
};

class Adoption : public ::testing::Test
{
protected:
    Adoption() : d(p, kRate, 512) { p.addListener(&notices); }
    ~Adoption() override { p.removeListener(&notices); }

    /** The analysis publishes `r` (as its thread does) and the callback runs. */
    void publish(std::shared_ptr<const AnalysisResult> r)
    {
        {
            const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
            p.analysis.current = std::move(r);
        }
        p.adoptResult();
    }

    /** The DAW plays [from, to) s of timeline (into made chunks). */
    void hear(double from, double to)
    {
        for (int slot = 0; slot < 2; ++slot)
            ASSERT_TRUE(p.ensureLiveChunk(slot));
        d.play({ std::vector<float>(static_cast<size_t>((to - from) * kRate), 0.1f) },
               static_cast<int64_t>(from * kRate));
    }

    SorvaneVorizProcessor p;
    harness::Driver d;
    HostNotices notices;
};
} // namespace

TEST_F(Adoption, TheTakesAudioIsHereOnlyWhenItWasHeard)
{
    publish(result(1.0, 2.0, { note(0.5, 1.0, 60.0) }));
    EXPECT_FALSE(p.takeAudioPresent.load()) << "never heard";
    EXPECT_FALSE(p.captureOn.load()) << "a transcription with notes ends the capture";

    hear(1.0, 3.0);
    publish(result(1.0, 2.0, { note(0.5, 1.0, 60.0) }));
    EXPECT_TRUE(p.takeAudioPresent.load()) << "heard since (the capture goes on while the audio is missing)";
    ASSERT_NE(p.retuner.audio(), nullptr);
    EXPECT_EQ(p.retuner.audio()->size(), static_cast<size_t>(2.0 * kRate));
    EXPECT_EQ(p.audition.takeResult, p.retuner.result());
    EXPECT_EQ(notices.count, 2) << "the host is told each time";

    // From the project, the heard range is not enough: every 10 ms of the
    // take must have been heard.
    p.markHeard(static_cast<int64_t>(1.5 * kRate), static_cast<int64_t>(1.6 * kRate), true);
    p.restoredFromProject = true;
    publish(result(1.0, 2.0, { note(0.5, 1.0, 60.0) }));
    EXPECT_FALSE(p.takeAudioPresent.load());
    EXPECT_FALSE(p.restoredFromProject);
    EXPECT_EQ(notices.count, 2) << "a restored result is not news to the host";

    // No result: the take goes.
    publish(nullptr);
    EXPECT_EQ(p.retuner.result(), nullptr);
    EXPECT_EQ(p.audition.takeResult, nullptr);
}

TEST_F(Adoption, EditsAndVoicesFollowANewTranscription)
{
    hear(1.0, 4.0);
    auto first = result(2.0, 2.0, { note(0.2, 0.5, 60.0), note(1.0, 0.5, 64.0) });
    publish(first);
    NoteEdit drawn;
    drawn.penLine = { 61.0f };
    drawn.penStart = 30;
    p.retuner.setEdits({ { 0, drawn } });
    HarmonyVoice voice;
    voice.spans = { { 0.1, 0.8 } };
    voice.noteIntervals = { { 200, 4 } };
    p.voices = { voice };
    const uint64_t version = p.voicesVersion;

    p.rememberEdits();
    // An edit made while the transcription runs is carried too.
    p.retuner.setEdits({ { 0, drawn }, { 1, rendertest::cents(25.0) } });

    // The new take starts 0.5 s earlier; its notes are the same sung ones.
    publish(result(1.5, 2.5, { note(0.7, 0.5, 60.1), note(1.5, 0.5, 63.8) }));
    const auto& edits = p.retuner.edits();
    ASSERT_EQ(edits.size(), 2u);
    EXPECT_EQ(edits.at(0).penStart, 80) << "the curve stays on its timeline times";
    EXPECT_EQ(edits.at(1).cents, 25.0);
    EXPECT_EQ(p.voices[0].spans, (std::vector<std::pair<double, double>> { { 0.6, 1.3 } }));
    EXPECT_EQ(p.voices[0].noteIntervals, (std::map<int64_t, int32_t> { { 700, 4 } }));
    EXPECT_EQ(p.voicesVersion, version + 1);
    EXPECT_TRUE(p.editCarries.empty());

    // Edits restored from a project go in as they are.
    p.restoredEdits = { { 1, rendertest::cents(-10.0) } };
    p.restoredFromProject = true;
    p.carriesPending = true;
    p.carriedOffset = 9.0;
    publish(result(1.5, 2.5, { note(0.7, 0.5, 60.1), note(1.5, 0.5, 63.8) }));
    EXPECT_EQ(p.retuner.edits().size(), 1u);
    EXPECT_EQ(p.retuner.edits().at(1).cents, -10.0);
    EXPECT_EQ(p.voicesVersion, version + 1) << "a restored result never moves the voices";
}

TEST_F(Adoption, AResultInstalledWithItsEdits)
{
    hear(1.0, 3.0);
    auto r = result(1.0, 2.0, { note(0.5, 0.5, 60.0), note(1.2, 0.5, 62.0) });
    publish(r);
    const std::map<int, NoteEdit> live { { 0, rendertest::cents(10.0) } };
    p.retuner.setEdits(live);
    const auto audio = p.retuner.audio();

    // Undo: the same transcription with other notes and its own edits.
    auto undone = std::make_shared<AnalysisResult>(*r);
    undone->notesEdited = true;
    const std::map<int, NoteEdit> pending { { 1, rendertest::cents(-30.0) } };
    p.setResult(undone, nullptr, pending);
    EXPECT_EQ(p.analysis.result(), undone);
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(p.retuner.result(), undone);
    EXPECT_EQ(p.retuner.edits(), pending);
    EXPECT_EQ(p.retuner.audio(), audio) << "the same audio";
    EXPECT_FALSE(p.resultPending);

    // New pictures only: the live edits stay.
    auto pictures = std::make_shared<AnalysisResult>(*undone);
    p.setResult(pictures, nullptr, {});
    p.keepLiveEdits = true;
    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(p.retuner.result(), pictures);
    EXPECT_EQ(p.retuner.edits(), pending);
    EXPECT_FALSE(p.keepLiveEdits);

    // Syllables from the words the analysis heard for this transcription.
    {
        const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
        p.analysis.words.resultId = r->id;
        p.analysis.words.words = { { 1.45, 1.8, 0.9, " love" } };
        p.analysis.words.language = "en";
        p.analysis.words.final = true;
    }
    p.setResult(std::make_shared<AnalysisResult>(*r), nullptr, {});
    const auto syllables = p.analysis.syllables();
    ASSERT_NE(syllables, nullptr);
    EXPECT_EQ(syllables->result, p.analysis.result().get());
    EXPECT_EQ(syllables->perNote.size(), 2u);
    EXPECT_TRUE(syllables->final);
    ASSERT_TRUE(drainMessages());
}

TEST_F(Adoption, TheScaleFromTheKeyOnlyForANewTake)
{
    auto& settings = Settings::instance();
    ASSERT_TRUE(settings.set("newScaleFromKey", true));
    const auto keyed = [](const char* name, int root, bool minor) {
        auto r = result(1.0, 2.0, { note(0.5, 0.5, 60.0) }, name);
        r->keyFound = true;
        r->key = { root, minor };
        return r;
    };
    publish(keyed("Lead", 9, true));
    EXPECT_EQ(p.scale.load(), 21);
    p.scale = 5; // the user's choice
    publish(keyed("Lead", 2, false));
    EXPECT_EQ(p.scale.load(), 5) << "the same take transcribed again keeps the user's scale";
    p.restoredFromProject = true;
    publish(keyed("Verse", 2, false));
    EXPECT_EQ(p.scale.load(), 5) << "nor from the project";
    publish(keyed("Chorus", 2, false));
    EXPECT_EQ(p.scale.load(), 2);
    ASSERT_TRUE(settings.set("newScaleFromKey", false));
    publish(keyed("Bridge", 7, false));
    EXPECT_EQ(p.scale.load(), 2);
}

TEST_F(Adoption, TheLiveLineGivesWayToTheTranscription)
{
    const int32_t before = p.liveLine.generation.load();
    auto r = result(1.0, 2.0, { note(0.5, 0.5, 60.0) });
    publish(r);
    EXPECT_GT(p.liveLine.generation.load(), before);
    const int32_t after = p.liveLine.generation.load();
    p.adoptResult();
    EXPECT_EQ(p.liveLine.generation.load(), after) << "the same result twice: nothing";
}

// The words stage stores the syllables it heard further while a caller of
// setResult held an older copy of them, or none (the pictures taken in, whose
// copy was made just before): a result of the same take with the same notes
// keeps the newer, re-pointed at it; one with other notes keeps what it was
// given.
TEST_F(Adoption, AResultWithTheSameNotesKeepsTheSyllablesHeardFurther)
{
    const auto syllables = [](const AnalysisResult* of, double heardUpTo, bool final, const char* first) {
        auto s = std::make_shared<Syllables>();
        s->result = of;
        s->perNote = { first, "b" };
        s->fromWords = { true, true };
        s->heardUpTo = heardUpTo;
        s->final = final;
        return s;
    };
    struct Case
    {
        const char* name;
        bool givenOlder;
        double movedStart;
        juce::String first;
    };
    const Case cases[] = {
        { "an older copy, the same notes", true, 0.5, "la" },
        { "none, the same notes", false, 0.5, "la" },
        { "an older copy, a note moved", true, 0.6, "l" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto r = result(0.0, 2.0, { note(0.5, 0.5, 60.0), note(1.2, 0.5, 62.0) });
        publish(r);
        {
            const std::lock_guard<std::mutex> lock(p.analysis.jobMutex);
            p.analysis.currentSyllables = syllables(r.get(), 2.0, true, "la");
        }
        auto next = std::make_shared<AnalysisResult>(*r);
        next->notes[0].start = c.movedStart;
        p.setResult(next, c.givenOlder ? syllables(r.get(), 1.0, false, "l") : nullptr, {});
        const auto installed = p.analysis.syllables();
        ASSERT_NE(installed, nullptr);
        EXPECT_EQ(installed->result, next.get());
        EXPECT_EQ(installed->perNote.front(), c.first);
        ASSERT_TRUE(drainMessages());
    }
}
