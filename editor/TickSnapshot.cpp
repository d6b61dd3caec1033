/*
 * Gathers one tick's track state into a snapshot. The window readings come first and the rest
 * after, because whether there is a take is worked out from the readings already in `s`.
 */
#include "editor/TickSnapshot.h"

void TickSnapshot::readInto(TickSnapshot& s, TrackDoor& shown, TrackDoor& own)
{
    s.fresh = shown.readWindowReadings(s.read);
    // Set here and not cleared on a missed reading, so it stays true beside the older reading that
    // `s` keeps.
    if (s.fresh)
        s.haveReading = true;
    readRest(s, shown, own);
}

void TickSnapshot::readRest(TickSnapshot& s, TrackDoor& shown, TrackDoor& own)
{
    s.shownIsOwn = &shown == &own;
    s.fileMode = shown.isFileMode();
    s.addedFileTrack = shown.isAddedFileTrack();
    s.values = shown.currentValues();
    s.playheadSec = shown.playheadSeconds();
    s.ownPlaying = shown.ownPlaying();
    s.dawPlaying = shown.dawPlaying();
    s.playsOriginal = shown.playsOriginal();
    s.capturedSeconds = shown.capturedSeconds();
    s.clockMs = shown.clockMillis();
    s.hasTake = s.read.current != nullptr || (s.fileMode && shown.openedFilePath().isNotEmpty());
    s.leadResult = shown.leadResult();
    s.leadRender = shown.leadRender();
    s.leadRenderProgress = shown.leadRenderProgress();
    s.editRequestNumber = shown.editRequestNumber();
    s.liveLine = shown.liveCaptureLine();
    s.harmonyRenderCount = shown.harmonyRenderCount();

    // A reference, so the owner's figures come straight from the chosen door; a DAW's playback
    // counts for it just when it is no file track.
    auto& owner = s.addedFileTrack ? own : shown;
    s.ownerFileMode = owner.isFileMode();
    s.ownerPlaying = owner.ownPlaying() || (!s.ownerFileMode && owner.dawPlaying());
    s.ownerTakeSeconds = owner.takeSeconds();
    s.ownerLoop = owner.loopRange();

    s.ownFileMode = own.isFileMode();
    s.ownTakeSeconds = own.takeSeconds();
}
