#pragma once

// What the window's timer reads from its tracks on one tick, read once at the
// tick's start and handed to every area's follow step, so that no step asks
// the track again and every step of a tick sees the same track.
//
// The window readings are the part copied under the track's locks: a tick
// that finds a lock held keeps the last complete reading (`fresh` false) and
// the steps that read under locks themselves wait for a tick that found them
// free. Everything else here is lock-free on the door.
//
// A file track added in the app plays on the own track's transport, so the
// transport's figures (playing, loop, take length) are the transport owner's:
// the own track while an added file track is shown, else the shown track.
//
// Threads: [[ message_thread ]].

#include "plugin/TrackDoor.h"

#include <cstdint>
#include <memory>

struct TickSnapshot
{
    TrackDoor::WindowReadings read; ///< the last complete reading of the shown track
    bool fresh = false;             ///< this tick's reading found the track's locks free
    bool haveReading = false;       ///< some tick has read the track completely

    // The shown track.
    bool shownIsOwn = true;
    bool fileMode = false;
    bool addedFileTrack = false;
    ProjectValues values;
    double playheadSec = 0.0;
    bool ownPlaying = false;
    bool dawPlaying = false;
    bool playsOriginal = false;
    double capturedSeconds = 0.0; ///< what capture kept, s
    uint32_t clockMs = 0;         ///< the track's clock now
    /** A take to replace: a transcription, or in the app an opened file
        (its path, copied under a lock, read only while there is no
        transcription). */
    bool hasTake = false;
    std::shared_ptr<const AnalysisResult> leadResult; ///< the transcription the roll edits
    std::shared_ptr<const Retuned> leadRender;        ///< its published render
    double leadRenderProgress = 0.0;                  ///< of the render under way, 0..1
    int64_t editRequestNumber = 0;
    const LiveLine* liveLine = nullptr;
    uint64_t harmonyRenderCount = 0;

    // The transport owner.
    bool ownerPlaying = false; ///< its own playback, or a DAW's when it is no file track
    bool ownerFileMode = false;
    double ownerTakeSeconds = 0.0;
    TrackDoor::LoopRange ownerLoop;

    // The own track (the app's "+ Add audio" follows its take).
    bool ownFileMode = false;
    double ownTakeSeconds = 0.0;

    /** The shown track plays, by its own transport or the DAW's. */
    bool playing() const { return ownPlaying || dawPlaying; }
    bool hasNotes() const { return read.current != nullptr && !read.current->notes.empty(); }

    /** Reads `shown` (and `own`, the window's own track) into `s`: the
        window readings when their locks are free (else the last ones stay),
        then the rest. */
    static void readInto(TickSnapshot& s, TrackDoor& shown, TrackDoor& own);
    /** The rest alone: the window readings stay as they were (reading them
        tells the track that a window saw them). */
    static void readRest(TickSnapshot& s, TrackDoor& shown, TrackDoor& own);
};
