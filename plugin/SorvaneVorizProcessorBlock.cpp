// The processor's audio path: the host's block, the offline waits, the block
// engine of one track and the file tracks' mix.
#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/AraPassThrough.h"

#include <algorithm>
#include <cmath>

void SorvaneVorizProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    if (isNonRealtime && !this->isNonRealtime())
        renderWaitStalled = false; // a new bounce
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
}

void SorvaneVorizProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused(midi);
    const juce::ScopedNoDenormals noDenormals;
    const bool offline = isNonRealtime();

    if (offline && !fileMode && !offlineWaitStalled)
        waitForComposition();

    // An ARA host rendering on its message thread before the take was
    // composed (a bounce started at once) hears the regions from their
    // sources; the message thread must not wait for the composition.
    if (!takeComposed.load() && juce::MessageManager::existsAndIsCurrentThread())
        if (auto* renderer = getPlaybackRenderer(); renderer != nullptr && !renderer->getPlaybackRegions().empty())
            if (const double rate = projectRate.load(); rate > 0.0 && getTotalNumInputChannels() > 0)
                if (auto* head = getPlayHead())
                    if (const auto position = head->getPosition())
                        if (const auto samples = position->getTimeInSamples())
                            playRegionsFromSources(buffer, getTotalNumInputChannels(), *samples, rate,
                                                   renderer->getPlaybackRegions(),
                                                   [this](ARAAudioSource* source) { return sourceReaderFor(source); });

    // The own transport as the block found it, for the file tracks.
    const bool ownPlaying = ownTransport.playing.load();
    const double ownPosition = ownTransport.position.load();

    processTrackBlock(buffer);

    if (trackHidden.load() && !offline && !buffer.hasBeenCleared())
        buffer.clear();

    if (!fileMode)
        return;
    const int n = buffer.getNumSamples();
    const bool quiet = trackQuiet.load() || trackLevelDb.load() <= -100.0f;
    const float g = quiet ? 0.0f : std::pow(10.0f, trackLevelDb.load() * 0.05f);
    if (!(g == 1.0f && trackGain == 1.0f))
        applyGainRamp(buffer, n, trackGain, g);
    trackGain = g;
    if (!isFileTrack)
        mixFileTracks(buffer, ownPlaying, ownPosition);
}

void SorvaneVorizProcessor::mixFileTracks(juce::AudioBuffer<float>& buffer, bool ownPlaying,
                                          double ownPosition) noexcept
{
    // A busy lock (the message thread changing the tracks) leaves them out of
    // this block rather than waiting.
    if (!trackLock.tryEnter())
        return;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (!fileTracks.empty() && fileTrackMix.getNumSamples() >= n && fileTrackMix.getNumChannels() >= channels)
    {
        juce::MidiBuffer noMidi;
        for (auto& track : fileTracks)
        {
            track->ownTransport.playing = ownPlaying;
            track->ownTransport.position = ownPosition;
            track->loopOn = loopOn.load();
            track->loopStart = loopStart.load();
            track->loopEnd = loopEnd.load();
            juce::AudioBuffer<float> view(fileTrackMix.getArrayOfWritePointers(), channels, n);
            view.clear();
            track->processBlock(view, noMidi);
            if (view.hasBeenCleared())
                continue;
            const bool copy = buffer.hasBeenCleared();
            for (int ch = 0; ch < channels; ++ch)
            {
                if (copy)
                    juce::FloatVectorOperations::copy(buffer.getWritePointer(ch), view.getReadPointer(ch), n);
                else
                    juce::FloatVectorOperations::add(buffer.getWritePointer(ch), view.getReadPointer(ch), n);
            }
        }
        float peak = 0.0f;
        if (!buffer.hasBeenCleared())
            for (int ch = 0; ch < channels; ++ch)
                peak = std::max(peak, buffer.getMagnitude(ch, 0, n));
        const float g0 = mixLimiterGain;
        const float target = BlockEngine::nextMixLimiterGain(g0, peak, n, lastSampleRate);
        mixLimiterGain = target;
        if (g0 < 1.0f || target < 1.0f)
            applyGainRamp(buffer, n, g0, target);
    }
    trackLock.exit();
}

void SorvaneVorizProcessor::pause(int ms) noexcept
{
    if (offlinePause)
        offlinePause(ms);
    else
        juce::Thread::sleep(ms);
}

void SorvaneVorizProcessor::waitForComposition() noexcept
{
    auto* renderer = getPlaybackRenderer();
    if (renderer == nullptr || renderer->getPlaybackRegions().empty())
        return;
    // Satisfied once the take is composed and read, and, after a composition
    // less than a second old, two housekeeping ticks later (time for the new
    // take to be handed on).
    const auto satisfied = [this] {
        if (!takeComposed.load() || araReadPending.load())
            return false;
        const int64_t count = composeCount.load();
        if (count != seenComposeCount)
        {
            seenComposeCount = count;
            waitTarget = Clock::elapsed(clock().millis(), composeTime.load()) < 1000 ? timerProgress.load() + 2 : 0;
        }
        return timerProgress.load() >= waitTarget;
    };
    if (satisfied() || juce::MessageManager::existsAndIsCurrentThread())
        return;
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        if (attempt > 0 && satisfied())
            return;
        pause(10);
    }
    offlineWaitStalled = true;
}

bool SorvaneVorizProcessor::renderersBusy() const noexcept
{
    if (retuner.busy())
        return true;
    const int count = std::min(harmonies.harmonyCount.load(), static_cast<int>(RenderSnapshots::kMaxHarmonies));
    for (int i = 0; i < count; ++i)
        if (harmonies.harmonyRenders[static_cast<size_t>(i)]->retuner.busy())
            return true;
    return false;
}

bool SorvaneVorizProcessor::waitForRenders() noexcept
{
    // At most 60 s a block; once a wait ran out in this bounce, no block of
    // it waits again (a Retuner that stays busy would otherwise hold every
    // block of the bounce for a minute).
    bool busy = renderersBusy();
    if (!busy || renderWaitStalled.load())
        return busy;
    for (int attempt = 0; attempt < 6000 && busy; ++attempt)
    {
        pause(10);
        busy = renderersBusy();
    }
    if (busy)
        renderWaitStalled = true;
    return busy;
}

void SorvaneVorizProcessor::processTrackBlock(juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int inputs = std::min(getTotalNumInputChannels(), channels);
    const int outputs = std::min(getTotalNumOutputChannels(), channels);
    if (!buffer.hasBeenCleared())
        for (int ch = inputs; ch < outputs; ++ch)
            buffer.clear(ch, 0, n);

    const double rate = projectRate.load();
    if (!(rate > 0.0))
        return;
    const bool offline = isNonRealtime();
    const uint32_t now = clock().millis();

    // Transport.
    bool played = false, carried = false;
    double blockStart = 0.0;
    if (fileMode)
    {
        played = ownTransport.playing.load();
        blockStart = ownTransport.position.load();
    }
    else
    {
        bool positionKnown = false, saidPlaying = false, playing = false;
        int64_t timeline = -1;
        const auto* head = getPlayHead();
        const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo> {};
        if (position)
        {
            positionKnown = true;
            saidPlaying = position->getIsPlaying();
            if (const auto samples = position->getTimeInSamples())
                timeline = *samples;
            const auto bpm = position->getBpm();
            if (bpm)
                feed.hostTempo = *bpm;
            if (const auto ppq = position->getPpqPosition())
            {
                const auto seconds = position->getTimeInSeconds();
                const double time = seconds.orFallback(0.0);
                if (seconds && bpm && *bpm > 0.0)
                {
                    feed.hostLooping = position->getIsLooping();
                    if (const auto loop = position->getLoopPoints())
                    {
                        feed.hostLoopStart = time + 60.0 / *bpm * (loop->ppqStart - *ppq);
                        feed.hostLoopEnd = time + 60.0 / *bpm * (loop->ppqEnd - *ppq);
                    }
                    if (const auto signature = position->getTimeSignature())
                    {
                        feed.timelineOrigin = time - *ppq * 60.0 / *bpm;
                        feed.meterNumerator = signature->numerator;
                        feed.meterDenominator = signature->denominator;
                        feed.timelineValid = true;
                        if (timeline >= 0)
                            tempoMap.write({ static_cast<double>(timeline) / rate, *ppq, *bpm,
                                             position->getPpqPositionOfLastBarStart().orFallback(0.0),
                                             signature->numerator, signature->denominator });
                    }
                }
            }
            feed.saidPlaying = saidPlaying;
            if (saidPlaying)
            {
                feed.lastSaidPlayingMs = now;
                if (!engine.wasPlaying)
                    feed.playingSinceMs = now;
                playing = true;
            }
            engine.wasPlaying = playing;
            if (timeline >= 0)
                feed.lastPositionMs = now;
        }
        else
        {
            engine.wasPlaying = false;
        }

        // Input peak and counters.
        float peak = 0.0f;
        if (!buffer.hasBeenCleared())
            for (int ch = 0; ch < inputs; ++ch)
                peak = std::max(peak, buffer.getMagnitude(ch, 0, n));
        if (peak > 0.00032f)
            feed.lastSoundMs = now;
        feed.raisePeak(peak);
        // A bounce moving along the timeline counts as playing.
        if (positionKnown && offline && !playing && (timeline != engine.lastTimelineSample || !engine.lastBlockOffline))
            playing = true;
        engine.lastBlockOffline = offline;
        ++feed.blocks;
        if (offline)
            ++feed.offlineBlocks;
        if (saidPlaying)
            ++feed.saidPlayingBlocks;
        engine.lastTimelineSample = timeline;
        engine.lastBlockSize = n;
        if (timeline >= 0)
        {
            const int64_t lowest = feed.lowestTimelineStart.load();
            if (lowest < 0 || timeline < lowest)
                feed.lowestTimelineStart = timeline;
            if (timeline + n > feed.highestTimelineEnd.load())
                feed.highestTimelineEnd = timeline + n;
            blockStart = static_cast<double>(timeline) / rate;
        }

        if (playing && timeline >= 0)
        {
            ownTransport.playing = false;
            ownTransport.positionInForce = false;
            engine.lastStandingPosition = -1;
            takeMatch.run(buffer.getArrayOfReadPointers(), inputs, n, timeline,
                          { &chunks, takeComposed.load(), captureOn.load(), takeAudioPresent.load(),
                            heard.heardStart.load(), heard.heardEnd.load() });
            captureBlock(buffer, timeline, offline);
            played = true;
        }
        else
        {
            if (timeline != engine.lastStandingPosition)
            {
                if (engine.lastStandingPosition >= 0 && !ownTransport.playing.load())
                    ownTransport.positionInForce = false;
                engine.lastStandingPosition = timeline;
            }
            if (ownTransport.playing.load() && !ownDevice.deviceOpen.load())
            {
                blockStart = ownTransport.position.load();
                carried = true;
                played = true;
            }
            else
            {
                takeMatch.reset();
            }
        }
    }

    hostPlaying = played;
    ownCarried = carried;
    lastBlockMs = now;
    if (played)
        playPosition = blockStart + static_cast<double>(n) / rate;
    else if (!fileMode && ownTransport.positionInForce.load())
        playPosition = ownTransport.position.load();
    else
        playPosition = blockStart;

    // Gains: an offline bounce carries the whole track and never the guide.
    const bool ramping = !(offline && !fileMode);
    const auto [track, guideGain] = BlockEngine::mixGains(ramping ? mix.load() : 0.0f);
    const float trackFrom = ramping ? engine.lastTrackGain : track;
    const float guideFrom = ramping ? engine.lastGuideGain : guideGain;
    engine.lastTrackGain = track;
    engine.lastGuideGain = guideGain;

    if (offline && !fileMode)
    {
        const bool stillBusy = waitForRenders();
        publishEditedNotes();
        publishHarmonyMix();
        if (stillBusy || takeAudioMissing.load())
            bounceWithoutEdits = true;
    }

    const bool locked = snapshots.publishLock.tryEnter();
    if (fileMode)
        buffer.clear(); // a file track plays only its own take
    if (!locked)
    {
        // A publisher holds the lock: the block plays plain.
        if (!fileMode && channels > 0 && n > 0 && !buffer.hasBeenCleared())
            applyGainRamp(buffer, n, trackFrom, track);
        return;
    }

    if (ownTransport.jumpFlag.exchange(false))
        guide.reset();

    const bool composed = takeComposed.load();
    if (carried && !composed && inputs > 0)
    {
        // The own transport over the capture: the take as it was kept.
        const auto s0 = std::llround(blockStart * rate);
        float* const* out = buffer.getArrayOfWritePointers();
        for (int i = 0; i < n; ++i)
        {
            const float m = chunks.sampleAt(0, s0 + i);
            if (inputs == 1)
            {
                out[0][i] = m;
                continue;
            }
            const float side = chunks.sampleAt(1, s0 + i);
            out[0][i] = m + side;
            out[1][i] = m - side;
            for (int ch = 2; ch < inputs; ++ch)
                out[ch][i] = m;
        }
    }

    // What plays over the input.
    const bool renderOn = played && !(ramping && playOriginal.load());
    const bool held = snapshots.renderHeld.load();
    const Retuned* lead = nullptr;
    if (renderOn && snapshots.playingRender != nullptr && !snapshots.playingRender->pieces.empty() && !held)
        lead = snapshots.playingRender.get();
    const HarmonyMix* harmonyMix = renderOn && !held ? snapshots.harmonyMix.get() : nullptr;
    const bool matchOn = !carried && !composed && !captureOn.load() && takeAudioPresent.load();

    const float gainTarget = matchOn && takeMatch.isMismatch() ? 0.0f
                             : matchOn                         ? static_cast<float>(takeMatch.getLevelRatio())
                                                               : 1.0f;
    const float g0 = engine.renderGain;
    const float g1 = BlockEngine::nextRenderGain(g0, gainTarget, n, rate);
    engine.renderGain = g1;
    const bool leadSkipped = lead == nullptr || (g0 == 0.0f && g1 == 0.0f && !fileMode);
    engine.renderLag = BlockEngine::nextRenderLag(engine.renderLag, matchOn ? takeMatch.getLagSamples() : 0.0);

    if (!fileMode && !composed && !leadSkipped)
        BlockEngine::addLead(buffer, inputs, n, blockStart, rate,
                             { lead, &snapshots.leadPieceHint, g0, g1, engine.renderLag });

    // A soloed harmony voice silences the track (in real time).
    if (!fileMode && !composed && harmonyMix != nullptr && harmonyMix->solo && !offline)
        buffer.clear();
    const bool offlineGains = offline && !fileMode;
    if (!fileMode && !composed && harmonyMix != nullptr && !harmonyMix->voices.empty() && (g0 > 0.0f || g1 > 0.0f))
        BlockEngine::addHarmonies(buffer, inputs, n, blockStart, rate, engine.renderLag, *harmonyMix,
                                  snapshots.harmonyPieceHints, snapshots.harmonySpanHints, g0, g1, offlineGains);

    // The track gain, or the take from memory. (The gain comes in by an init
    // capture: clang before 16, the fuzz build's compiler, refuses a lambda
    // that names a structured binding of the enclosing function.)
    const auto playMemory = [&, trackTo = track](double x0, bool bounded, bool loop) {
        if (!played || !(trackFrom > 0.0f || trackTo > 0.0f) || snapshots.composed.mid == nullptr)
            return;
        BlockEngine::Memory memory;
        memory.take = &snapshots.composed;
        memory.x0 = x0;
        memory.bounded = bounded;
        memory.loop = loop;
        memory.loopStart = loopStart.load();
        memory.loopEnd = loopEnd.load();
        memory.lead = leadSkipped ? nullptr : lead;
        memory.leadHint = &snapshots.leadPieceHint;
        memory.harmonies = harmonyMix;
        memory.pieceHints = &snapshots.harmonyPieceHints;
        memory.spanHints = &snapshots.harmonySpanHints;
        memory.offline = offlineGains;
        BlockEngine::playFromMemory(buffer, outputs, n, rate, memory);
        if (channels > 0 && n > 0 && !buffer.hasBeenCleared())
            applyGainRamp(buffer, n, trackFrom, trackTo);
    };
    const double c = snapshots.composed.rate;
    const bool emptyRenderer = emptyPlaybackRenderer.load();
    if (fileMode)
    {
        const double ls = loopStart.load(), le = loopEnd.load();
        playMemory(blockStart * c, false, loopOn.load() && ls + 0.05 < le);
    }
    else if (composed)
    {
        buffer.clear();
        if (!emptyRenderer)
            playMemory(c * (blockStart - araTakeStart.load()), true, false);
    }
    else if (trackFrom == 0.0f && track == 0.0f)
        buffer.clear();
    else if (trackFrom < 1.0f || track < 1.0f)
        applyGainRamp(buffer, n, trackFrom, track);

    // The guide voice.
    bool sounded = false;
    const auto& adopted = snapshots.adoptedResult;
    if (played && (guideFrom > 0.0f || guideGain > 0.0f) && adopted != nullptr && !adopted->notes.empty() &&
        !(composed && emptyRenderer))
        sounded = guide.run(buffer, outputs, blockStart, n, guideFrom, guideGain,
                            Guide::sheetFor(*adopted, snapshots.editedNotes.get(), playOriginal.load()));
    if (!sounded && engine.guideSounded)
        ownTransport.jumpFlag = true;
    engine.guideSounded = sounded;

    if (outputs > 0)
        auditionPlayback.run(buffer, outputs, n, rate, audition, auditionHold.load(), auditionClickGain.load());

    if (fileMode && outputs > 0)
        engine.limitFile(buffer, outputs, n, rate);

    if (fileMode && played)
    {
        double end = blockStart + static_cast<double>(n) / rate;
        const double ls = loopStart.load(), le = loopEnd.load();
        if (loopOn.load() && ls + 0.05 < le && blockStart < le && le <= end)
            end -= le - ls;
        double length = snapshots.composed.mid != nullptr && c > 0.0
                            ? static_cast<double>(snapshots.composed.mid->size()) / c
                            : 0.0;
        if (isFileTrack)
            length = 1e9;
        else if (trackLock.tryEnter())
        {
            for (const auto& track : fileTracks)
                length = std::max(length, track->takeLength.load());
            trackLock.exit();
        }
        if (ownTransport.advance(blockStart, std::min(end, length)) && !(end < length))
            ownTransport.playing = false;
    }
    if (carried)
    {
        const double end = blockStart + static_cast<double>(n) / rate;
        if (ownTransport.advance(blockStart, end) && ownTransport.stopTime.load() <= end)
            ownTransport.playing = false;
    }

    snapshots.publishLock.exit();
}

void SorvaneVorizProcessor::captureBlock(const juce::AudioBuffer<float>& buffer, int64_t timelineSample,
                                         bool offline) noexcept
{
    const int inputs = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    if (!(captureOn.load() || !takeAudioPresent.load()) || chunks.chunkLength.load() <= 0 || inputs < 1 ||
        takeComposed.load())
        return;
    // In real time a missing chunk loses its samples (the timer makes chunks
    // ahead of the play position); offline there is time to make it.
    const int64_t end = chunks.write(buffer.getArrayOfReadPointers(), inputs, buffer.getNumSamples(), timelineSample,
                                     [this, offline](int slot) { return offline && ensureLiveChunk(slot); });
    heard.markCaptured(timelineSample, end, projectRate.load(), [this](int64_t s) { return chunks.holds(s); });
    if (captureOn.load())
        transcriptionWanted = true;
}

std::shared_ptr<ARAAudioSourceReader> SorvaneVorizProcessor::sourceReaderFor(ARAAudioSource* source)
{
    auto& entry = sourceReaders[source];
    if (entry == nullptr || !entry->isValid())
        entry = std::make_shared<ARAAudioSourceReader>(source);
    return entry;
}

