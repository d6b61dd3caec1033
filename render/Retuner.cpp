/*
 * Carries a take and its edits from the message thread to published audio snapshots, and measures
 * the take's trait curves on a shared pool. The take setters replace the members of the current
 * take and go through setEdits, which packs them into one Request for run(). That loop takes the
 * request and leads it through plan, renderOpen and finishRender, with the watcher told after each
 * step that published. Trait jobs run beside the requests: each carries a generation number, and
 * takeMutex_ ties its publication to the take that is current at that moment.
 */
#include "render/Retuner.h"

#include "base/Settings.h"
#include "voicelib/notes/Units.h"
#include "voicelib/retune/SegmentBuffers.h"
#include "voicelib/retune/TakeTraits.h"

#include <optional>

Retuner::Retuner() : juce::Thread("Sorvane retune"), executor_([this] { return playPosition(); })
{
    // A missing setting counts as on.
    workers_ = workersFor(processorCount(), Settings::instance().file->getBoolValue("renderAllCores", true));
    setExecutor([this](size_t count, const std::function<void(size_t)>& body) { executor_.parallelFor(count, body); });
    // Comes last because run() may begin at once and needs the worker limit and the bound
    // executor.
    startThread(juce::Thread::Priority::normal);
}

Retuner::~Retuner()
{
    stop();
    // With -1 the wait has no end; given a time limit, JUCE would kill the thread, possibly while
    // it holds a lock.
    stopThread(-1);

    if (pool_ != nullptr)
    {
        pool_->removeJobs([this](juce::ThreadPoolJob* job) {
            // The pool is shared with other Retuners, so type and owner both have to match. A job
            // left behind would call into a destroyed object, since its body captures this.
            const auto* traits = dynamic_cast<TraitsJob*>(job);
            return traits != nullptr && traits->owner == this;
        });
    }
}

void Retuner::stop()
{
    // The flags go up before the signal, so the thread woken from its wait in run() finds them set
    // and leaves the loop.
    requestExit();
    signalThreadShouldExit();
    wake_.signal();
}

void Retuner::setWatcher(std::shared_ptr<const Watcher> watcher)
{
    const std::lock_guard<std::mutex> lock(watcherMutex_);
    watcher_ = std::move(watcher);
}

std::shared_ptr<const Retuner::Watcher> Retuner::watcher() const
{
    // The returned copy keeps the watcher alive through a callback even when setWatcher replaces
    // it meanwhile, and no callback runs under this lock.
    const std::lock_guard<std::mutex> lock(watcherMutex_);
    return watcher_;
}

void Retuner::notifyPublished(bool final)
{
    if (const auto w = watcher(); w != nullptr && w->published)
        w->published(rendered(), final);
}

//==============================================================================
void Retuner::keepSide(const std::vector<float>& audio, std::vector<float>& side)
{
    double audioEnergy = 0.0, sideEnergy = 0.0;
    // Empty audio or a side of another length leaves both sums at 0, which drops the side below.
    if (!audio.empty() && side.size() == audio.size())
        for (size_t i = 0; i < audio.size(); ++i)
        {
            audioEnergy += (double)audio[i] * audio[i];
            sideEnergy += (double)side[i] * side[i];
        }
    // The first test keeps silent audio from dividing by zero. With audio at 0.5 RMS, a side at
    // 0.001 gives 4e-6 and is kept; one at 0.0001 gives 4e-8 and is dropped.
    if (audioEnergy > 0.0 && sideEnergy / audioEnergy > 1e-6)
        side_ = std::make_shared<std::vector<float>>(std::move(side));
    else
        side_ = nullptr;
}

void Retuner::setTake(std::shared_ptr<const AnalysisResult> result, std::shared_ptr<std::vector<float>> audio,
                      std::vector<float> side, double sampleRate)
{
    if (audio == nullptr)
        audio = std::make_shared<std::vector<float>>();
    result_ = std::move(result);
    {
        const std::lock_guard<std::mutex> lock(takeMutex_);
        takeResult_ = result_.get();
        takeIdentity_ = result_ != nullptr ? result_->id : 0;
        // The curves of the take before, published or still being measured,
        // are not this take's: a take that starts no measurement (no audio,
        // no take) has none.
        ++traitsGeneration_;
        traits_.store(nullptr);
    }
    // Must read the samples before audio is moved away on the next line.
    keepSide(*audio, side);
    audio_ = std::move(audio);
    sampleRate_ = sampleRate;
    edits_.clear();
    // Cleared directly, as setNoisePhones would queue a request of its own.
    noisePhones_ = nullptr;
    // Follows all the assignments above, because the request copies the members as they stand now.
    setEdits({});
    measureTraits();
}

void Retuner::setResult(std::shared_ptr<const AnalysisResult> result, std::map<int, NoteEdit> edits)
{
    result_ = std::move(result);
    {
        const std::lock_guard<std::mutex> lock(takeMutex_);
        takeResult_ = result_.get();
        takeIdentity_ = result_ != nullptr ? result_->id : 0;
        if (const auto traits = traits_.load(); traits != nullptr)
        {
            // Readers may hold the published curves, so a copy gets the new tag and replaces them.
            // A measurement still running is not cancelled here; it picks up the new tag itself
            // when it publishes.
            auto retagged = std::make_shared<Traits>(*traits);
            retagged->result = result_.get();
            traits_.store(std::move(retagged));
        }
    }
    setEdits(std::move(edits));
}

void Retuner::setAudio(std::vector<float> audio, std::vector<float> side, double sampleRate)
{
    keepSide(audio, side);
    audio_ = std::make_shared<std::vector<float>>(std::move(audio));
    sampleRate_ = sampleRate;
    // Passed by value, so setEdits works on a copy. The edit count rises although the edits are
    // the same.
    setEdits(edits_);
    measureTraits();
}

void Retuner::setEdits(std::map<int, NoteEdit> edits)
{
    edits_ = std::move(edits);
    ++editCount_;
    auto request = std::make_unique<Request>();
    request->result = result_;
    request->audio = audio_;
    request->side = side_;
    request->sampleRate = sampleRate_;
    request->edits = edits_;
    request->noisePhones = noisePhones_;
    {
        const std::lock_guard<std::mutex> lock(requestMutex_);
        pending_ = std::move(request);
        // Set under the lock that run() holds when it clears the flag, so the thread cannot report
        // idle while this request waits.
        setBusy(true);
    }
    wake_.signal();
}

void Retuner::setNoisePhones(std::shared_ptr<const voice::retune::NoisePhones> phones)
{
    // Compares the objects, not their contents: an equal set in a new object still renders again.
    if (phones == noisePhones_)
        return;
    noisePhones_ = std::move(phones);
    setEdits(edits_);
}

bool Retuner::rendersCurrentEdits() const
{
    // A render with failed or missing pieces plays the take as sung there: it
    // is not the render of these edits, however final.
    const auto snapshot = rendered();
    if (busy() || snapshot == nullptr || !snapshot->complete || !snapshot->madeFrom(result_))
        return false;
    // Has to come before std::equal, which would read past the end of edits_ if the snapshot held
    // more entries.
    if (snapshot->edits.size() != edits_.size())
        return false;
    return std::equal(snapshot->edits.begin(), snapshot->edits.end(), edits_.begin(),
                      [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; });
}

//==============================================================================
void Retuner::measureTraits()
{
    if (result_ == nullptr || audio_ == nullptr || audio_->empty() || !(sampleRate_ > 0.0))
        return;
    makePool();
    // Raising the number also makes a measurement still running stop early.
    const uint64_t generation = ++traitsGeneration_;
    auto job = std::make_unique<TraitsJob>(this);
    // The body owns its result and audio, so a setter may replace the members while it runs. The
    // raw job pointer stays valid because the body lives inside that job.
    job->body = [this, j = job.get(), result = result_, audio = audio_, rate = sampleRate_, generation] {
        return traitsJobBody(*j, result, audio, rate, generation);
    };
    pool_->addJob(job.release(), true);
}

juce::ThreadPoolJob::JobStatus Retuner::traitsJobBody(TraitsJob& job, std::shared_ptr<const AnalysisResult> result,
                                                      std::shared_ptr<std::vector<float>> audio, double sampleRate,
                                                      uint64_t generation)
{
    // Reports the end on every way out, exceptions included. Being declared outside the try block,
    // it fires after takeMutex_ is released.
    struct Ended
    {
        const Retuner& owner;
        ~Ended()
        {
            if (const auto w = owner.watcher(); w != nullptr && w->traitsEnded)
                w->traitsEnded();
        }
    } ended { *this };

    try
    {
        // Rounds down and adds one, so a partial last frame is covered: with 10 ms frames, 48100
        // samples at 48000 Hz give 100.2, hence 101.
        const auto frames = (size_t)((double)audio->size() / (sampleRate * voice::kFrameSeconds)) + 1;
        const std::vector<double> pitch = framePitch(*result, frames);
        voice::retune::TraitCurves curves;
        // A newer take or audio makes this measurement worthless: stop early.
        const auto stop = [&] { return exitRequested() || job.shouldExit() || traitsGeneration_.load() != generation; };
        if (!voice::retune::measureTraitCurves(audio->data(), audio->size(), sampleRate, pitch, curves, stop))
            return juce::ThreadPoolJob::jobHasFinished;

        auto traits = std::make_shared<Traits>();
        traits->result = result.get();
        traits->harmonicity = std::move(curves.harmonicity);
        traits->cepstralPeak = std::move(curves.cepstralPeak);
        traits->ring = std::move(curves.ring);
        traits->brightness = std::move(curves.brightness);
        traits->harmonicTilt = std::move(curves.harmonicTilt);
        if (const auto w = watcher(); w != nullptr && w->measured)
            w->measured();

        // setTake raises the generation and clears the curves under this lock, so it cannot come
        // between the check and the store.
        const std::lock_guard<std::mutex> lock(takeMutex_);
        // Only the newest measurement publishes: one of an older take or
        // audio that ends after it must not replace its curves.
        if (traitsGeneration_.load() != generation)
            return juce::ThreadPoolJob::jobHasFinished;
        // setResult may have swapped in another object with the same id during the measurement;
        // the curves then carry the current object's tag.
        if (takeIdentity_ != 0 && takeIdentity_ == result->id)
            traits->result = takeResult_;
        traits_.store(traits);
        // Called with takeMutex_ held, so the callback must not call setTake or setResult.
        if (const auto w = watcher(); w != nullptr && w->traits)
            w->traits(traits);
    }
    catch (...)
    {
        // Out of memory or the like: nothing is published.
    }
    return juce::ThreadPoolJob::jobHasFinished;
}

//==============================================================================
void Retuner::run()
{
    // While edits keep coming, the last render's smallest segment buffers
    // stay warm for the next render's early pieces, whose time went mostly
    // into faulting new pages in; half a minute without a request lets them
    // go.
    constexpr double warmForMs = 30000.0;
    std::optional<voice::retune::SegmentBufferWarmth> warmth;
    double lastRenderMs = 0.0;

    while (!threadShouldExit())
    {
        std::unique_ptr<Request> request;
        {
            const std::lock_guard<std::mutex> lock(requestMutex_);
            request = std::move(pending_);
            // Cleared under the lock, so a request queued meanwhile keeps it set.
            if (request == nullptr)
                setBusy(false);
        }
        if (request == nullptr)
        {
            if (warmth && juce::Time::getMillisecondCounterHiRes() - lastRenderMs > warmForMs)
                warmth.reset();
            if (const auto w = watcher(); w != nullptr && w->idle)
                w->idle();
            // A signal sent since the slot was checked is remembered, so no request is missed. The
            // timeout brings the loop round to let old buffers go.
            wake_.wait(500);
            continue;
        }

        if (!warmth)
            warmth.emplace();
        beginRender();
        Retuned working;
        working.edits = request->edits;

        if (request->result == nullptr || request->audio == nullptr || !(request->sampleRate > 0.0))
        {
            // Without inputs and as final, this snapshot has no pieces and keeps none of the last
            // one's, so the former render falls silent.
            publish(working, nullptr, true);
            notifyPublished(true);
            continue;
        }

        PieceInputs inputs;
        std::vector<size_t> open;
        if (!plan(*request, working, inputs, open))
            continue;
        // plan has already published a snapshot with the reused pieces.
        notifyPublished(false);

        renderOpen(working, inputs, open);
        finishRender(working, inputs);
        // A stopped render is reported as not final.
        notifyPublished(!inputs.stop.load());
        lastRenderMs = juce::Time::getMillisecondCounterHiRes();
    }
    // Stopped: a request still queued is never rendered, so nothing runs;
    // left busy, the app's quit took it for a render running for ever.
    const std::lock_guard<std::mutex> lock(requestMutex_);
    setBusy(false);
}
