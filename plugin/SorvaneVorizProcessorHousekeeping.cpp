// The processor's 10 Hz housekeeping tick: the status line and the DAW-feed
// diagnosis, the pictures, the partner render, the chunks ahead, the live
// line and the transcription once the DAW stops.
#include "plugin/SorvaneVorizProcessor.h"

#include "plugin/AraControllerMap.h"
#include "base/Settings.h"
#include "voicelib/notes/Units.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Later steps use what earlier ones settle: the take is followed after ARA or the link had its
// turn in this tick, and everything past the fileMode/takeComposed return deals only with audio
// captured from the DAW's blocks.
void SorvaneVorizProcessor::timerCallback()
{
    const std::lock_guard<std::mutex> ticking(tickMutex);
    // Read only once tickMutex is held, so a tick that had to wait for the lock goes by the value
    // as it is now, not as it was when the tick was called.
    if (!alive->load())
        return;
    if (!fileMode)
        tickOutputDevice();
    writeStatusLine();

    // The models load ahead of the first take, once something was heard.
    if (heard.heardStart.load() >= 0 || takeComposed.load())
        analysis.requestPrepare();

    followPictures();

    // At 10 Hz the remainder is 1 on every 20th tick, so this runs every two seconds: at counts 1,
    // 21, 41 and so on.
    if (++tickCount % 20 == 1)
    {
        if (!fileMode)
            writeInstanceFile();
        Settings::instance().checkFile();
    }

    followAra();
    if (!fileMode && !takeComposed.load() && !isBoundToARA())
        followLink();
    followTake();

    // Waits until the retuner has notes to move; testEditDone then keeps later ticks from
    // replacing edits made since.
    if (isTestHost() && !testEditDone && getActiveEditor() != nullptr)
        if (const char* cents = std::getenv("SORVANE_ARA_TEST_EDIT"))
            if (retuner.result() != nullptr && !retuner.result()->notes.empty())
                runTestEdit(juce::String::fromUTF8(cents));

    followPartner();
    ++timerProgress;

    if (takeComposed.load() && !sourceReaders.empty())
        sourceReaders.clear();
    if (fileMode || takeComposed.load())
        return;

    if (captureOn.load() || !takeAudioPresent.load())
        makeChunksAhead();
    feedLiveLine();

    // A transcription waits until the DAW has stood for 1.5 s.
    if (hostPlayingNow())
    {
        // Set again on each tick while the DAW plays; transcriptionWanted is left untouched here,
        // so the request is still there once the DAW stands.
        transcriptionWaits = true;
        return;
    }
    if (transcriptionWanted.load())
        transcribeKept();
    transcriptionWaits = false;
}

void SorvaneVorizProcessor::writeStatusLine()
{
    // Every 5 s while blocks come, and once more when the DAW has stood for a
    // second; nothing while no block comes.
    const uint32_t now = clock().millis();
    const int64_t blocks = feed.blocks.load();
    // Example: the last block comes 3 s after the last line. Once that block is more than 1 s old
    // one line is written, and the remembered block count then equals feed.blocks, so following
    // ticks return at the first test.
    if (blocks == blocksAtLastLine ||
        !(Clock::elapsed(now, lastBlockMs.load()) > 1000 || Clock::elapsed(now, lastLineMs) > 5000))
        return;
    blocksAtLastLine = blocks;
    lastLineMs = now;
    // The exchange sets the peak back to zero, so each logged line gives the peak since the line
    // before. The overload without an argument only loads it, so asking for the status does not
    // take the peak from the log.
    log(statusLine(feed.inputPeak.exchange(0.0f)));
}

juce::String SorvaneVorizProcessor::statusLine()
{
    return statusLine(feed.inputPeak.load());
}

juce::String SorvaneVorizProcessor::statusLine(float inputPeak)
{
    StatusReading r;
    r.blocks = feed.blocks.load();
    r.offlineBlocks = feed.offlineBlocks.load();
    r.saidPlayingBlocks = feed.saidPlayingBlocks.load();
    r.lowestTimelineStart = feed.lowestTimelineStart.load();
    r.highestTimelineEnd = feed.highestTimelineEnd.load();
    r.heardStart = heard.heardStart.load();
    r.heardEnd = heard.heardEnd.load();
    r.rate = projectRate.load();
    r.listening = captureOn.load();
    r.inputPeak = inputPeak;
    // The kept audio's peak, read at every 64th sample.
    const auto [a, b] = keptRange();
    // A negative start means there is no range to read. At 48 kHz a step of 64 samples gives 750
    // readings per second of audio, so a very short peak between two readings can be missed.
    if (a >= 0)
        for (int64_t s = a; s < b; s += 64)
            r.keptPeak = std::max(r.keptPeak, std::abs(chunks.sampleAt(0, s)));
    r.inputChannels = getTotalNumInputChannels();
    r.match = takeMatch.getStatus();
    r.voices = &voices;
    r.harmoniesSettled = harmoniesRendered();
    r.harmoniesBypass = harmoniesBypass.load();
    {
        // Held only to copy the shared pointer; the copy keeps the mix alive while the text is put
        // together outside the lock.
        const juce::SpinLock::ScopedLockType publish(snapshots.publishLock);
        r.mix = snapshots.harmonyMix;
    }
    return ::statusLine(r, dawFeedDiagnosis());
}

FeedReading SorvaneVorizProcessor::feedReading() const
{
    return feedReading(analysis.result() != nullptr);
}

FeedReading SorvaneVorizProcessor::feedReading(bool hasResult) const
{
    FeedReading f;
    f.fileMode = fileMode;
    f.takeComposed = takeComposed.load();
    f.listening = captureOn.load();
    f.blocks = feed.blocks.load();
    f.lastBlockMs = lastBlockMs.load();
    f.lastSaidPlayingMs = feed.lastSaidPlayingMs.load();
    f.lastSoundMs = feed.lastSoundMs.load();
    f.lastPositionMs = feed.lastPositionMs.load();
    f.playingSinceMs = feed.playingSinceMs.load();
    f.heardStart = heard.heardStart.load();
    f.heardEnd = heard.heardEnd.load();
    f.rate = projectRate.load();
    f.hasResult = hasResult;
    return f;
}

juce::String SorvaneVorizProcessor::dawFeedDiagnosis() const
{
    return ::dawFeedDiagnosis(feedReading(), clock().millis(), hostKind.load());
}

// Brings pictures to a transcription that has none, in one of two ways: by taking over the layers
// the analysis already holds for the same id, or by asking for a redraw when redrawWanted agrees.
void SorvaneVorizProcessor::followPictures()
{
    const auto current = analysis.result();
    if (current == nullptr || !(current->length > 0.0) || !current->spectrum->empty())
        return;
    std::shared_ptr<const AnalysisResult> held;
    int64_t drawing = 0;
    {
        // Both values are copied under one lock so that they describe the same moment of the
        // analysis job.
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        held = analysis.layers;
        drawing = analysis.drawingId;
    }
    if (held != nullptr && held->id == current->id && retuner.result() == current && !held->spectrum->empty())
    {
        // The pictures the analysis drew for this very transcription: the
        // same transcription with them, the live edits kept.
        auto withPictures = std::make_shared<AnalysisResult>(*current);
        withPictures->spectrum = held->spectrum;
        withPictures->harmonics = held->harmonics;
        setResult(std::move(withPictures), syllablesFor(current.get()), retuner.edits());
        redrawnSerial = current->id;
        {
            const std::lock_guard<std::mutex> lock(stateMutex); // a save reads it
            keepLiveEdits = true;
        }
        return;
    }
    RedrawCheck check;
    check.serviceCurrent = current;
    check.serviceDrawingId = drawing;
    check.serviceHoldsPictures = held != nullptr && held->id == current->id && !held->spectrum->empty();
    check.redrawnId = redrawnSerial;
    check.processorCurrent = retuner.result();
    check.takeAudioPresent = takeAudioPresent.load();
    check.audio = retuner.audio();
    check.sampleRate = retuner.sampleRate();
    if (redrawWanted(check))
    {
        // Noted before redraw() so that the check on the next ticks, which gets it as redrawnId,
        // knows this transcription was already asked for.
        redrawnSerial = current->id;
        redraw();
    }
}

void SorvaneVorizProcessor::runTestEdit(const juce::String& cents)
{
    const auto& result = retuner.result();
    if (result == nullptr)
        return;
    std::map<int, NoteEdit> edits;
    NoteEdit moved;
    moved.cents = std::atof(cents.toRawUTF8());
    if (!moved.isDefault())
        for (size_t i = 0; i < result->notes.size(); ++i)
            edits[static_cast<int>(i)] = moved;
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        retuner.setEdits(std::move(edits));
    }
    testEditDone = true;
    log("test: every note moved " + cents + " c in the instance with the window");
}

void SorvaneVorizProcessor::followPartner()
{
    const bool previous = playingPartnerRender;
    // Cleared first, so each early return below leaves the flag off; it is set again only when a
    // partner was found in this very tick.
    playingPartnerRender = false;
    if (!takeComposed.load() || getActiveEditor() != nullptr)
        return;

    // Another instance on the same regions that has the window: its render
    // is what the user edits, so this one plays it.
    std::shared_ptr<const Retuned> render;
    std::shared_ptr<const HarmonyMix> mixOfPartner;
    bool held = false, found = false, bypass = false;
    float partnerMix = 0.0f;
    if (controller != nullptr)
        AraControllerMap::instance().visit(controller, [&](const AraControllerMap::Processors& processors) {
            for (auto* other : processors)
            {
                if (other == this || !other->alive->load() || other->getActiveEditor() == nullptr)
                    continue;
                if (other->takeComposed.load() && sameRegions(other->regions, regions))
                {
                    const juce::SpinLock::ScopedLockType publish(other->snapshots.publishLock);
                    // Copied as shared pointers while the map is being visited, so the render and
                    // mix stay valid after the visit even if the partner publishes others.
                    render = other->snapshots.playingRender;
                    held = other->snapshots.renderHeld.load();
                    mixOfPartner = other->snapshots.harmonyMix;
                    bypass = other->harmoniesBypass.load();
                    partnerMix = other->mix.load();
                    found = true;
                }
                // Reached also when the regions differ: the search then ends with nothing found,
                // and this instance plays its own render.
                return; // the first instance with a window decides
            }
        });

    if (!found)
    {
        if (previous)
            log("playing its own render again");
        return;
    }
    harmoniesBypass = bypass;
    mix = partnerMix;
    playingPartnerRender = true;
    if (!previous)
        log("playing the render of the instance with the window (its edits)");

    const std::lock_guard<std::mutex> lock(snapshots.snapshotMutex);
    // Declared outside the inner block so that the last reference to a replaced render or mix is
    // not dropped under publishLock, where freeing it would make others spin.
    std::shared_ptr<const Retuned> oldRender;
    std::shared_ptr<const HarmonyMix> oldMix;
    {
        const juce::SpinLock::ScopedLockType publish(snapshots.publishLock);
        // Exchanged only on a difference; otherwise the hints, which go with the render they were
        // found in, would start from 0 again on every tick.
        if (snapshots.playingRender != render || snapshots.renderHeld.load() != held)
        {
            oldRender = std::exchange(snapshots.playingRender, render);
            snapshots.leadPieceHint = 0;
            snapshots.renderHeld = held;
        }
        if (snapshots.harmonyMix != mixOfPartner)
        {
            oldMix = std::exchange(snapshots.harmonyMix, mixOfPartner);
            snapshots.harmonyPieceHints.fill(0);
            snapshots.harmonySpanHints.fill(0);
        }
    }
    // The old snapshots go here, outside the spin lock.
}

// Cuts the captured audio into consecutive 0.64 s windows, each pushed with up to 13 s before it
// and 0.32 s after it as context. A window is sent only once playback has passed its trailing
// context.
void SorvaneVorizProcessor::feedLiveLine()
{
    const double rate = projectRate.load();
    if (!(captureOn.load() && dawPlaying() && rate > 0.0 && chunks.chunkLength.load() >= 1))
    {
        liveCursor = -1.0;
        return;
    }
    constexpr double window = 0.64, after = 0.32, before = 13.0;
    const double position = playPosition.load();
    // Starts anew when no cursor is set or playback jumped. With the cursor at 10.0, a position
    // below 9.36 or above 15.0 does so. The new cursor is rounded down to a whole frame.
    if (liveCursor < 0.0 || liveCursor - window > position || position > liveCursor + 5.0)
        liveCursor = std::floor(position / voice::kFrameSeconds) * voice::kFrameSeconds;
    // Example: cursor 10.0 and position 10.96 send audio from 0 to 10.96 with from = 10.0 and
    // until = 10.64. The cursor moves to 10.64, and the next window goes out at 11.6. After a late
    // tick the loop sends several windows at once.
    while (liveCursor + window + after <= position)
    {
        const int64_t a = std::llround(std::max(liveCursor - before, 0.0) * rate);
        const int64_t b = std::llround((liveCursor + window + after) * rate);
        LiveLine::Chunk chunk;
        chunk.samples = chunks.read(0, a, b - a);
        chunk.sampleRate = rate;
        // Taken from the rounded sample index, so the start matches the first sample really read.
        chunk.start = static_cast<double>(a) / rate;
        chunk.from = liveCursor;
        chunk.until = liveCursor + window;
        liveLine.push(std::move(chunk));
        liveCursor += window;
    }
}

void SorvaneVorizProcessor::makeChunksAhead()
{
    const double position = playPosition.load();
    // Written as a negated comparison so that a NaN position is refused as well, before it is
    // converted to a slot number.
    if (!(position >= 0.0) || chunks.chunkLength.load() < 1)
        return;
    const auto slot = static_cast<int64_t>(position / CaptureChunks::kChunkSeconds);
    if (slot > CaptureChunks::kSlots - 1)
        return;
    ensureLiveChunk(static_cast<int>(slot));
    // The next slot is made while the current one still plays, so it is there when playback
    // crosses over; the last slot has no successor.
    if (slot != CaptureChunks::kSlots - 1)
        ensureLiveChunk(static_cast<int>(slot) + 1);
}
