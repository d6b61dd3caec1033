#pragma once

// The file the app keeps its tracks in (App.state, a session file) as it
// lies on disk, and what the app does beside it so that nothing of it is
// lost: a copy of the file as it came, kept beside it before the quit writes
// over what could not be read whole; whether its folder takes new files at
// all; the tracks to keep where another app rewrote the file meanwhile; and
// what is to be said at the next start (a track both apps changed).
//
// Beside it also lies its index, "<name>.index": each track the last save
// kept (its path, name, level and quiet switch), so that a start on a file
// damaged past reading can still name what it held and what it lost (a
// track cut off with the file's end, a name a changed byte changed).
//
// Copies beside it are "<name>.set-aside", then "<name> (2).set-aside" and
// on: a copy is never written over another (each is made only where no file
// is), and a copy of bytes already beside it is not made again.
//
// Threads: [[ message_thread ]] (the app's start and quit).

#include "project/SessionFile.h"

#include <juce_core/juce_core.h>

#include <vector>

class KeptTracksFile
{
public:
    explicit KeptTracksFile(juce::File file) : file(std::move(file)) {}

    /** `bytes` beside the file, as a new copy or one beside it already
        holding them; juce::File() when none could be written (`why` then
        says why). */
    juce::File keepCopyAside(const juce::MemoryBlock& bytes, juce::String& why) const;

    /** Why the file's folder takes no new files (made when missing; a file
        is made there and removed to see), the system's reason; empty when
        it does. */
    juce::String folderRefusal() const;

    /** What the save writes where another app rewrote the file since this
        one read it. */
    struct Merged
    {
        std::vector<SessionTrack> records;
        /** The paths of tracks both changed (this app's copy kept). */
        juce::StringArray bothChanged;
    };
    /** `before`: the records as this app read them at its start; `mine`:
        this app's now; `theirs`: the file's now. A track one side left as
        it was (the same name, mix and project state, its pictures aside,
        which a track draws again at the rate its output runs at) takes the
        other side's copy (or its absence: a track closed);
        a track both changed keeps this app's copy, or the other's where
        this app closed it. In this app's order, then the other's new
        tracks in theirs. */
    static Merged merge(const std::vector<SessionTrack>& before, const std::vector<SessionTrack>& mine,
                        const std::vector<SessionTrack>& theirs);

    /** One track of the index. */
    struct Listed
    {
        juce::String path, name;
        float levelDb = 0.0f;
        bool quiet = false;
    };
    /** Writes the index of what the last save kept. False when it could
        not be written. */
    bool writeIndex(const std::vector<SessionTrack>& kept) const;
    /** The index, as the last save wrote it; empty when there is none (or
        it cannot be read). */
    std::vector<Listed> readIndex() const;

    /** Adds lines to be said at the next start ("<name>.unsaid" beside the
        file). False when they could not be written. */
    bool addUnsaid(const juce::String& lines) const;
    /** The lines kept to be said, removed from the disk (they are said
        now); empty when there are none. */
    juce::String takeUnsaid() const;

    const juce::File file;

    /** The largest file of lines to say that is read. */
    static constexpr juce::int64 maxUnsaidBytes = 64 * 1024;
    /** The largest index read (64 tracks of long paths take a few KiB). */
    static constexpr juce::int64 maxIndexBytes = 4 * 1024 * 1024;
};
