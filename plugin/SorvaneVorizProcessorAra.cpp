// The processor as an ARA instance: the binding's log line, the follow step
// the housekeeping runs on every tick, the source watch, and the reader job
// with its four reports.
//
// The follow step works out the instance's role afresh on every tick (a host
// may change it), gathers the regions it is responsible for, and does the
// least that keeps the take right: nothing when the regions are the same; a
// move of the take when every region moved by the same amount (the notes and
// edits stay, nothing is read); otherwise a read on a thread of its own that
// reuses every source it read before whose length and rate still fit. At most
// one read runs per processor; a read whose regions changed meanwhile is
// dropped when it reports, and the next tick reads again.
//
// Threads: everything here runs on the message thread except araReadJob,
// which touches nothing of the processor: it works on its own copies and
// reaches the processor only through calls posted to the message thread,
// each of which does nothing once the processor's liveness token is false.
// The readers it was given go back inside the report that ends it, so they
// are released on the message thread.
#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/AraControllerMap.h"
#include "plugin/DetachedJob.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr double kFallbackRate = 48000.0;       // Hz: a read when no instance of the document knows the project rate
constexpr double kMoveTolerance = 1e-9;         // s: a region moved with the others
constexpr double kSavedOffsetTolerance = 0.001; // s: the saved take starts where the composed one does
constexpr double kSavedLengthTolerance = 0.05;  // s: and is as long

bool overlaps(const ARAPlaybackRegion& region, const ARAContentTimeRange& range)
{
    return region.getStartInPlaybackTime() < range.start + range.duration &&
           range.start < region.getStartInPlaybackTime() + region.getDurationInPlaybackTime();
}

bool sameSamples(const std::shared_ptr<const std::vector<float>>& a, const std::shared_ptr<const std::vector<float>>& b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return *a == *b;
}
} // namespace

void SorvaneVorizProcessor::didBindToARA() noexcept
{
    juce::String text("ARA: an instance bound, roles:");
    if (getPlaybackRenderer() != nullptr)
        text << " playback";
    if (getEditorRenderer() != nullptr)
        text << " editor-renderer";
    if (getEditorView() != nullptr)
        text << " editor-view";
    araLog(text);
}

void SorvaneVorizProcessor::followAra()
{
    if (!isBoundToARA())
    {
        log(juce::String("not bound to ARA (") + juce::PluginHostType().getHostDescription() + ", " +
            juce::AudioProcessor::getWrapperTypeDescription(wrapperType) + ")");
        return;
    }

    // The role and its regions; the first role found wins.
    auto* playback = getPlaybackRenderer();
    auto* editorRenderer = getEditorRenderer();
    auto* view = getEditorView();
    juce::String role;
    std::vector<ARAPlaybackRegion*> found;
    ARADocumentController* bound = nullptr;
    if (playback != nullptr)
    {
        role = "playback renderer";
        found = playback->getPlaybackRegions();
        bound = playback->getDocumentController();
    }
    else if (editorRenderer != nullptr)
    {
        role = "editor renderer";
        found = editorRenderer->getPlaybackRegions();
        bound = editorRenderer->getDocumentController();
    }
    else if (view != nullptr)
        role = "editor view";
    else
    {
        log("bound, but in no role");
        return;
    }
    if (bound == nullptr && view != nullptr)
        bound = view->getDocumentController();

    if (bound != nullptr && bound != controller)
    {
        leaveDocumentController();
        controller = bound;
        AraControllerMap::instance().enter(controller, this);
    }

    // Without regions of its own, an instance that is no playback renderer
    // follows the host's selection while its window is open, else the whole
    // document; once it has a take, it keeps it until a source of the take
    // changed or went (its regions are gathered again and read).
    emptyPlaybackRenderer = playback != nullptr && found.empty();
    const bool wasFromDocument = regionsFromDocument;
    if (playback != nullptr || !found.empty())
        regionsFromDocument = false;
    else
    {
        if (!regions.empty() && !rereadWanted)
            return;
        regionsFromDocument = false;
        if (view != nullptr && getActiveEditor() != nullptr)
        {
            const auto& selection = view->getViewSelection();
            found = selection.getPlaybackRegions();
            if (found.empty())
                for (auto* sequence : selection.getRegionSequences())
                    for (auto* region : sequence->getPlaybackRegions())
                        if (selection.getTimeRange() == nullptr || overlaps(*region, *selection.getTimeRange()))
                            found.push_back(region);
        }
        regionsFromDocument = found.empty();
        if (found.empty() && bound != nullptr)
        {
            for (const auto& sequence : bound->getDocument()->getRegionSequences())
                for (auto* region : sequence->getPlaybackRegions())
                    found.push_back(region);
            if (!found.empty())
                role << " (the document's regions)";
        }
    }
    if (regionsFromDocument != wasFromDocument)
        publishArchiveIds();

    std::vector<RegionRecord> records;
    records.reserve(found.size());
    for (auto* region : found)
    {
        auto* modification = region->getAudioModification();
        auto* source = modification->getAudioSource();
        if (!source->isSampleAccessEnabled())
        {
            log(role + ": " + juce::String(static_cast<int>(found.size())) + " region(s); a source not readable yet (" +
                (source->getName().isEmpty() ? juce::String("?") : source->getName()) + ")");
            return;
        }
        if (watchedSources.insert(source).second)
            source->addListener(&sourceWatch);
        records.push_back({ source, region->getStartInPlaybackTime(), region->getEndInPlaybackTime(),
                            region->getStartInAudioModificationTime(), region->getEndInAudioModificationTime(),
                            modification->getPersistentID() });
    }

    juce::String line = role + ": " + juce::String(static_cast<int>(records.size())) + " region(s)";
    for (const auto& r : records)
        line << juce::String::formatted(" [%.2f..%.2f s from %.2f]", r.playStart, r.playEnd, r.sourceStart);
    log(line);

    std::stable_sort(records.begin(), records.end(),
                     [](const RegionRecord& a, const RegionRecord& b) { return a.playStart < b.playStart; });
    const bool same = sameRegions(records, regions);
    if (same)
    {
        // Identifiers the host changed are taken over without a read.
        bool renamed = false;
        for (size_t i = 0; i < records.size(); ++i)
            if (regions[i].modificationId != records[i].modificationId)
            {
                regions[i].modificationId = records[i].modificationId;
                renamed = true;
            }
        if (renamed)
            publishArchiveIds();
    }
    if (records.empty() || (same && !rereadWanted) || araReading)
        return;

    // Every region moved by the same amount: the take moves, nothing is read.
    if (takeComposed.load() && !rereadWanted && records.size() == regions.size())
    {
        const double d = records.front().playStart - regions.front().playStart;
        bool moved = true;
        for (size_t i = 0; i < records.size() && moved; ++i)
        {
            const auto& now = records[i];
            const auto& was = regions[i];
            moved = now.source == was.source && now.sourceStart == was.sourceStart && now.sourceEnd == was.sourceEnd &&
                    std::abs(now.playStart - was.playStart - d) < kMoveTolerance &&
                    std::abs(now.playEnd - was.playEnd - d) < kMoveTolerance;
        }
        if (moved)
        {
            regions = records;
            publishArchiveIds();
            araTakeStart = araTakeStart.load() + d;
            // Edits waiting for the composed take's transcription move with
            // the notes they were taken from (the transcription itself is
            // laid where the take starts when it arrives).
            if (carriesPending)
            {
                for (auto& carry : editCarries)
                {
                    carry.start += d;
                    carry.end += d;
                }
                carriedOffset += d;
            }
            if (const auto current = analysis.result())
            {
                auto movedResult = std::make_shared<AnalysisResult>(*current);
                movedResult->offset = araTakeStart.load();
                auto syllables = syllablesFor(current.get());
                // The edits waiting for their adoption when there are such,
                // else the ones in force.
                const bool usePending = resultPending && retuner.result() != current && !keepLiveEdits;
                setResult(std::move(movedResult), std::move(syllables), usePending ? pendingEdits : retuner.edits());
                keepLiveEdits = !usePending;
            }
            return;
        }
    }

    auto* document =
        ARADocumentControllerSpecialisation::getSpecialisedDocumentController<SorvaneDocumentController>(controller);

    // An opened project: the track's notes and edits come back from the
    // document's archive before the first read.
    if (regions.empty() && analysis.result() == nullptr && !analysis.busy.load() && document != nullptr)
    {
        std::vector<std::string> ids;
        for (const auto& r : records)
            ids.push_back(r.modificationId);
        if (const auto state = document->stateFor(ids.data(), ids.data() + ids.size()))
        {
            // The archive allows 2^31 bytes, one more than the host's call takes.
            if (state->getSize() <= static_cast<size_t>(INT_MAX))
            {
                setStateInformation(state->getData(), static_cast<int>(state->getSize()));
                log(juce::String::formatted("the track's notes and edits from the project's ARA archive (%d KB)",
                                            static_cast<int>(state->getSize() >> 10)));
            }
            else
                log("the track's state in the project's ARA archive is too large to read back");
        }
    }
    if (document != nullptr)
        newerArchive = document->keepsNewerArchive();

    araReading = true;
    araReadPending = true;
    rereadWanted = false;
    regionsBeingRead = records;

    double rate = projectRate.load();
    if (!(rate > 0.0))
    {
        rate = kFallbackRate;
        AraControllerMap::instance().visit(controller, [&](const AraControllerMap::Processors& processors) {
            for (auto* other : processors)
                if (other != this && other->alive->load() && other->projectRate.load() > 0.0)
                {
                    rate = other->projectRate.load();
                    return;
                }
        });
    }

    // Every source once: the audio read before when its rate and length
    // still fit, else a reader made here.
    AraSourceInputs inputs;
    for (const auto& r : records)
    {
        if (inputs.count(r.source) != 0)
            continue;
        AraSourceInput input;
        const auto kept = sourceAudio.find(r.source);
        if (kept != sourceAudio.end() && kept->second != nullptr && kept->second->rate == rate &&
            kept->second->sourceSamples == r.source->getSampleCount())
            input.reused = kept->second;
        else
            input.reader = std::make_shared<ARAAudioSourceReader>(r.source);
        inputs.emplace(r.source, std::move(input));
    }

    const bool launched =
        launchDetached([this, token = alive, inputs = std::move(inputs), records = std::move(records), rate]() mutable {
            araReadJob(this, std::move(token), std::move(inputs), std::move(records), rate);
        });
    // No thread to be had: no report will come, so the read ends here and
    // the next tick tries again.
    if (!launched)
    {
        araReading = false;
        araReadPending = false;
        rereadWanted = true;
        log("no thread for reading the sources: tried again at the next tick");
    }
}

//==============================================================================
void SorvaneVorizProcessor::araReadJob(SorvaneVorizProcessor* processor, std::shared_ptr<std::atomic<bool>> token,
                                       AraSourceInputs inputs, std::vector<RegionRecord> records, double rate)
{
    // Each report goes to the message thread; what it carries is shared so
    // the posted call can be copied freely. (later-checked: `processor` is
    // read only while its liveness token is true, and what it reports is
    // checked against the newest read when it arrives.)
    AraReadReports reports;
    reports.sourceRead = [processor, token](int64_t samples, double sourceRate, int channels, float peak) {
        juce::MessageManager::callAsync([processor, token, samples, sourceRate, channels, peak] {
            if (token->load())
                processor->log(
                    juce::String::formatted("read a source: %lld samples at %.0f Hz, %d channel(s), peak %.3f",
                                            static_cast<long long>(samples), sourceRate, channels,
                                            static_cast<double>(peak)));
        });
    };
    reports.readFailed = [processor, token](AraSourceInputs readers) {
        auto held = std::make_shared<AraSourceInputs>(std::move(readers));
        juce::MessageManager::callAsync([processor, token, held] {
            if (token->load())
                processor->araReadFailed();
        });
    };
    reports.readEnded = [processor, token](AraSourceInputs readers) {
        auto held = std::make_shared<AraSourceInputs>(std::move(readers));
        juce::MessageManager::callAsync([processor, token, held] {
            if (token->load())
                processor->araReadEnded();
        });
    };
    reports.composed = [processor, token](AraSourceAudioMap audio, std::vector<RegionRecord> composedRecords,
                                          AraComposition take, AraSourceInputs readers) {
        struct Report
        {
            AraSourceAudioMap audio;
            std::vector<RegionRecord> records;
            AraComposition take;
            AraSourceInputs readers;
        };
        auto report = std::make_shared<Report>(
            Report { std::move(audio), std::move(composedRecords), std::move(take), std::move(readers) });
        juce::MessageManager::callAsync([processor, token, report] {
            if (token->load())
                processor->araComposed(std::move(report->audio), std::move(report->records), std::move(report->take));
        });
    };
    readAndComposeSources(std::move(inputs), std::move(records), rate, *token, reports);
}

void SorvaneVorizProcessor::araReadFailed()
{
    araReading = false;
    araReadPending = false;
    rereadWanted = true;
    log("a source could not be read (deleted or changed meanwhile): composed again");
}

void SorvaneVorizProcessor::araReadEnded()
{
    araReading = false;
    araReadPending = false;
}

void SorvaneVorizProcessor::araComposed(AraSourceAudioMap audio, std::vector<RegionRecord> records, AraComposition take)
{
    araReading = false;
    araReadPending = false;
    if (!sameRegions(records, regionsBeingRead))
        return; // a newer read superseded this one
    sourceAudio = std::move(audio);

    const double rate = take.rate;
    ComposedTake composed;
    composed.rate = rate;
    composed.mid = std::make_shared<const std::vector<float>>(std::move(take.mid));
    if (take.side)
        composed.side = std::make_shared<const std::vector<float>>(std::move(*take.side));
    const double length = static_cast<double>(composed.mid->size()) / rate;
    ComposedTake previous;
    {
        const juce::SpinLock::ScopedLockType publish(snapshots.publishLock);
        previous = std::exchange(snapshots.composed, composed);
    }
    takeLength = length;

    const bool same = sameRegions(records, regions);
    const bool wasEmpty = regions.empty();
    regions = std::move(records);
    publishArchiveIds();
    stretchedRegions = take.stretched;
    araTakeStart = take.start;
    takeComposed = true;
    composeTime = clock().millis();
    ++composeCount;

    const auto result = analysis.result();
    if (wasEmpty && result != nullptr && std::abs(result->offset - take.start) < kSavedOffsetTolerance &&
        std::abs(result->length - length) < kSavedLengthTolerance)
    {
        log("composed: the saved take's audio again (notes and edits kept)");
        retuner.setAudio(*composed.mid, composed.side != nullptr ? *composed.side : std::vector<float> {}, rate);
        audition.setTake(std::shared_ptr<const AnalysisResult>(retuner.result()),
                         std::shared_ptr<const std::vector<float>>(retuner.audio()), retuner.sampleRate());
        takeAudioPresent = true;
        return;
    }

    if (!wasEmpty && same && previous.mid != nullptr && sameSamples(previous.mid, composed.mid) &&
        sameSamples(previous.side, composed.side))
    {
        log("composed again: the same audio (notes and edits kept)");
        const juce::SpinLock::ScopedLockType publish(snapshots.publishLock);
        snapshots.composed.mid = previous.mid;
        snapshots.composed.side = previous.side;
        return;
    }

    {
        // The lead's render belongs to the take that was there before.
        const juce::SpinLock::ScopedLockType publish(snapshots.publishLock);
        snapshots.renderHeld = true;
        snapshots.heldResult = snapshots.adoptedResult;
    }
    rememberEdits();
    const juce::String name =
        regions.size() == 1 ? juce::String("the clip") : juce::String(static_cast<int>(regions.size())) + " clips";
    log(juce::String::formatted("composed %.2f s from %.2f s at %.0f Hz; transcribing", length, take.start, rate));
    if (isTestHost() && std::getenv("SORVANE_ARA_TEST_TRANSPORT") != nullptr)
        araTransportTestHook(take.start);
    if (!holdsNewerProjectState() && !holdsUnreadProjectState() && !newerArchive)
    {
        // The regions may move while it runs (a pure move reads nothing):
        // its result is laid where the take starts when it arrives.
        composedTranscription = ComposedTranscription { take.start, result != nullptr ? result->id : 0 };
        analysis.analyse(composed.mid, rate, take.start, name);
    }
}

std::shared_ptr<const AnalysisResult>
SorvaneVorizProcessor::laidOnComposedTake(std::shared_ptr<const AnalysisResult> result)
{
    // Results of the transcription current when the composition asked
    // (moved copies, the pictures) wait on; the next transcription's ends
    // the wait, whichever it is.
    if (!composedTranscription.has_value() || result == nullptr || result->id == composedTranscription->before)
        return result;
    const double askedAt = composedTranscription->start;
    composedTranscription.reset();
    const double start = araTakeStart.load();
    if (restoredFromProject || result->offset != askedAt || result->offset == start)
        return result;

    auto laid = std::make_shared<AnalysisResult>(*result);
    laid->offset = start;
    {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        if (analysis.current != result)
            return result; // a newer one came meanwhile; its own notice adopts it
        analysis.current = laid;
        if (analysis.currentSyllables != nullptr && analysis.currentSyllables->result == result.get())
        {
            auto syllables = std::make_shared<Syllables>(*analysis.currentSyllables);
            syllables->result = laid.get();
            analysis.currentSyllables = std::move(syllables);
        }
    }
    log(juce::String::formatted("the transcription laid where its take starts now (%.2f s, asked at %.2f s)", start,
                                askedAt));
    return laid;
}

bool SorvaneVorizProcessor::holdsNewerProjectState()
{
    const std::lock_guard<std::mutex> lock(stateMutex);
    return newerState != nullptr;
}

bool SorvaneVorizProcessor::holdsUnreadProjectState()
{
    // (The analysis is asked outside the state lock, as everywhere.)
    if (analysis.result() != nullptr)
        return false;
    const std::lock_guard<std::mutex> lock(stateMutex);
    return unreadState != nullptr;
}

void SorvaneVorizProcessor::araTransportTestHook(double takeStart)
{
    seekTo(takeStart + 0.5);
    togglePlayback();
}

//==============================================================================
void SorvaneVorizProcessor::SourceWatch::doUpdateAudioSourceContent(ARAAudioSource* source,
                                                                    ARAContentUpdateScopes scopes)
{
    if (!scopes.affectSamples())
        return;
    owner.sourceAudio.erase(source);
    owner.rereadWanted = true;
    owner.log("a source's samples changed: read and composed again");
}

void SorvaneVorizProcessor::SourceWatch::willDestroyAudioSource(ARAAudioSource* source)
{
    owner.sourceAudio.erase(source);
    owner.rereadWanted = true;
    source->removeListener(this);
    owner.watchedSources.erase(source);
    owner.log("a source the take is made of was deleted: composed again from what is left");
}

void SorvaneVorizProcessor::stopWatchingSources()
{
    for (auto* source : watchedSources)
        source->removeListener(&sourceWatch);
    watchedSources.clear();
}
