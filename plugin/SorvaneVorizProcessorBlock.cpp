// The processor's audio path: the host's block, the offline waits, the block
// engine of one track and the file tracks' mix.
#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/AraPassThrough.h"

#include <algorithm>
#include <cmath>

void SorvaneVorizProcessor::setNonRealtime(bool isNonRealtime) noexcept
{
    // The base class still holds the old mode here, so only the change from real time to offline
    // clears the flag. A repeated call with true in the middle of a bounce leaves a wait that ran
    // out in force.
    if (isNonRealtime && !this->isNonRealtime())
        renderWaitStalled = false; // a new bounce
    juce::AudioProcessor::setNonRealtime(isNonRealtime);
}

// The order matters: the wait for the composition comes first, then the track itself, then the
// hiding, then the file mode's level, and the file tracks last, so that neither this track's
// hiding nor its level touches them.
void SorvaneVorizProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused(midi);
    const juce::ScopedNoDenormals noDenormals;
    const bool offline = isNonRealtime();

    // Once waitForComposition has run out it sets offlineWaitStalled, and the blocks after it go
    // straight on instead of waiting again.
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

    // In file mode this moves the own transport on to the end of the block, so its state had to be
    // taken before the call; read afterwards, the file tracks would start one block late.
    processTrackBlock(buffer);

    // Hiding comes after the whole track block, so the counters, the capture and the transport run
    // on while the track is silent. A bounce still carries a hidden track.
    if (trackHidden.load() && !offline && !buffer.hasBeenCleared())
        buffer.clear();

    if (!fileMode)
        return;
    const int n = buffer.getNumSamples();
    // Quiet, or a level at or below -100 dB, gives a gain of exactly 0 instead of a tiny
    // remainder. Otherwise -20 dB gives 10^(-20 * 0.05) = 0.1.
    const bool quiet = trackQuiet.load() || trackLevelDb.load() <= -100.0f;
    const float g = quiet ? 0.0f : std::pow(10.0f, trackLevelDb.load() * 0.05f);
    // The ramp goes from the gain the last block ended with to the new one, so a level change
    // makes no step: from 0 dB to -20 dB this block runs from 1.0 to 0.1 and the next stays at
    // 0.1. Only when both ends are 1 is there nothing to do.
    if (!(g == 1.0f && trackGain == 1.0f))
        applyGainRamp(buffer, n, trackGain, g);
    trackGain = g;
    if (!isFileTrack)
        mixFileTracks(buffer, ownPlaying, ownPosition);
}

// Runs the file tracks one after another through their own processBlock into the shared buffer
// fileTrackMix and sums them onto the block, then limits the sum.
void SorvaneVorizProcessor::mixFileTracks(juce::AudioBuffer<float>& buffer, bool ownPlaying,
                                          double ownPosition) noexcept
{
    // A busy lock (the message thread changing the tracks) leaves them out of
    // this block rather than waiting.
    if (!trackLock.tryEnter())
        return;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // The scratch buffer is not enlarged here, on the audio path. A block with more samples or
    // channels than it holds goes out without the file tracks.
    if (!fileTracks.empty() && fileTrackMix.getNumSamples() >= n && fileTrackMix.getNumChannels() >= channels)
    {
        juce::MidiBuffer noMidi;
        for (auto& track : fileTracks)
        {
            // The transport and the loop are written into the track anew for each block, so it
            // plays the same span as its owner, and whatever position its own processBlock moved
            // on to is overwritten the next time.
            track->ownTransport.playing = ownPlaying;
            track->ownTransport.position = ownPosition;
            track->loopOn = loopOn.load();
            track->loopStart = loopStart.load();
            track->loopEnd = loopEnd.load();
            juce::AudioBuffer<float> view(fileTrackMix.getArrayOfWritePointers(), channels, n);
            view.clear();
            track->processBlock(view, noMidi);
            // Asking the view for write pointers ends its cleared state, so a view still marked as
            // cleared was written by nobody and adds nothing.
            if (view.hasBeenCleared())
                continue;
            // Decided once, before the channel loop, because the first getWritePointer ends the
            // buffer's cleared state. While the block is still silent the first sounding track is
            // copied in; later ones are added.
            const bool copy = buffer.hasBeenCleared();
            for (int ch = 0; ch < channels; ++ch)
            {
                if (copy)
                    juce::FloatVectorOperations::copy(buffer.getWritePointer(ch), view.getReadPointer(ch), n);
                else
                    juce::FloatVectorOperations::add(buffer.getWritePointer(ch), view.getReadPointer(ch), n);
            }
        }
        // The peak is that of the finished sum, since tracks that are harmless alone can be too
        // loud together.
        float peak = 0.0f;
        if (!buffer.hasBeenCleared())
            for (int ch = 0; ch < channels; ++ch)
                peak = std::max(peak, buffer.getMagnitude(ch, 0, n));
        const float g0 = mixLimiterGain;
        const float target = BlockEngine::nextMixLimiterGain(g0, peak, n, lastSampleRate);
        mixLimiterGain = target;
        // The ramp is also needed on the way back up: with g0 at 0.8 and a target of 1.0, skipping
        // it would make the gain jump at the block's edge.
        if (g0 < 1.0f || target < 1.0f)
            applyGainRamp(buffer, n, g0, target);
    }
    // The one release for the tryEnter above. A return added in between would keep the lock and
    // shut the message thread out of the tracks.
    trackLock.exit();
}

void SorvaneVorizProcessor::pause(int ms) noexcept
{
    // When offlinePause is set it stands in for the sleep, for both offline waits alike, so they
    // then last as long as that function takes and not a fixed time.
    if (offlinePause)
        offlinePause(ms);
    else
        juce::Thread::sleep(ms);
}

// Holds an offline block back until the regions' take is there, by polling what the message thread
// publishes. An instance that has no regions to play has nothing to wait for.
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
        // araComposed stores composeTime before it raises composeCount, so a new count read here
        // comes with the time that belongs to it, or a later one.
        const int64_t count = composeCount.load();
        if (count != seenComposeCount)
        {
            seenComposeCount = count;
            // Set once for a new count: 300 ms after the composition, with timerProgress at 40,
            // the target is 42; after two seconds it is 0 and is met at once.
            waitTarget = Clock::elapsed(clock().millis(), composeTime.load()) < 1000 ? timerProgress.load() + 2 : 0;
        }
        return timerProgress.load() >= waitTarget;
    };
    // The composition reports through a call posted to the message thread, so a wait on that
    // thread would hold up the very report it waits for.
    if (satisfied() || juce::MessageManager::existsAndIsCurrentThread())
        return;
    // At most 500 pauses of 10 ms, about 5 s with the plain sleep. The first round skips the test
    // because it has just failed above.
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
    // The count is capped at the number of harmony slots, so a larger value cannot lead the loop
    // past the end of harmonyRenders.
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
    // The present state is returned even when no wait is allowed any more, so prepareBounceBlock
    // still learns that the renders are unfinished.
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

// Fills a BlockContext and hands it through the steps. The transport steps settle whether and
// where the block plays, takeGains its levels, and only then come the steps that sound. Those read
// the snapshots and so run with publishLock held, from the tryEnter to the exit at the end.
void SorvaneVorizProcessor::processTrackBlock(juce::AudioBuffer<float>& buffer) noexcept
{
    BlockContext block { buffer };
    block.n = buffer.getNumSamples();
    block.channels = buffer.getNumChannels();
    block.inputs = std::min(getTotalNumInputChannels(), block.channels);
    block.outputs = std::min(getTotalNumOutputChannels(), block.channels);
    // Output channels without an input may hold anything when the block arrives. With one input
    // and two outputs, channel 1 is cleared here.
    if (!buffer.hasBeenCleared())
        for (int ch = block.inputs; ch < block.outputs; ++ch)
            buffer.clear(ch, 0, block.n);

    block.rate = projectRate.load();
    // Written as a negation so that NaN is turned away along with zero and negative rates; the
    // steps below divide by the rate.
    if (!(block.rate > 0.0))
        return;
    block.offline = isNonRealtime();
    block.nowMs = clock().millis();

    if (fileMode)
    {
        block.played = ownTransport.playing.load();
        block.blockStart = ownTransport.position.load();
    }
    else
    {
        readPlayHead(block);
        countBlock(block);
        playOrStand(block);
    }
    publishTransport(block);
    takeGains(block);
    // Done before publishLock is tried: the wait can last a minute, and holding the lock meanwhile
    // would block araComposed on the message thread, which takes it too.
    if (block.offline && !fileMode)
        prepareBounceBlock();

    const bool locked = snapshots.publishLock.tryEnter();
    if (fileMode)
        buffer.clear(); // a file track plays only its own take
    // takeGains has already noted this block's target gains as the last ones, so the ramp is
    // applied here too; without it the next block would start from a gain that was never reached.
    // The own transport does not advance, as its step is not run.
    if (!locked)
    {
        // A publisher holds the lock: the block plays plain.
        if (!fileMode && block.channels > 0 && block.n > 0 && !buffer.hasBeenCleared())
            applyGainRamp(buffer, block.n, block.trackFrom, block.trackTo);
        return;
    }

    // Read and cleared in one step, so a jump resets the guide once and a jump flagged during the
    // reset is not lost.
    if (ownTransport.jumpFlag.exchange(false))
        guide.reset();
    block.composed = takeComposed.load();
    // A carried block has no playing host behind it, so the kept take replaces the input before
    // the renders are added. A composed take needs none of this, as playTrack reads it from
    // memory.
    if (block.carried && !block.composed && block.inputs > 0)
        playKeptTake(block);
    addRenders(block);
    playTrack(block);
    playGuide(block);
    if (block.outputs > 0)
        auditionPlayback.run(buffer, block.outputs, block.n, block.rate, audition, auditionHold.load(),
                             auditionClickGain.load());
    // Comes after the take, the guide and the audition, so that it limits all of them together.
    if (fileMode && block.outputs > 0)
        engine.limitFile(buffer, block.outputs, block.n, block.rate);
    advanceOwnTransport(block);

    snapshots.publishLock.exit();
}

void SorvaneVorizProcessor::readPlayHead(BlockContext& block) noexcept
{
    const auto* head = getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo> {};
    if (!position)
    {
        // Without a position the block counts as standing, and the next playing block starts a new
        // stretch of playing.
        engine.wasPlaying = false;
        return;
    }
    block.positionKnown = true;
    block.saidPlaying = position->getIsPlaying();
    if (const auto samples = position->getTimeInSamples())
        block.timeline = *samples;
    const auto bpm = position->getBpm();
    if (bpm)
        feed.hostTempo = *bpm;
    if (const auto ppq = position->getPpqPosition())
    {
        const auto seconds = position->getTimeInSeconds();
        const double time = seconds.orFallback(0.0);
        // The conversions below divide by the tempo and start from the present time, so they need
        // the seconds and a positive tempo as well as the position in quarter notes.
        if (seconds && bpm && *bpm > 0.0)
        {
            feed.hostLooping = position->getIsLooping();
            if (const auto loop = position->getLoopPoints())
            {
                // The distance in quarter notes is turned into seconds at the present tempo. At 10
                // s, quarter note 16 and 120 bpm, a loop start at 12 lies at 10 + 0.5 * (12 - 16)
                // = 8 s.
                feed.hostLoopStart = time + 60.0 / *bpm * (loop->ppqStart - *ppq);
                feed.hostLoopEnd = time + 60.0 / *bpm * (loop->ppqEnd - *ppq);
            }
            if (const auto signature = position->getTimeSignature())
            {
                // The time at which quarter note 0 would lie at the present tempo: with the same
                // numbers, 10 - 16 * 0.5 = 2 s.
                feed.timelineOrigin = time - *ppq * 60.0 / *bpm;
                feed.meterNumerator = signature->numerator;
                feed.meterDenominator = signature->denominator;
                feed.timelineValid = true;
                if (block.timeline >= 0)
                    tempoMap.write({ static_cast<double>(block.timeline) / block.rate, *ppq, *bpm,
                                     position->getPpqPositionOfLastBarStart().orFallback(0.0), signature->numerator,
                                     signature->denominator });
            }
        }
    }
    feed.saidPlaying = block.saidPlaying;
    if (block.saidPlaying)
    {
        feed.lastSaidPlayingMs = block.nowMs;
        // The start of playing is noted only on the change from standing to playing, so it stays
        // put while the host plays on.
        if (!engine.wasPlaying)
            feed.playingSinceMs = block.nowMs;
        block.playing = true;
    }
    // Stored before countBlock may set playing for a moving bounce, so wasPlaying follows only
    // what the host itself says.
    engine.wasPlaying = block.playing;
    if (block.timeline >= 0)
        feed.lastPositionMs = block.nowMs;
}

void SorvaneVorizProcessor::countBlock(BlockContext& block) noexcept
{
    const auto& buffer = block.buffer;
    const int n = block.n;
    float peak = 0.0f;
    if (!buffer.hasBeenCleared())
        for (int ch = 0; ch < block.inputs; ++ch)
            peak = std::max(peak, buffer.getMagnitude(ch, 0, n));
    if (peak > 0.00032f)
        feed.lastSoundMs = block.nowMs;
    feed.raisePeak(peak);
    // A bounce moving along the timeline counts as playing.
    if (block.positionKnown && block.offline && !block.playing &&
        (block.timeline != engine.lastTimelineSample || !engine.lastBlockOffline))
        block.playing = true;
    // This and lastTimelineSample are stored after the test above, which compares the block with
    // the one before it. Stored earlier, the first offline block and a moving timeline would go
    // unnoticed.
    engine.lastBlockOffline = block.offline;
    ++feed.blocks;
    if (block.offline)
        ++feed.offlineBlocks;
    if (block.saidPlaying)
        ++feed.saidPlayingBlocks;
    engine.lastTimelineSample = block.timeline;
    engine.lastBlockSize = n;
    if (block.timeline >= 0)
    {
        // A negative value means that no block has been counted yet, so the first known position
        // is taken whatever it is. The highest end is the sample after the block: 512 samples from
        // 48000 give 48512.
        const int64_t lowest = feed.lowestTimelineStart.load();
        if (lowest < 0 || block.timeline < lowest)
            feed.lowestTimelineStart = block.timeline;
        if (block.timeline + n > feed.highestTimelineEnd.load())
            feed.highestTimelineEnd = block.timeline + n;
        block.blockStart = static_cast<double>(block.timeline) / block.rate;
    }
}

// Chooses who moves the block. A host that plays with a known sample position wins and stops the
// own transport; playing without such a position is treated as standing, where the own transport
// may be carried through the host's blocks.
void SorvaneVorizProcessor::playOrStand(BlockContext& block) noexcept
{
    const int64_t timeline = block.timeline;
    if (block.playing && timeline >= 0)
    {
        ownTransport.playing = false;
        ownTransport.positionInForce = false;
        engine.lastStandingPosition = -1;
        // The match runs before captureBlock, so it sees the chunks as they were before this
        // block's input is written into them.
        takeMatch.run(block.buffer.getArrayOfReadPointers(), block.inputs, block.n, timeline,
                      { &chunks, takeComposed.load(), captureOn.load(), takeAudioPresent.load(),
                        heard.heardStart.load(), heard.heardEnd.load() });
        captureBlock(block.buffer, timeline, block.offline);
        block.played = true;
        return;
    }
    if (timeline != engine.lastStandingPosition)
    {
        // A host that moves its standing position while the own transport is stopped takes the
        // shown position back. After playing, the last position is -1, so the first standing block
        // only records where the host stands.
        if (engine.lastStandingPosition >= 0 && !ownTransport.playing.load())
            ownTransport.positionInForce = false;
        engine.lastStandingPosition = timeline;
    }
    // With the own device open the own transport is not carried here. Otherwise this block takes
    // its position from it and later steps treat it as played.
    if (ownTransport.playing.load() && !ownDevice.deviceOpen.load())
    {
        block.blockStart = ownTransport.position.load();
        block.carried = true;
        block.played = true;
    }
    else
    {
        takeMatch.reset();
    }
}

void SorvaneVorizProcessor::publishTransport(const BlockContext& block) noexcept
{
    hostPlaying = block.played;
    ownCarried = block.carried;
    lastBlockMs = block.nowMs;
    // While playing, the position shown is the end of this block: a start at 2.0 s with 480
    // samples at 48000 Hz gives 2.01 s.
    if (block.played)
        playPosition = block.blockStart + static_cast<double>(block.n) / block.rate;
    else if (!fileMode && ownTransport.positionInForce.load())
        playPosition = ownTransport.position.load();
    else
        playPosition = block.blockStart;
}

void SorvaneVorizProcessor::takeGains(BlockContext& block) noexcept
{
    // An offline bounce carries the whole track and never the guide.
    block.ramping = !(block.offline && !fileMode);
    const auto gains = BlockEngine::mixGains(block.ramping ? mix.load() : 0.0f);
    block.trackTo = gains.first;
    block.guideTo = gains.second;
    // A bounce starts at its target gain, with no ramp from what was heard before. The targets are
    // stored in either case, so the next real-time block ramps on from them.
    block.trackFrom = block.ramping ? engine.lastTrackGain : block.trackTo;
    block.guideFrom = block.ramping ? engine.lastGuideGain : block.guideTo;
    engine.lastTrackGain = block.trackTo;
    engine.lastGuideGain = block.guideTo;
}

void SorvaneVorizProcessor::prepareBounceBlock() noexcept
{
    // The wait comes first so that what is published next can include renders that finished during
    // it. If they are still busy, or the take's audio is missing, the bounce is marked as lacking
    // the edits.
    const bool stillBusy = waitForRenders();
    publishEditedNotes();
    publishHarmonyMix();
    if (stillBusy || takeAudioMissing.load())
        bounceWithoutEdits = true;
}

void SorvaneVorizProcessor::playKeptTake(const BlockContext& block) noexcept
{
    const int n = block.n;
    const int inputs = block.inputs;
    // Rounded to the nearest sample, because a position kept in seconds can fall just short of a
    // whole sample and truncation would then start one too early.
    const auto s0 = std::llround(block.blockStart * block.rate);
    float* const* out = block.buffer.getArrayOfWritePointers();
    for (int i = 0; i < n; ++i)
    {
        const float m = chunks.sampleAt(0, s0 + i);
        if (inputs == 1)
        {
            out[0][i] = m;
            continue;
        }
        // The chunks keep mid and side: a mid of 0.5 with a side of 0.1 gives 0.6 on the left and
        // 0.4 on the right. A single input gets the mid alone, as do channels beyond the second.
        const float side = chunks.sampleAt(1, s0 + i);
        out[0][i] = m + side;
        out[1][i] = m - side;
        for (int ch = 2; ch < inputs; ++ch)
            out[ch][i] = m;
    }
}

// Chooses the lead and the harmonies for this block and moves their gain and lag on. They are
// added here only onto live input; for a file track or a composed take they stay in the block for
// playTakeFromMemory.
void SorvaneVorizProcessor::addRenders(BlockContext& block) noexcept
{
    auto& buffer = block.buffer;
    const int n = block.n;
    const double rate = block.rate;
    const bool composed = block.composed;
    // Listening to the original switches the renders off in real time only, so a bounce contains
    // them whatever that switch says.
    const bool renderOn = block.played && !(block.ramping && playOriginal.load());
    const bool held = snapshots.renderHeld.load();
    const Retuned* lead = nullptr;
    if (renderOn && snapshots.playingRender != nullptr && !snapshots.playingRender->pieces.empty() && !held)
        lead = snapshots.playingRender.get();
    block.harmonyMix = renderOn && !held ? snapshots.harmonyMix.get() : nullptr;
    const bool matchOn = !block.carried && !composed && !captureOn.load() && takeAudioPresent.load();

    // While the take match runs, the renders follow it: off when the input
    // is not the take, else at the input's level against the take.
    const float gainTarget = matchOn && takeMatch.isMismatch() ? 0.0f
                             : matchOn                         ? static_cast<float>(takeMatch.getLevelRatio())
                                                               : 1.0f;
    const float g0 = engine.renderGain;
    const float g1 = BlockEngine::nextRenderGain(g0, gainTarget, n, rate);
    engine.renderGain = g1;
    // The lead is left out only when the gain is 0 at both ends of the block; a fade from 0.3 to 0
    // is still played. The gain and the lag move on even without a lead, so they are current when
    // one appears.
    const bool leadSkipped = lead == nullptr || (g0 == 0.0f && g1 == 0.0f && !fileMode);
    block.lead = leadSkipped ? nullptr : lead;
    engine.renderLag = BlockEngine::nextRenderLag(engine.renderLag, matchOn ? takeMatch.getLagSamples() : 0.0);

    if (!fileMode && !composed && !leadSkipped)
        BlockEngine::addLead(buffer, block.inputs, n, block.blockStart, rate,
                             { block.lead, &snapshots.leadPieceHint, g0, g1, engine.renderLag });

    // A soloed harmony voice silences the track (in real time).
    const HarmonyMix* harmonyMix = block.harmonyMix;
    // The clearing stands between the lead and the harmonies: it removes the input together with
    // the lead just added, and the voices are then added to silence.
    if (!fileMode && !composed && harmonyMix != nullptr && harmonyMix->solo && !block.offline)
        buffer.clear();
    if (!fileMode && !composed && harmonyMix != nullptr && !harmonyMix->voices.empty() && (g0 > 0.0f || g1 > 0.0f))
        BlockEngine::addHarmonies(buffer, block.inputs, n, block.blockStart, rate, engine.renderLag, *harmonyMix,
                                  snapshots.harmonyPieceHints, snapshots.harmonySpanHints, g0, g1,
                                  block.offline && !fileMode);
}

void SorvaneVorizProcessor::playTrack(BlockContext& block) noexcept
{
    block.composedRate = snapshots.composed.rate;
    block.emptyRenderer = emptyPlaybackRenderer.load();
    const double c = block.composedRate;
    if (fileMode)
    {
        // A loop of 0.05 s or less is ignored, so 2.00 to 2.03 s plays straight through.
        // advanceOwnTransport makes the same test; the two must agree, or the sound and the
        // position would part.
        const double ls = loopStart.load(), le = loopEnd.load();
        playTakeFromMemory(block, block.blockStart * c, false, loopOn.load() && ls + 0.05 < le);
    }
    else if (block.composed)
    {
        // The composed take replaces the host's input. A playback renderer without regions stops
        // here and stays silent.
        block.buffer.clear();
        // The start within the take, in the take's own samples: with a take from 10 s at 48000 Hz,
        // a block at 9 s gives -48000, which lies before its first sample.
        if (!block.emptyRenderer)
            playTakeFromMemory(block, c * (block.blockStart - araTakeStart.load()), true, false);
    }
    else if (block.trackFrom == 0.0f && block.trackTo == 0.0f)
        block.buffer.clear();
    else if (block.trackFrom < 1.0f || block.trackTo < 1.0f)
        applyGainRamp(block.buffer, block.n, block.trackFrom, block.trackTo);
}

void SorvaneVorizProcessor::playTakeFromMemory(const BlockContext& block, double x0, bool bounded, bool loop) noexcept
{
    if (!block.played || !(block.trackFrom > 0.0f || block.trackTo > 0.0f) || snapshots.composed.mid == nullptr)
        return;
    // Memory only points into the snapshots, so it must not outlive this call, which runs while
    // processTrackBlock holds publishLock.
    BlockEngine::Memory memory;
    memory.take = &snapshots.composed;
    memory.x0 = x0;
    memory.bounded = bounded;
    memory.loop = loop;
    memory.loopStart = loopStart.load();
    memory.loopEnd = loopEnd.load();
    memory.lead = block.lead;
    memory.leadHint = &snapshots.leadPieceHint;
    memory.harmonies = block.harmonyMix;
    memory.pieceHints = &snapshots.harmonyPieceHints;
    memory.spanHints = &snapshots.harmonySpanHints;
    memory.offline = block.offline && !fileMode;
    BlockEngine::playFromMemory(block.buffer, block.outputs, block.n, block.rate, memory);
    if (block.channels > 0 && block.n > 0 && !block.buffer.hasBeenCleared())
        applyGainRamp(block.buffer, block.n, block.trackFrom, block.trackTo);
}

void SorvaneVorizProcessor::playGuide(const BlockContext& block) noexcept
{
    bool sounded = false;
    const auto& adopted = snapshots.adoptedResult;
    // Either gain above 0 is enough, so a guide being turned down still plays the block in which
    // it fades out.
    if (block.played && (block.guideFrom > 0.0f || block.guideTo > 0.0f) && adopted != nullptr &&
        !adopted->notes.empty() && !(block.composed && block.emptyRenderer))
    {
        auto sheet = Guide::sheetFor(*adopted, snapshots.editedNotes.get(), playOriginal.load());
        sheet.notesVersion = snapshots.notesVersion;
        sounded = guide.run(block.buffer, block.outputs, block.blockStart, block.n, block.guideFrom, block.guideTo,
                            sheet);
    }
    // A guide that fell silent starts its next note afresh.
    if (!sounded && engine.guideSounded)
        ownTransport.jumpFlag = true;
    // The flag above is set only on the change from sounding to silent. The next block that gets
    // publishLock takes it and resets the guide.
    engine.guideSounded = sounded;
}

void SorvaneVorizProcessor::advanceOwnTransport(const BlockContext& block) noexcept
{
    const double blockStart = block.blockStart;
    if (fileMode && block.played)
    {
        double end = blockStart + static_cast<double>(block.n) / block.rate;
        const double ls = loopStart.load(), le = loopEnd.load();
        // A loop end within the block wraps the position by the loop's length: with a loop from 2
        // to 4 s, a block from 3.99 to 4.01 s ends at 2.01 s. A block that starts at or past the
        // loop's end runs on.
        if (loopOn.load() && ls + 0.05 < le && blockStart < le && le <= end)
            end -= le - ls;
        const double c = block.composedRate;
        double length = snapshots.composed.mid != nullptr && c > 0.0
                            ? static_cast<double>(snapshots.composed.mid->size()) / c
                            : 0.0;
        // The own transport ends with the longest take of the file tracks.
        if (isFileTrack)
            length = 1e9;
        else if (trackLock.tryEnter())
        {
            for (const auto& track : fileTracks)
                length = std::max(length, track->takeLength.load());
            trackLock.exit();
        }
        // The position is held at the length, and reaching it exactly already stops the transport.
        // A file track got a length it will not reach, so the stop is left to the processor that
        // drives it.
        if (ownTransport.advance(blockStart, std::min(end, length)) && !(end < length))
            ownTransport.playing = false;
    }
    if (block.carried)
    {
        const double end = blockStart + static_cast<double>(block.n) / block.rate;
        // The stop time is tested once a block, so playing ends with the block that reaches it,
        // not at the exact sample.
        if (ownTransport.advance(blockStart, end) && ownTransport.stopTime.load() <= end)
            ownTransport.playing = false;
    }
}

void SorvaneVorizProcessor::captureBlock(const juce::AudioBuffer<float>& buffer, int64_t timelineSample,
                                         bool offline) noexcept
{
    const int inputs = std::min(getTotalNumInputChannels(), buffer.getNumChannels());
    // Input is kept while capturing is on, and also without it as long as the take has no audio. A
    // composed take ends both, as its audio comes from the sources.
    if (!(captureOn.load() || !takeAudioPresent.load()) || chunks.chunkLength.load() <= 0 || inputs < 1 ||
        takeComposed.load())
        return;
    // In real time a missing chunk loses its samples (the timer makes chunks
    // ahead of the play position); offline there is time to make it.
    const int64_t end = chunks.write(buffer.getArrayOfReadPointers(), inputs, buffer.getNumSamples(), timelineSample,
                                     [this, offline](int slot) { return offline && ensureLiveChunk(slot); });
    heard.markCaptured(timelineSample, end, projectRate.load(), [this](int64_t s) { return chunks.holds(s); });
    // Input kept only because the take's audio was missing asks for no new transcription.
    if (captureOn.load())
        transcriptionWanted = true;
}

std::shared_ptr<ARAAudioSourceReader> SorvaneVorizProcessor::sourceReaderFor(ARAAudioSource* source)
{
    // The lookup creates an empty entry for a source not met before, so a first use and a reader
    // that has become invalid are handled by the same test. The map keeps the reader for later
    // blocks.
    auto& entry = sourceReaders[source];
    if (entry == nullptr || !entry->isValid())
        entry = std::make_shared<ARAAudioSourceReader>(source);
    return entry;
}
