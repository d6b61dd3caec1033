/*
 * Takes recorded audio through transcription on a background thread and publishes notes, drawing
 * layers and words as each stage finishes. Callers leave a job in the single `pending` slot and
 * raise `wakeFlag`; run() empties the slot, makes sure the models are loaded and passes the job to
 * runJob(). A newer job or a restored project is noticed through shouldStop(), and the resulting
 * voice::Cancelled unwinds from any depth to run(), after which endJob() closes the job. Results
 * are built privately, then swapped in under `jobMutex` together with the status text that
 * describes them.
 */
#include "analysis/Analysis.h"

#include "base/Settings.h"
#include "voicelib/frontend/FiniteSamples.h"
#include "voicelib/infer/OnnxRmvpe.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/notes/Cancelled.h"
#include "voicelib/transcribe/Transcribe.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
/** Lengths and times in the status texts: fixed notation, one decimal. */
juce::String oneDecimal(double value)
{
    char text[64];
    // The size bound cuts an extremely long number short instead of overrunning the buffer; 12.34
    // becomes "12.3".
    std::snprintf(text, sizeof(text), "%.1f", value);
    return text;
}

/** "; N samples that were not numbers (or far beyond full scale) made silent", or nothing for none. */
juce::String silencedNote(size_t nonFinite)
{
    if (nonFinite == 0)
        return {};
    return "; " + juce::String(static_cast<juce::int64>(nonFinite)) +
           (nonFinite == 1 ? " sample that was not a number (or far beyond full scale) made silent"
                           : " samples that were not numbers (or far beyond full scale) made silent");
}

juce::String noteCount(const AnalysisResult& result)
{
    return juce::String(static_cast<juce::int64>(result.notes.size()));
}

/** The warm-up runs once per process, whichever instance prepares first. */
std::atomic<bool> warmedUp { false };

/** The result of a transcription, as the rest of the plug-in holds it. */
std::shared_ptr<AnalysisResult> makeResult(voice::Transcription&& t, const Analysis::Job& job,
                                           const voice::LearnedDecode& decode, double seconds)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = AnalysisResult::nextId();
    r->notes = std::move(t.notes);
    r->pitchRuns = std::move(t.pitchRuns);
    r->offset = job.startSeconds;
    // Samples divided by rate give seconds: 96000 samples at 48000 Hz are 2.0 s. A rate of zero or
    // below gives length 0 instead of a division by zero.
    r->length = job.sampleRate > 0.0 ? static_cast<double>(job.audio->size()) / job.sampleRate : 0.0;
    r->transcribeSeconds = seconds;
    r->name = job.name.toStdString();
    r->soloVoriz = t.summary.solo;
    if (t.tempo)
        r->tempo = { t.tempo->bpm, t.tempo->beatsPerBar, t.tempo->beatUnit, t.tempo->downbeat, true };
    r->beats = std::move(t.beats);
    r->segmenterProbs = std::move(t.noteProbs);
    // The segmenter delivers its scores as onset, offset, inside; the record keeps the last two
    // the other way round.
    swapInsideAndOffset(r->segmenterProbs);
    r->intended.assign(t.intended.begin(), t.intended.end());
    r->breathMask = std::move(t.breaths);
    r->line = std::move(t.line);
    r->decode = decode;
    r->separation = 0.5;
    if (t.key)
    {
        r->key = { t.key->root, t.key->minor };
        r->keyFound = true;
    }
    // The pitch curve is derived from r->line, so this has to follow the move that fills it. An
    // empty line has no first frame to read, hence the start time of 0.
    r->f0 = confidentF0(r->line);
    r->f0Start = r->line.frames.empty() ? 0.0 : r->line.frames.front().time;
    r->f0Hop = r->line.hop;
    return r;
}
} // namespace

Analysis::Analysis(Seams seamsToUse) : juce::Thread("Sorvane Voriz analysis"), seams(std::move(seamsToUse)) {}

Analysis::~Analysis()
{
    alive->store(false);
    alive->notify_all();
    // The exit request must precede the wake: a woken thread that did not see it would find no
    // work and sleep again. The thread sleeps on `wakeCondition`, not on JUCE's own event, so it
    // needs this explicit wake.
    signalThreadShouldExit();
    wake();
    stopThread(-1);
}

void Analysis::analyse(std::shared_ptr<const std::vector<float>> audio, double sampleRate, double startSeconds,
                       juce::String name)
{
    auto job = std::make_unique<Job>();
    job->audio = audio != nullptr ? std::move(audio) : std::make_shared<const std::vector<float>>();
    job->sampleRate = sampleRate;
    job->startSeconds = startSeconds;
    job->name = std::move(name);

    // Declared outside the locked block so that a replaced job, perhaps the last holder of its
    // audio, is destroyed after `jobMutex` is released.
    std::unique_ptr<Job> unrun;
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        unrun = std::move(pending);
        pending = std::move(job);
        // Clearing the flag cannot revive a job that a restore has stopped: the new job fills
        // `pending` in the same locked step, and shouldStop() stays true until the thread has left
        // the old job and taken this one.
        cancelled = false;
    }
    wake();
}

void Analysis::requestPrepare()
{
    // The exchange lets just the first request wake the thread; later ones find the flag already
    // set.
    if (!prepareWanted.exchange(true))
        wake();
}

void Analysis::restoreFromProject(std::shared_ptr<AnalysisResult> restored,
                                  std::shared_ptr<Syllables> restoredSyllables, const juce::String& remark)
{
    if (restored != nullptr && restored->id == 0)
        restored->id = AnalysisResult::nextId();
    // The syllables hold a plain pointer to their result, so it must name the object installed
    // with them below; without a result it becomes null.
    if (restoredSyllables != nullptr)
        restoredSyllables->result = restored.get();

    // Built before the lock, and before `restored` is moved from below.
    const juce::String text =
        restored != nullptr ? noteCount(*restored) + " notes from " + juce::String::fromUTF8(restored->name.c_str()) +
                                  " (from the project" + (remark.isEmpty() ? juce::String() : "; " + remark) + ")"
                            : juce::String();

    std::unique_ptr<Job> unrun;
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        unrun = std::move(pending);
        cancelled = true;
        status = text;
        settledStatus = text;
        current = std::move(restored);
        currentSyllables = std::move(restoredSyllables);
    }
    notify();
}

void Analysis::restorePhones(Phones restored)
{
    const std::lock_guard<std::mutex> lock(jobMutex);
    phones = std::move(restored);
}

void Analysis::dropJobs()
{
    std::unique_ptr<Job> unrun;
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        unrun = std::move(pending);
        cancelled = true;
    }
    {
        // The thread wakes, finds the slot empty and goes back to sleep.
        const std::lock_guard<std::mutex> lock(wakeMutex);
        wakeFlag = true;
    }
    wakeCondition.notify_all();
}

std::shared_ptr<const AnalysisResult> Analysis::result() const
{
    // The copied pointer keeps the record alive for the caller even if a newer result replaces it
    // straight after.
    const std::lock_guard<std::mutex> lock(jobMutex);
    return current;
}

std::shared_ptr<Syllables> Analysis::syllables() const
{
    const std::lock_guard<std::mutex> lock(jobMutex);
    return currentSyllables;
}

// Takes `jobMutex`, which is not recursive, so code already holding that lock must test `pending`
// and `cancelled` directly, as runJob() does when it publishes.
bool Analysis::shouldStop() const
{
    if (threadShouldExit())
        return true;
    const std::lock_guard<std::mutex> lock(jobMutex);
    return pending != nullptr || cancelled;
}

void Analysis::notify()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->hasStopMessageBeenSent())
        return;

    // The lambda carries its own share of the token, so it can be tested after this object is
    // gone. It is tested again before the second callback because onChanged may itself destroy the
    // owner.
    juce::MessageManager::callAsync([this, token = alive] {
        if (!token->load())
            return;
        if (onChanged)
            onChanged();
        if (token->load() && onEditorChanged)
            onEditorChanged();
    });
}

void Analysis::wake()
{
    // Setting the flag under the mutex closes the gap between the thread's test of it and its
    // going to sleep, where a notification would otherwise be lost.
    const std::lock_guard<std::mutex> lock(wakeMutex);
    wakeFlag = true;
    wakeCondition.notify_all();
}

void Analysis::setStatus(const juce::String& text, bool settle)
{
    const std::lock_guard<std::mutex> lock(jobMutex);
    status = text;
    // Passing steps such as "Transcribing..." and failures leave `settledStatus` at the text of
    // the last completed step.
    if (settle)
        settledStatus = text;
}

//==============================================================================
void Analysis::run()
{
    while (!threadShouldExit())
    {
        {
            std::unique_lock<std::mutex> lock(wakeMutex);
            working = false;
            wakeCondition.wait(lock, [this] { return wakeFlag.load(); });
            // Cleared before the slot is read, so a job submitted from here on raises it again and
            // gets another pass. Several wakes may merge into one, which loses nothing because
            // there is a single slot.
            wakeFlag = false;
            // Woken to end (the app's quit), the thread does no more work.
            working = !threadShouldExit();
        }

        if (prepareWanted && !prepared && !threadShouldExit())
            prepare();

        std::unique_ptr<Job> job;
        {
            // Moving the job out empties the slot; left there, it would make shouldStop() true and
            // the job would cancel itself.
            const std::lock_guard<std::mutex> lock(jobMutex);
            job = std::move(pending);
        }
        if (job == nullptr || threadShouldExit())
            continue;

        busy = true;
        jobOpen = true;
        progress = 0.0;
        // An injected transcriber needs no models. When loading fails, loadModels() has already
        // set the status, so the job is closed here without reaching runJob() or endJob().
        if (!seams.transcribe && !loadModels(false))
        {
            busy = false;
            jobOpen = false;
            ++jobsEnded;
            notify();
            continue;
        }

        // Cancelled has its own handler ahead of the general ones, so a superseded job is not
        // reported as a failure and the status is left alone.
        try
        {
            runJob(*job);
        }
        catch (const voice::Cancelled&)
        {}
        catch (const std::exception& e)
        {
            setStatus("Transcription failed: " + juce::String::fromUTF8(e.what()), false);
        }
        catch (...)
        {
            setStatus("Transcription failed", false);
        }
        endJob();
    }
    // Ended: left set, the app's quit took it for work running for ever.
    working = false;
}

void Analysis::prepare()
{
    // With a transcriber of its own the thread has no models to prepare.
    const bool loaded = !seams.transcribe && loadModels(true);
    // The process-wide flag is claimed only after a successful load, so an instance that fails to
    // load leaves the warm-up to another.
    if (loaded && !warmedUp.exchange(true))
    {
        try
        {
            // Makes the same choice of path as transcribeWithModels(). The segmenter input is 100
            // frames of 143 features with the context model and 136 without; the outputs are
            // discarded, and a standard exception here does not stop later jobs.
            if (contextModel != nullptr)
            {
                (*contextModel)(std::vector<float>(2048 * 128, -11.6f));
                (*segmenter)(std::vector<float>(100 * 143, 0.0f), 100);
            }
            else
            {
                pitchModel->run(std::vector<float>(128 * 1024, static_cast<float>(std::log(1e-5))), 1024);
                (*segmenter)(std::vector<float>(100 * 136, 0.0f), 100);
            }
            if (breathNet != nullptr)
                breathNet->run(std::vector<float>(100 * 135, 0.0f), 100);
        }
        catch (const std::exception&)
        {}
    }
    // Set even when loading failed, so preparation is not repeated; each job calls loadModels()
    // for itself.
    prepared = true;
}

voice::Transcription Analysis::transcribeWithModels(const std::vector<float>& samples, double sampleRate,
                                                    const std::function<void(double)>& progressReport)
{
    // A null pointer tells the library to work without breath detection, since `breathModel` is
    // usable only while `breathNet` is loaded.
    const voice::BreathModel* breath = breathNet != nullptr ? &breathModel : nullptr;
    if (contextModel != nullptr)
        return voice::transcribeCtx(samples, sampleRate, *contextModel, *segmenter, learnedDecode, progressReport,
                                    breath);
    return voice::transcribeLearned(samples, sampleRate, pitchModel->inference(), *segmenter, learnedDecode,
                                    progressReport, breath);
}

void Analysis::runJob(const Job& submitted)
{
    setStatus("Transcribing " + submitted.name + "...", false);
    notify();

    // Samples that are not numbers become silence once, here, for every
    // stage below (a take shared with the processor is copied, never changed).
    Job job = submitted;
    const size_t nonFinite = voice::countNonFinite(job.audio->data(), job.audio->size());
    if (nonFinite > 0)
    {
        auto clean = std::make_shared<std::vector<float>>(*job.audio);
        voice::silenceNonFinite(*clean);
        job.audio = std::move(clean);
    }

    // Doubles as the cancellation point during transcription: throwing from the callback is how
    // the library call is ended early.
    const std::function<void(double)> report = [this](double value) {
        progress = value;
        if (shouldStop())
            throw voice::Cancelled {};
    };

    const double started = juce::Time::getMillisecondCounterHiRes();
    voice::Transcription transcription = seams.transcribe ? seams.transcribe(*job.audio, job.sampleRate, report)
                                                          : transcribeWithModels(*job.audio, job.sampleRate, report);
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    const auto made = makeResult(std::move(transcription), job, learnedDecode, seconds);
    // The overview is written while the record is still private; once published, it is reached
    // through a pointer to const.
    computeOverview(*job.audio, *made, job.sampleRate);
    if (shouldStop())
        throw voice::Cancelled {};
    if (seams.beforePublish)
        seams.beforePublish();

    // The notes. The previous take's syllables go with it: they belong to
    // another result and must not be shown, saved or re-pointed at this one.
    const std::shared_ptr<const AnalysisResult> result = made;
    const juce::String name = job.name;
    const juce::String count = noteCount(*result);
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        // Tested again under the lock that a restore or a new take takes to
        // stop the job: one that came after the test above still wins.
        if (pending != nullptr || cancelled)
            throw voice::Cancelled {};
        // Notes, `drawingId`, cleared layers and status change under one lock, so a reader holding
        // it cannot pair the new notes with the old take's syllables or layers.
        current = result;
        currentSyllables = nullptr;
        drawingId = result->id;
        layers = nullptr;
        status = count + " notes from " + name + " (" + oneDecimal(result->length) + " s, transcribed in " +
                 oneDecimal(result->transcribeSeconds) + " s" + silencedNote(nonFinite) + ")";
        settledStatus = status;
    }
    busy = false;
    progress = 1.0;
    notify();

    // The drawing layers, in a record of their own with the same id.
    auto drawn = std::make_shared<AnalysisResult>();
    drawn->id = result->id;
    drawn->f0 = result->f0;
    drawn->f0Start = result->f0Start;
    drawn->f0Hop = result->f0Hop;
    computeSpectrogram(
        *job.audio, *drawn, [this] { return shouldStop(); }, job.sampleRate);
    drawn->f0.clear();
    if (seams.beforeLayersKept)
        seams.beforeLayersKept();
    // Asked before locking, since shouldStop() takes the same mutex. An interrupted drawing may
    // have empty layers, so it is discarded, while `drawingId` returns to 0 either way.
    const bool superseded = shouldStop();
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        drawingId = 0;
        if (!superseded)
            layers = drawn;
    }
    if (shouldStop())
        throw voice::Cancelled {};
    notify();

    if (result->notes.empty() || shouldStop())
        return;

    // Words are on unless the setting says otherwise; the environment variable turns them off by
    // merely existing, whatever its value.
    const bool wordsOn =
        Settings::instance().file->getBoolValue("words", true) && std::getenv("SORVANE_NO_WORDS") == nullptr;
    if (!wordsOn)
    {
        setStatus(count + " notes from " + name + " (words off in the settings)", true);
        return;
    }
    findSyllables(job, result);
}

void Analysis::endJob()
{
    std::shared_ptr<LyricModels> released;
    {
        const std::lock_guard<std::mutex> lock(jobMutex);
        // With another job waiting, the word models stay loaded for it; otherwise this object's
        // hold on them is given up.
        if (pending == nullptr)
            released = std::move(lyricModels);
    }
    released = nullptr; // the last holder frees the word models here, outside the lock

    busy = false;
    jobOpen = false;
    progress = 1.0;
    // Counted before the notification, so its receiver already sees this job as ended.
    ++jobsEnded;
    notify();

    const std::lock_guard<std::mutex> lock(jobMutex);
    if (pending != nullptr)
    {
        // Raises the flag for a job that arrived during the run, so the loop takes it without
        // sleeping. The order, `wakeMutex` inside `jobMutex`, must not be reversed elsewhere, or
        // two threads could deadlock.
        const std::lock_guard<std::mutex> wakeLock(wakeMutex);
        wakeFlag = true;
        wakeCondition.notify_all();
    }
}
