// The words stage of a job: after the notes are published, the sung words are
// heard and a syllable is put on every note.
//
// Two recognisers hear the same 16 kHz take at once: the word recogniser on
// the analysis thread and the phone recogniser on a thread started for the
// stage. The phones give the take's phone line and noise phones (published
// as soon as they are ready) and the phones heard at each note. Every report
// of the word recogniser makes the syllables again from the words heard so
// far (with the per-note phones once they are ready), so the lyrics follow
// the recogniser through the take; when it is done a final set is made.
//
// Words and phones are kept only while the result they were made for is
// still the current one (same id): a newer job or a project restored
// meanwhile makes both recognisers stop at their next stop test and nothing
// more is stored; words and syllables are not stored either once the result
// was cleared (a project without notes). Syllables are stored only for the
// very result object they were made for: the user's rebuild of the notes
// keeps the id in a new result, and syllables made for the old notes would
// not fit it.
//
// The word models are shared by every instance in the process and their
// mutex makes recognition exclusive; a stage that finds them busy polls
// every 50 ms and gives up when it is superseded.

#include "analysis/Analysis.h"
#include "analysis/PhoneLine.h"

#include "base/Folders.h"
#include "base/Settings.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/phones/NoisePhones.h"
#include "voicelib/phones/NoteSyllables.h"

#include <limits>
#include <thread>

struct Analysis::SyllablesContext
{
    std::shared_ptr<const AnalysisResult> result; // the job's result
};

namespace
{
bool sameNotes(const std::vector<voice::Note>& a, const std::vector<voice::Note>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].length != b[i].length)
            return false;
    return true;
}

/** Joins a thread when the scope ends, also when an exception leaves it. */
struct Joined
{
    std::thread& thread;
    ~Joined()
    {
        if (thread.joinable())
            thread.join();
    }
};
} // namespace

void Analysis::findSyllables(const Job& job, const std::shared_ptr<const AnalysisResult>& result)
{
    const juce::String count(static_cast<juce::int64>(result->notes.size()));
    wordsProgress = 0.0;

    std::shared_ptr<LyricModels> models;
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        models = lyricModels;
    }
    if (models == nullptr)
    {
        setStatus(count + " notes; loading the word models...", false);
        notify();
        juce::String error;
        models = seams.loadLyricModels ? seams.loadLyricModels(error) : loadLyricModels(modelsFolder(), error);
        if (models == nullptr)
        {
            wordsProgress = -1.0;
            setStatus(count + " notes from " + job.name + " (no syllables: " + error + ")", false);
            return;
        }
        const std::lock_guard<std::mutex> lock(jobMutex);
        lyricModels = models;
    }

    setStatus(count + " notes; listening for the words...", false);
    wordsProgress = 0.0;
    notify();
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        if (pronunciations == nullptr)
            pronunciations = std::make_shared<const voice::Pronunciations>(models->pronunciations);
    }

    const std::vector<float> samples16k =
        voice::resample(job.audio->data(), job.audio->size(), {}, job.sampleRate, 16000.0);

    // Another instance may be hearing its take with the shared models.
    std::unique_lock<std::mutex> modelsLock(models->mutex, std::defer_lock);
    while (!modelsLock.try_lock())
    {
        if (shouldStop())
        {
            wordsProgress = -1.0;
            return;
        }
        wait(50);
    }

    // Shared with the phone thread: the per-note phones are written before
    // `phonesReady` is released and read only after it was acquired, or
    // after the join.
    std::vector<voice::NotePhones> notePhones;
    const std::vector<voice::NotePhones> noPhones;
    std::atomic<bool> phonesReady { false };
    const std::function<bool()> stopTest = [this] { return shouldStop(); };

    std::thread phoneThread([&] {
        try
        {
            const std::vector<int> ids = models->phones->recognise(samples16k, stopTest);
            auto noise = std::make_shared<voice::retune::NoisePhones>(voice::noisePhones(ids, models->vocab));
            auto line = std::make_shared<PhoneLine>(makePhoneLine(ids, models->vocab));
            {
                const std::lock_guard<std::mutex> lock(jobMutex);
                if (current == nullptr || current->id == result->id)
                    phones = { result->id, std::move(noise), std::move(line) };
            }
            std::vector<double> starts, ends;
            for (const auto& note : result->notes)
            {
                starts.push_back(note.start);
                ends.push_back(note.start + note.length);
            }
            notePhones = voice::alignPhones(ids, models->vocab, starts, ends, 0.06, 0.2);
            phonesReady.store(true, std::memory_order_release);
        }
        catch (...)
        {
            notePhones.clear();
        }
    });
    Joined joined { phoneThread };

    const SyllablesContext context { result };
    const WordRecogniser::WordsCallback onWords =
        [&](const std::vector<voice::Word>& heard, double time, const std::string& heardLanguage) {
        wordsProgress = std::min(time / std::max(result->length, 1.0), 0.95);
        const auto& use = phonesReady.load(std::memory_order_acquire) ? notePhones : noPhones;
        finishSyllables(context, heard, heardLanguage, use, false, time);
    };

    const juce::String setting = Settings::instance().file->getValue("language", "auto");
    std::string language = setting == "auto" ? std::string() : setting.toStdString();
    std::vector<voice::Word> heard;
    try
    {
        heard = models->words->recognise(samples16k, language, onWords, stopTest);
    }
    catch (...)
    {
        heard.clear();
    }

    phoneThread.join();
    wordsProgress = -1.0;

    if (shouldStop())
        return;
    finishSyllables(context, heard, language, notePhones, true, result->length);

    const std::lock_guard<std::mutex> lock(jobMutex);
    const size_t shown = current != nullptr ? current->notes.size() : result->notes.size();
    status = juce::String(static_cast<juce::int64>(shown)) + " notes from " + job.name + ", syllables";
    if (!language.empty())
        status << " (" << juce::String::fromUTF8(language.c_str()) << ")";
    settledStatus = status;
}

void Analysis::finishSyllables(const SyllablesContext& context, const std::vector<voice::Word>& heard,
                               const std::string& language, const std::vector<voice::NotePhones>& notePhones,
                               bool final, double time)
{
    const auto& jobResult = context.result;
    std::shared_ptr<const AnalysisResult> use;
    std::shared_ptr<const voice::Pronunciations> dictionary;
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        // Cleared (a project without notes) or replaced by another take or
        // a restored project: the words are no longer this job's to show.
        if (current == nullptr || current->id != jobResult->id)
            return;
        use = current;
        words = { jobResult->id, heard, language, time, final };
        dictionary = pronunciations;
    }

    // A rebuild by the user (a re-split keeps the id in a new result with
    // other notes) can be installed while the syllables are made: they are
    // stored only for the very result they were made for, otherwise made
    // again for the new one. A user rebuilding faster than the syllables can
    // be made gets none from this report after a few rounds: the installer
    // gave the rebuild syllables from the words heard so far, and those stay.
    static const std::vector<voice::NotePhones> none;
    constexpr int rounds = 3;
    for (int round = 0;; ++round)
    {
        // Phones were aligned to the job's notes; an edited copy with other
        // notes gets syllables from the words alone.
        const bool phonesFit = use == jobResult || sameNotes(use->notes, jobResult->notes);
        const auto made =
            voice::syllablesForNotes(heard, language, use->notes, phonesFit ? notePhones : none, dictionary.get(), true,
                                     final ? std::numeric_limits<double>::infinity() : time);
        auto record = std::make_shared<Syllables>(Syllables::fromNoteSyllables(made, use.get(), time, final));
        if (beforeSyllablesStored)
            beforeSyllablesStored();

        const std::lock_guard<std::mutex> lock(jobMutex);
        if (current == nullptr || current->id != jobResult->id)
            return;
        if (current == use)
        {
            currentSyllables = std::move(record);
            break;
        }
        if (round + 1 == rounds)
            return;
        use = current;
    }
    notify();
}
