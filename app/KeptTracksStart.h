#pragma once

// The start's reading of the app's kept tracks, in one step: the state file
// as it lies, the index beside it and what an earlier quit left to be said
// are read, and every decision of the start is taken here, once:
//   - what is put back: nothing, a project state alone (what the app kept
//     before it kept every track), or a session's records;
//   - what is kept aside: a file that is no kept tracks this app can read
//     (not a regular file, over its limit, a newer version's, cut inside its
//     header, its head damaged beyond one byte) is moved aside whole; a
//     session not read whole is copied aside as it came; where neither can
//     be done now, the quit keeps it first or writes nothing over it;
//   - what is said: over the roll for the run, in the start's message (what
//     of the file was not read whole, track by track, with what the index
//     beside it names as fact or as what may have been lost), and in the
//     log; and, once the tracks were opened, why each track held at the
//     start did not open.
// The app applies the outcome: it puts the tracks back, shows the words and
// keeps what the quit needs.
//
// Threads: [[ message_thread ]] (the app's start).

#include "app/KeptTracksFile.h"
#include "project/SessionFile.h"

#include <juce_core/juce_core.h>

#include <vector>

struct KeptTracksStart
{
    /** What the start puts back. */
    enum class Put
    {
        /** No file, or one set aside or left where it is (a folder). */
        nothing,
        /** A project state alone, onto the app's own track (`bytes`). */
        projectState,
        /** A session's records (`contents`). */
        session
    };
    Put put = Put::nothing;

    /** The state file as read (empty: none, or one not read). What the quit
        compares the file with to see another app's save. */
    juce::MemoryBlock bytes;
    /** The records put back, for Put::session. */
    SessionContents contents;

    /** Said over the roll for the run: why the kept tracks were not put
        back (a file set aside, a folder in its place), with what the index
        names of them. Empty when they were. */
    juce::String note;
    /** What of the file was not read whole and where it is kept, a line
        each (the start's message and the log). */
    juce::StringArray damage;
    /** Lines for the log alone. */
    juce::StringArray logLines;

    /** The file as it came, not read whole, whose copy aside could not be
        made now: the quit keeps it first, or writes nothing. */
    juce::MemoryBlock keepBeforeQuit;
    /** Why this run's tracks cannot be kept (said over the roll from the
        start); empty when they can. */
    juce::String cannotKeepWhy;

    /** What an earlier run's quit left to be said. */
    juce::String unsaid;
    bool unsaidTooLarge = false;

    /** "PATH: cause" of each track the start held, not open (records of
        `contents`, in their order, as the door handed them back). */
    juce::StringArray heldLines(const std::vector<SessionTrack>& held) const;
    /** "PATH: cause" of a held track (`pastThe`: the number of tracks that
        open at once, which it lay past; 0 when it did not). */
    static juce::String heldLine(const SessionTrack& held, int pastThe);

    /** The one step: reads what lies at `file` and beside it, keeps aside
        what must be kept, and says what is to be said. */
    static KeptTracksStart read(const KeptTracksFile& file);

    /** `lines` as the window shows them: the first ones, then how many
        more the log holds. */
    static juce::StringArray shownLines(const juce::StringArray& lines);
    /** The most lines of one kind the window shows; the log has every one. */
    static constexpr int mostLinesShown = 24;

    /** The largest state file read: the largest state a track opens with
        from a session (the app's track embeds no take, so even a three-hour
        transcription stays far below it). */
    static constexpr juce::int64 maxStateFileBytes = session::maxOpenedState;
};
