// The take cache as the processor uses it: a complete captured take is
// written after its transcription; a transcription that came back without
// its audio gets it from the project state's embedded take or from the
// cache, read on a worker and laid into the capture on the message thread
// (project/TakeCache.h has the file format, the names and the pruning).
#include "plugin/SorvaneVorizProcessor.h"

#include "base/Settings.h"

#include <cmath>

namespace
{
constexpr double kEmbeddedLengthTolerance = 0.1; ///< s an embedded take may differ from its transcription

bool sameOwner(const std::weak_ptr<const AnalysisResult>& a, const std::shared_ptr<const AnalysisResult>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}
} // namespace

void SorvaneVorizProcessor::cacheTake()
{
    // Encoding a long take's FLAC takes a second or so: done now, beside the
    // user's work, the next save does not keep the host waiting for it.
    if (!fileMode && !takeComposed.load() && Settings::instance().file->getBoolValue("embedTake", true))
        embeddedTakeCache.prepare({ retuner.audio(), retuner.side(), retuner.sampleRate() });

    CacheTakeInputs in;
    in.fileMode = fileMode;
    in.takeComposed = takeComposed.load();
    in.result = retuner.result();
    in.audio = retuner.audio();
    in.second = retuner.side();
    in.sampleRate = retuner.sampleRate();
    auto request = ::cacheTake(in);
    if (!request)
        return;
    const bool launched = workerJobs.launch([this, token = alive, request = *request] {
        const auto line = cacheWriteLogLine(cacheWriteJob(request), request.file);
        if (line.isNotEmpty())
            postWhileAlive(token, [this, line] { log(line); });
    });
    if (!launched)
        log("take cache: no thread to write the take; it is not cached");
}

void SorvaneVorizProcessor::restoreCachedTake()
{
    const auto result = retuner.result();
    const double rate = projectRate.load();
    if (takeAudioPresent.load() || result == nullptr || fileMode || takeComposed.load() || !(rate > 0.0) ||
        chunks.chunkLength.load() < 1 || sameOwner(restoreTriedFor, result))
        return;
    restoreTriedFor = result;

    // The take the project state brought along wins over the cache.
    std::shared_ptr<const Embedded> brought;
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        if (embedded != nullptr && embedded->sampleRate > 0.0 &&
            std::abs(static_cast<double>(embedded->channel0.size()) / embedded->sampleRate - result->length) <=
                kEmbeddedLengthTolerance)
            brought = std::move(embedded);
    }
    // Here rather than on a worker: the link with the companion lays its
    // clips over the take this puts in place, so it must be in place when the
    // tick ends. At the project's rate the decoded channels themselves are
    // installed (moved, when nothing else holds the take) and the stream they
    // came from stays the take's encoding, so the next save passes it on
    // instead of encoding the take again; at another rate they are
    // resampled, as seldom as a project opened at a new rate.
    const auto adoptBrought = [this, result, rate](std::shared_ptr<const Embedded> take) {
        const bool sameRate = take->sampleRate == rate;
        const bool stereo = !take->channel1.empty();
        const bool whole = take->damagedStretches == 0;
        const EncodedTake stream { take->flac, take->scale };
        TakeChannels channels;
        if (sameRate)
        {
            channels = channelsOf(std::move(take));
        }
        else
        {
            channels.channel0 = resampledTo(take->channel0, take->sampleRate, rate);
            if (stereo)
                channels.channel1 = resampledTo(take->channel1, take->sampleRate, rate);
        }
        const auto use = adoptRestoredTake(result, std::move(channels.channel0), std::move(channels.channel1),
                                           result->offset, rate);
        // The retuner drops a second channel too quiet to matter: then the
        // take it holds is not the stream's, and a save encodes it anew.
        if (use == RestoredTakeUse::adopted && sameRate && whole && (retuner.side() != nullptr) == stereo)
            embeddedTakeCache.adopt({ retuner.audio(), retuner.side(), retuner.sampleRate() }, stream);
        log(restoreUseLogLine("the project", use));
    };
    // ...unless it came damaged (silence where frames failed their
    // checksums) and the cache holds the take whole: then the cache is read,
    // and the damaged take stands in only when that read fails.
    const bool damaged = brought != nullptr && brought->damagedStretches > 0;
    if (brought != nullptr && !damaged)
    {
        adoptBrought(std::move(brought));
        return;
    }

    auto request = cacheRestoreRequest(result, rate);
    if (!request)
    {
        if (brought != nullptr)
            adoptBrought(std::move(brought));
        return;
    }
    if (damaged)
        log("the take's audio in the project is damaged: it is read from disk instead");
    const bool launched = workerJobs.launch([this, token = alive, request = *request, brought, adoptBrought] {
        auto restored = std::make_shared<RestoredTake>(cacheRestoreJob(request));
        postWhileAlive(token, [this, restored, brought, adoptBrought] {
            auto use = RestoredTakeUse::adopted; // not asked when nothing was read
            if (restored->outcome == CacheReadOutcome::read)
                use = adoptRestoredTake(restored->result, std::move(restored->channel0), std::move(restored->channel1),
                                        restored->takeOffset, restored->sampleRate);
            log(cacheRestoreLogLine(*restored, use));
            if (restored->outcome != CacheReadOutcome::read && brought != nullptr)
                adoptBrought(brought);
        });
    });
    if (!launched)
    {
        restoreTriedFor.reset(); // tried again on the next tick
        const std::lock_guard<std::mutex> lock(stateMutex);
        if (embedded == nullptr)
            embedded = std::move(brought);
    }
}

RestoredTakeUse SorvaneVorizProcessor::adoptRestoredTake(const std::shared_ptr<const AnalysisResult>& result,
                                                         std::vector<float> channel0, std::vector<float> channel1,
                                                         double offset, double rate)
{
    if (result == nullptr || result != retuner.result())
        return RestoredTakeUse::resultChanged;
    if (takeAudioPresent.load())
        return RestoredTakeUse::alreadyThere;
    if (chunks.chunkLength.load() < 1)
        return RestoredTakeUse::noCapture;
    if (rate != projectRate.load())
        return RestoredTakeUse::otherRate;

    refillCapture(chunks, heard, offset, rate, channel0, channel1, [this](int slot) { return ensureLiveChunk(slot); });
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        retuner.setAudio(std::move(channel0), std::move(channel1), rate);
    }
    audition.setTake(std::shared_ptr<const AnalysisResult>(result),
                     std::shared_ptr<const std::vector<float>>(retuner.audio()), retuner.sampleRate());
    takeAudioPresent = true;
    // What follows is news even when it repeats the line before.
    lastLogLine.clear();
    return RestoredTakeUse::adopted;
}
