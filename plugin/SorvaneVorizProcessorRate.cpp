// Following a new project sample rate: the take is resampled on the following
// thread, then swapped in on the message thread (project/RateFollowing.h has
// the parts and why a stale result is told by identity).
#include "plugin/SorvaneVorizProcessor.h"

#include "base/Guarded.h"

void SorvaneVorizProcessor::followRate()
{
    if (!rateChanged.exchange(false))
        return;
    const double rate = projectRate.load();
    if (!(rate > 0.0))
        return;
    // A following still running ends first: its message is then dropped,
    // as the project rate is no longer the one it was made for.
    resampler.join();

    RateChange change;
    change.newRate = rate;
    const bool composed = fileMode || takeComposed.load();
    if (composed)
    {
        const auto take = snapshots.composedTake();
        if (take.mid == nullptr || take.rate == rate)
            return;
        change.audio = take.mid;
        change.second = take.side;
        change.oldRate = take.rate;
    }
    else
    {
        const auto& audio = retuner.audio();
        const double takeRate = retuner.sampleRate();
        if (audio == nullptr || audio->empty() || !(takeRate > 0.0) || takeRate == rate)
            return;
        change.audio = audio;
        change.second = retuner.side();
        change.oldRate = takeRate;
    }

    auto body = [this, token = alive, change, composed] {
        auto take =
            std::make_shared<ResampledTake>(composed ? resampleComposedTake(change) : resampleCapturedTake(change));
        postWhileAlive(token, [this, take, composed] {
            if (composed)
                installResampledComposed(*take);
            else
                installResampledCapture(*take);
        });
    };
    juce::String error;
    if (!resampler.start(guarded(std::move(body)), error))
    {
        // Thrown out of the timer this would take the host down; the change
        // stays pending and the next tick tries again.
        rateChanged = true;
        log("the take cannot follow the project rate yet: " + error);
    }
}

void SorvaneVorizProcessor::installResampledComposed(const ResampledTake& take)
{
    if (projectRate.load() != take.newRate)
        return;
    ComposedTake resampled;
    resampled.mid = take.audio;
    resampled.side = take.second;
    resampled.rate = take.newRate;
    {
        const juce::SpinLock::ScopedLockType publish(snapshots.publishLock);
        if (snapshots.composed.mid != take.source)
            return; // another take was composed or read meanwhile
        std::swap(snapshots.composed, resampled);
    }
    // `resampled` now holds the old take: freed here, outside the lock.

    const auto result = retuner.result();
    if (result == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        retuner.setAudio(*take.audio, take.second != nullptr ? *take.second : std::vector<float> {}, take.newRate);
    }
    audition.setTake(std::shared_ptr<const AnalysisResult>(result),
                     std::shared_ptr<const std::vector<float>>(retuner.audio()), retuner.sampleRate());
}

void SorvaneVorizProcessor::installResampledCapture(ResampledTake& take)
{
    if (projectRate.load() != take.newRate || retuner.audio() != take.source)
        return;

    const auto result = retuner.result();
    if (result != nullptr && chunks.chunkLength.load() > 0 && takeAudioPresent.load())
        refillCapture(chunks, heard, result->offset, take.newRate, *take.audio, *take.second,
                      [this](int slot) { return ensureLiveChunk(slot); });

    // The render is made again at the new rate, with the same edits.
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        retuner.setAudio(std::move(*take.audio), std::move(*take.second), take.newRate);
    }
    audition.setTake(std::shared_ptr<const AnalysisResult>(result),
                     std::shared_ptr<const std::vector<float>>(retuner.audio()), retuner.sampleRate());

    {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        analysis.status = rateStatusText(analysis.status, take.newRate, take.oldRate);
    }
    analysis.notify();
}
