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
// Copies beside it, and the file itself when it is set aside whole, are
// "<name>.set-aside", then "<name> (2).set-aside" and on: a copy is never
// written over another (each is made only where no file is), and a copy of
// bytes already beside it is not made again. The index says what file it
// was written with, so that an index of another save (an earlier one, or
// one beside a file another program wrote) names nothing as this file's.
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
    /** The index: the tracks the last save kept, and what identifies the
        file it was written with (the checksum its check ending holds, and
        its count of tracks). */
    struct Index
    {
        std::vector<Listed> tracks;
        uint32_t check = 0;
        int32_t count = 0;
        /** Written without what identifies its file (an earlier app's), or
            none. */
        bool anonymous = true;

        /** What the index is of `bytes`, the state file as read now. */
        enum class Of
        {
            /** The file it was written with: its check ending holds the
                checksum the index names. What it lists is fact. */
            thisFile,
            /** The file's ending is gone (cut short) and what is left of
                its header agrees with the index's file: what the index
                lists may be this file's, and nothing can tell. */
            perhaps,
            /** Of another file (another save, or without what identifies
                it): it names nothing of this file as fact. */
            another
        };
        Of of(const juce::MemoryBlock& bytes) const;
    };
    /** Writes the index of what the last save kept, `written` being the
        file's bytes as that save wrote them. False when it could not be
        written. */
    bool writeIndex(const std::vector<SessionTrack>& kept, const juce::MemoryBlock& written) const;
    /** What reading the index found. */
    struct IndexRead
    {
        Index index;
        /** The index was over its limit (maxIndexBytes): not read, moved
            aside as `setAside` (juce::File() when it could not be). */
        bool tooLarge = false;
        /** Its own checksum failed (or it does not parse): it names nothing. */
        bool damaged = false;
        juce::int64 size = 0;
        juce::File setAside;
    };
    /** The index, as the last save wrote it; no tracks when there is none
        (or it cannot be read). In time and memory in proportion to its
        size. */
    IndexRead readIndex() const;

    /** Moves the state file aside whole (it is not read), under the names
        copies take: never over another file. juce::File() when it could not
        be moved. A file whose bytes lie beside it already is that copy. */
    juce::File moveAside() const;

    /** Adds lines to be said at the next start ("<name>.unsaid" beside the
        file). False when they could not be written. */
    bool addUnsaid(const juce::String& lines) const;
    /** The lines kept to be said, removed from the disk (they are said
        now); empty when there are none. A file over its limit
        (maxUnsaidBytes) is not read: it is moved aside, and a line says
        where (`tooLarge` then set). */
    juce::String takeUnsaid(bool* tooLarge = nullptr) const;

    const juce::File file;

    /** The largest file of lines to say that is read. */
    static constexpr juce::int64 maxUnsaidBytes = 64 * 1024;
    /** The largest index read: 64 tracks of long paths take a few KiB, a
        file holding 40,000 tracks about 5 MiB (read in well under a
        second: bench/app). */
    static constexpr juce::int64 maxIndexBytes = 16 * 1024 * 1024;
};
