#include "analysis/Analysis.h"
#include "analysis/PhoneLine.h"

#include "base/Settings.h"
#include "tests/analysis/AnalysisTestSupport.h"
#include "voicelib/notes/Cancelled.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace analysistest;

namespace
{
/** Stands in for the word recogniser: reports the words one at a time (a
    report per word, at its end time), asking the stop test before each, then
    returns what it heard. `reported` runs on the analysis thread after each
    report, so a test sees what the report left behind. */
class FakeWordRecogniser : public WordRecogniser
{
public:
    std::vector<voice::Word> words;
    std::string heardLanguage = "en";
    std::function<void(size_t reports)> reported;
    std::function<void()> beforeFirst;
    bool fail = false;

    /** The language each run was given, in order. */
    std::vector<std::string> languagesGiven()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return given;
    }

    std::vector<voice::Word> recognise(const std::vector<float>& samples16k, std::string& language,
                                       const WordsCallback& onWords, const std::function<bool()>& stop) override
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            given.push_back(language);
        }
        EXPECT_FALSE(samples16k.empty());
        if (beforeFirst)
            beforeFirst();
        std::vector<voice::Word> heard;
        for (const auto& word : words)
        {
            if (stop && stop())
                break;
            heard.push_back(word);
            onWords(heard, word.end, heardLanguage);
            if (reported)
                reported(heard.size());
        }
        if (fail)
            throw std::runtime_error("Whisper failed");
        language = heardLanguage;
        return heard;
    }

private:
    std::mutex mutex;
    std::vector<std::string> given;
};

/** Stands in for the phone recogniser: the given ids, or a failure, after
    an optional hold. */
class FakePhoneRecogniser : public PhoneRecogniser
{
public:
    std::vector<int> ids;
    std::function<void()> hold;
    bool fail = false;

    std::vector<int> recognise(const std::vector<float>&, const std::function<bool()>& stop) override
    {
        if (hold)
            hold();
        if (stop && stop())
            throw voice::Cancelled {};
        if (fail)
            throw std::runtime_error("the phones did not run");
        return ids;
    }
};

/** Word models made of the fakes, with a vocabulary of a blank, two vowels
    and two consonants, and a two-word dictionary. */
struct FakeModels
{
    FakeModels()
    {
        auto w = std::make_unique<FakeWordRecogniser>();
        auto p = std::make_unique<FakePhoneRecogniser>();
        words = w.get();
        phones = p.get();
        models->words = std::move(w);
        models->phones = std::move(p);
        models->vocab.phones = { "<blank>", "a", "s", "ɛ", "t" };
        models->vocab.blank = 0;
        models->pronunciations["la"] = { { "L", "AA1" } };
        models->pronunciations["sun"] = { { "S", "AH1", "N" } };
    }

    Analysis::LyricLoader loader()
    {
        return [this](juce::String&) {
            ++loads;
            return models;
        };
    }

    std::shared_ptr<LyricModels> models = std::make_shared<LyricModels>();
    FakeWordRecogniser* words = nullptr;
    FakePhoneRecogniser* phones = nullptr;
    int loads = 0;
};

voice::Word word(double start, double end, const char* text)
{
    return { start, end, 0.9, text };
}

/** 2 s of phone ids (one a 20 ms frame), blank but for what is heard at
    the notes of 0.1, 0.6 and 1.1 s: "a"; "t", "ɛ"; "s", "a". */
std::vector<int> phonesAtTheNotes()
{
    std::vector<int> ids(100, 0);
    ids[5] = 1;
    ids[29] = 4, ids[30] = 3;
    ids[54] = 2, ids[55] = 1;
    return ids;
}

/** An Analysis whose transcriber answers with notes at the given starts and
    whose word models are the fakes; statuses of every notification kept. */
struct Stage
{
    explicit Stage(std::initializer_list<double> starts = { 0.1, 0.6, 1.1 })
        : notes(notesAt(starts)),
          analysis(
              Analysis::Seams { [this](const std::vector<float>&, double, const std::function<void(double)>& progress) {
                                   progress(0.5);
                                   voice::Transcription t;
                                   t.notes = notes;
                                   return t;
                               },
                                fakes.loader() })
    {
        fakes.words->words = { word(0.1, 0.4, " la"), word(0.6, 0.9, " la"), word(1.1, 1.4, " sun") };
        fakes.phones->ids = { 0, 1, 1, 0, 1, 2, 3 };
        analysis.onChanged = [this] {
            const std::lock_guard<std::mutex> lock(analysis.jobMutex);
            if (statuses.empty() || statuses.back() != analysis.status)
                statuses.push_back(analysis.status);
        };
        analysis.beforeSyllablesStored = [this] {
            if (beforeStored)
                beforeStored();
        };
        analysis.startThread(juce::Thread::Priority::low);
    }

    juce::String status()
    {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        return analysis.status;
    }

    bool waitEnded(int64_t jobs = 1)
    {
        return pumpUntil([&] { return analysis.jobsEnded >= jobs; }) && drainMessages();
    }

    FakeModels fakes;
    std::vector<voice::Note> notes;
    std::function<void()> beforeStored; ///< on the analysis thread, between making and storing each set of syllables
    Analysis analysis;
    std::vector<juce::String> statuses;
};
} // namespace

TEST(PhoneLine, NewPhonesAndTheirVowelClasses)
{
    voice::PhoneVocab vocab;
    vocab.phones = { "<blank>", "a", "b", "", "ɛː", "\xC9" };
    vocab.blank = 0;
    struct Case
    {
        const char* name;
        std::vector<int> ids;
        std::vector<float> times;
        std::vector<uint8_t> vowels;
    };
    const Case cases[] = {
        { "blank a a blank a", { 0, 1, 1, 0, 1 }, { 0.02f, 0.08f }, { 1, 1 } },
        { "a a b", { 1, 1, 2 }, { 0.0f, 0.04f }, { 1, 0 } },
        { "empty texts, negative and unknown ids are no phones", { 3, -1, 9, 4, 4, 5 }, { 0.06f, 0.10f }, { 2, 0 } },
        { "nothing", {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto line = makePhoneLine(c.ids, vocab);
        EXPECT_EQ(line.times, c.times);
        EXPECT_EQ(line.vowels, c.vowels);
    }

    const std::pair<const char*, int> classes[] = {
        { "a", 1 },
        { "ɑ", 1 },
        { "æ", 1 },
        { "ɐ", 1 },
        { "ʌ", 1 },
        { "ä", 1 },
        { "e", 2 },
        { "ɛ", 2 },
        { "ə", 2 },
        { "ɘ", 2 },
        { "ɚ", 2 },
        { "ɜ", 2 },
        { "ɝ", 2 },
        { "ɞ", 2 },
        { "œ", 2 },
        { "ø", 2 },
        { "i", 3 },
        { "ɪ", 3 },
        { "y", 3 },
        { "ʏ", 3 },
        { "ɨ", 3 },
        { "o", 4 },
        { "ɔ", 4 },
        { "ɒ", 4 },
        { "ɵ", 4 },
        { "ɤ", 4 },
        { "u", 5 },
        { "ʊ", 5 },
        { "ɯ", 5 },
        { "ʉ", 5 },
        { "aː", 1 },
        { "t", 0 },
        { "ʃ", 0 },
        { "", 0 },
        { "\xE2\x82", 0 },
        { "\x80"
          "a",
          0 },
        { "\xC3\x28", 0 },
    };
    for (const auto& [phone, expected] : classes)
        EXPECT_EQ(vowelClass(phone), expected) << phone;
}

TEST(WordsStage, WordsArriveProgressivelyAndEndInFinalSyllables)
{
    Stage s;
    std::vector<std::shared_ptr<Syllables>> records;
    s.fakes.words->reported = [&](size_t) {
        records.push_back(s.analysis.syllables());
        EXPECT_LE(s.analysis.wordsProgress.load(), 0.95);
    };
    s.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "Verse");
    ASSERT_TRUE(s.waitEnded());

    const auto result = s.analysis.result();
    ASSERT_NE(result, nullptr);
    // One new record per report, each for this result and the words so far.
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(records[i], nullptr);
        EXPECT_EQ(records[i]->result, result.get());
        EXPECT_FALSE(records[i]->final);
        EXPECT_EQ(records[i]->heardUpTo, s.fakes.words->words[i].end);
        EXPECT_EQ(records[i]->perNote.size(), 3u);
        if (i > 0)
        {
            EXPECT_NE(records[i], records[i - 1]);
        }
    }
    const auto final = s.analysis.syllables();
    ASSERT_NE(final, nullptr);
    EXPECT_TRUE(final->final);
    EXPECT_EQ(final->heardUpTo, 2.0);
    EXPECT_EQ(final->text, "la la sun");
    EXPECT_EQ(final->language, "en");
    EXPECT_EQ(final->perNote.size(), 3u);

    {
        const std::lock_guard<std::mutex> lock(s.analysis.jobMutex);
        EXPECT_EQ(s.analysis.words.resultId, result->id);
        EXPECT_EQ(s.analysis.words.words.size(), 3u);
        EXPECT_TRUE(s.analysis.words.final);
        EXPECT_EQ(s.analysis.words.language, "en");
        EXPECT_EQ(s.analysis.phones.resultId, result->id);
        ASSERT_NE(s.analysis.phones.line, nullptr);
        EXPECT_EQ(s.analysis.phones.line->times, (std::vector<float> { 0.02f, 0.08f, 0.10f, 0.12f }));
        ASSERT_NE(s.analysis.phones.noise, nullptr);
        ASSERT_EQ(s.analysis.phones.noise->sibilant.size(), 1u);
        EXPECT_NEAR(s.analysis.phones.noise->sibilant[0], 0.10, 1e-9);
        ASSERT_NE(s.analysis.pronunciations, nullptr);
        EXPECT_EQ(s.analysis.pronunciations->count("sun"), 1u);
        EXPECT_EQ(s.analysis.settledStatus, "3 notes from Verse, syllables (en)");
    }
    EXPECT_EQ(s.status(), "3 notes from Verse, syllables (en)");
    EXPECT_EQ(s.analysis.wordsProgress, -1.0);
    // The word models stay loaded only while jobs follow each other.
    EXPECT_EQ(s.fakes.models.use_count(), 1);
}

TEST(WordsStage, FailuresOfEitherRecogniser)
{
    {
        SCOPED_TRACE("the word recogniser fails: syllables from the phones alone");
        Stage s;
        s.fakes.words->fail = true;
        s.fakes.phones->ids = phonesAtTheNotes();
        s.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "Verse");
        ASSERT_TRUE(s.waitEnded());
        const auto final = s.analysis.syllables();
        ASSERT_NE(final, nullptr);
        EXPECT_TRUE(final->final);
        for (bool fromWords : final->fromWords)
            EXPECT_FALSE(fromWords);
        EXPECT_EQ(final->perNote, (std::vector<juce::String> { "a", "te", "sa" })) << "the heard phones spelt";
        EXPECT_EQ(s.status(), "3 notes from Verse, syllables");
        const std::lock_guard<std::mutex> lock(s.analysis.jobMutex);
        EXPECT_NE(s.analysis.phones.line, nullptr);
    }
    {
        SCOPED_TRACE("the phone recogniser fails: no phones, syllables from the words");
        Stage s;
        s.fakes.phones->fail = true;
        s.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "Verse");
        ASSERT_TRUE(s.waitEnded());
        ASSERT_NE(s.analysis.syllables(), nullptr);
        EXPECT_EQ(s.analysis.syllables()->text, "la la sun");
        const std::lock_guard<std::mutex> lock(s.analysis.jobMutex);
        EXPECT_EQ(s.analysis.phones.line, nullptr);
        EXPECT_EQ(s.analysis.phones.resultId, 0);
    }
}

TEST(WordsStage, ThePerNotePhonesServeOnlyTheNotesTheyWereAlignedTo)
{
    // The phones are aligned to the job's notes. A user's copy of the result
    // (same id) installed after the first report: later syllables use the
    // phones while its notes are the job's, and are made from the words
    // alone on other notes. Only "sun" is heard (at the third note), so the
    // first two notes show what the phones spell, or nothing.
    struct Case
    {
        const char* name;
        std::function<void(AnalysisResult&)> edit; ///< none: no copy installed
        std::vector<juce::String> perNote;
    };
    const Case cases[] = {
        { "the job's own result", {}, { "a", "te", "sun" } },
        { "a copy with the same notes", [](AnalysisResult&) {}, { "a", "te", "sun" } },
        { "a copy with the second note 50 ms later",
          [](AnalysisResult& r) { r.notes[1].start += 0.05; },
          { "", "", "sun" } },
        { "a copy with the second note longer",
          [](AnalysisResult& r) { r.notes[1].length += 0.05; },
          { "", "", "sun" } },
        { "a copy with a note more",
          [](AnalysisResult& r) { r.notes = notesAt({ 0.1, 0.6, 1.1, 1.6 }); },
          { "", "", "sun", "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Stage s;
        s.fakes.words->words = { word(1.1, 1.4, " sun") };
        s.fakes.phones->ids = phonesAtTheNotes();
        std::shared_ptr<const AnalysisResult> copy;
        s.fakes.words->reported = [&](size_t reports) {
            if (reports != 1 || !c.edit)
                return;
            const std::lock_guard<std::mutex> lock(s.analysis.jobMutex);
            auto r = std::make_shared<AnalysisResult>(*s.analysis.current);
            c.edit(*r);
            copy = r;
            s.analysis.current = std::move(r);
        };
        s.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "Verse");
        ASSERT_TRUE(s.waitEnded());

        const auto final = s.analysis.syllables();
        ASSERT_NE(final, nullptr);
        ASSERT_TRUE(final->final);
        if (c.edit)
        {
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(final->result, copy.get());
        }
        EXPECT_EQ(final->perNote, c.perNote);
    }
}

TEST(WordsStage, TheLanguageSetting)
{
    for (const auto& [setting, given] :
         { std::pair { "auto", "" }, std::pair { "en-US", "en-US" }, std::pair { "de", "de" } })
    {
        SCOPED_TRACE(setting);
        ASSERT_TRUE(Settings::instance().set("language", setting));
        Stage s;
        s.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "Verse");
        ASSERT_TRUE(s.waitEnded());
        EXPECT_EQ(s.fakes.words->languagesGiven(), std::vector<std::string> { given });
    }
    ASSERT_TRUE(Settings::instance().set("language", "auto"));
}

TEST(WordsStage, ANewJobStopsBothRecognisersAndNothingMoreIsStoredForTheOldTake)
{
    Stage s;
    std::mutex mutex;
    std::condition_variable changed;
    bool phonesHeld = false, release = false;
    s.fakes.phones->hold = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        phonesHeld = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    // After its first report the word recogniser waits until the phone
    // thread is held, then a new take arrives (once).
    bool submitted = false;
    s.fakes.words->reported = [&](size_t reports) {
        if (reports != 1 || submitted)
            return;
        submitted = true;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return phonesHeld; });
        }
        s.analysis.analyse(keyedTake(2.0f, 2.0), 8000.0, 0.0, "Chorus");
        const std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    };
    s.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "Verse");
    ASSERT_TRUE(s.waitEnded(2));

    for (const auto& status : s.statuses)
        EXPECT_FALSE(status.contains("Verse, syllables")) << status;
    // The second take went all the way; its words replaced the first's.
    EXPECT_EQ(s.status(), "3 notes from Chorus, syllables (en)");
    const auto result = s.analysis.result();
    const std::lock_guard<std::mutex> lock(s.analysis.jobMutex);
    EXPECT_EQ(s.analysis.words.resultId, result->id);
    EXPECT_EQ(s.analysis.phones.resultId, result->id);
    EXPECT_EQ(s.analysis.currentSyllables->result, result.get());
}

TEST(WordsStage, SyllablesBelongToAResultRebuiltWhileTheyWereMade)
{
    // The user's re-split keeps the id in a new result with other notes; it
    // is installed (with the installer's own syllables, as the processor
    // does) after a set of syllables was made and before it is stored. The
    // stage makes one set for the three notes per report and a final one:
    // calls 1 to 3 are the reports, 4 the final set, unless one was made again.
    struct Case
    {
        const char* name;
        std::function<bool(int call)> rebuildAt;
        const char* heldText; // the held syllables' text at the end
    };
    const Case cases[] = {
        { "during the first report", [](int call) { return call == 1; }, "la la sun" },
        { "during the final set", [](int call) { return call == 4; }, "la la sun" },
        // Made again for each rebuild a few times, then the stage gives up
        // and the installer's syllables stay.
        { "during every set, over and over", [](int) { return true; }, "installed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Stage s;
        std::shared_ptr<const AnalysisResult> rebuilt;
        int calls = 0;
        s.beforeStored = [&] {
            if (!c.rebuildAt(++calls))
                return;
            const std::lock_guard<std::mutex> lock(s.analysis.jobMutex);
            auto r = std::make_shared<AnalysisResult>(*s.analysis.current);
            r->notes = notesAt({ 0.1, 0.35, 0.6, 1.1 });
            auto installed = std::make_shared<Syllables>();
            installed->result = r.get();
            installed->text = "installed";
            installed->perNote.assign(r->notes.size(), "x");
            installed->fromWords.assign(r->notes.size(), false);
            rebuilt = r;
            s.analysis.current = std::move(r);
            s.analysis.currentSyllables = std::move(installed);
        };
        // The held syllables always belong to the held result.
        const auto check = [&] {
            const auto held = s.analysis.syllables();
            const auto result = s.analysis.result();
            ASSERT_NE(held, nullptr);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(held->result, result.get());
            EXPECT_EQ(held->perNote.size(), result->notes.size());
            EXPECT_EQ(held->fromWords.size(), result->notes.size());
        };
        s.fakes.words->reported = [&](size_t reports) {
            SCOPED_TRACE(reports);
            check();
        };
        s.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "Verse");
        ASSERT_TRUE(s.waitEnded());

        ASSERT_NE(rebuilt, nullptr);
        EXPECT_EQ(s.analysis.result(), rebuilt);
        check();
        ASSERT_NE(s.analysis.syllables(), nullptr);
        EXPECT_EQ(s.analysis.syllables()->text, c.heldText);
        EXPECT_EQ(s.status(), "4 notes from Verse, syllables (en)");
    }
}

TEST(WordsStage, AProjectWithoutNotesRestoredWhileSyllablesWereMadeGetsNone)
{
    // The project lands between making the first report's syllables and
    // storing them; the stage stops at the recogniser's next stop test.
    Stage s;
    int calls = 0;
    s.beforeStored = [&] {
        if (++calls != 1)
            return;
        std::promise<void> done;
        auto doneFuture = done.get_future();
        juce::MessageManager::callAsync([&] {
            s.analysis.restoreFromProject(nullptr, nullptr);
            done.set_value();
        });
        doneFuture.wait();
    };
    s.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "Verse");
    ASSERT_TRUE(s.waitEnded());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.analysis.result(), nullptr);
    EXPECT_EQ(s.analysis.syllables(), nullptr);
    EXPECT_EQ(s.status(), "");
}

TEST(WordsStage, ARestoredProjectDuringTheStageKeepsItsTextAndPhones)
{
    Stage s;
    auto restored = std::make_shared<AnalysisResult>();
    restored->name = "Saved";
    restored->notes = notesAt({ 0.2 });
    // The project is restored on the message thread right after the first
    // report; the recogniser goes on only once it is in.
    s.fakes.words->reported = [&](size_t reports) {
        if (reports == 1)
        {
            std::promise<void> done;
            auto doneFuture = done.get_future();
            juce::MessageManager::callAsync([&] {
                s.analysis.restoreFromProject(restored, nullptr);
                done.set_value();
            });
            doneFuture.wait();
        }
    };
    s.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "Verse");
    ASSERT_TRUE(s.waitEnded());
    EXPECT_EQ(s.status(), "1 notes from Saved (from the project)");
    EXPECT_EQ(s.analysis.result(), restored);
    EXPECT_EQ(s.analysis.syllables(), nullptr);
    const std::lock_guard<std::mutex> lock(s.analysis.jobMutex);
    EXPECT_NE(s.analysis.phones.resultId, restored->id);
    EXPECT_FALSE(s.analysis.words.final);
}

TEST(WordsStage, TwoInstancesTakeTheSharedWordModelsInTurn)
{
    // Both stages hear with one bundle: the second waits for its mutex and
    // listens once the first is done.
    Stage first;
    std::mutex mutex;
    std::condition_variable changed;
    bool firstInside = false, letFirstGo = false;
    std::vector<std::string> order;
    first.fakes.words->beforeFirst = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        order.push_back("first");
        firstInside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return letFirstGo; });
    };
    Analysis second(Analysis::Seams { [](const std::vector<float>&, double, const std::function<void(double)>&) {
                                         voice::Transcription t;
                                         t.notes = notesAt({ 0.1 });
                                         return t;
                                     },
                                      [&](juce::String&) { return first.fakes.models; } });
    second.startThread(juce::Thread::Priority::low);

    first.analysis.analyse(keyedTake(1.0f, 2.0), 8000.0, 0.0, "One");
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return firstInside; });
    }
    second.analyse(keyedTake(2.0f, 2.0), 8000.0, 0.0, "Two");
    ASSERT_TRUE(pumpUntil([&] {
        const std::lock_guard<std::mutex> lock(second.jobMutex);
        return second.status == "1 notes; listening for the words...";
    }));
    EXPECT_EQ(first.fakes.words->languagesGiven().size(), 1u); // the second has not begun
    {
        const std::lock_guard<std::mutex> lock(mutex);
        letFirstGo = true;
        changed.notify_all();
    }
    ASSERT_TRUE(pumpUntil([&] { return second.jobsEnded > 0 && first.analysis.jobsEnded > 0; }));
    EXPECT_EQ(first.fakes.words->languagesGiven().size(), 2u);
    const std::lock_guard<std::mutex> lock(second.jobMutex);
    EXPECT_EQ(second.status, "1 notes from Two, syllables (en)");
}
