#pragma once

#include "model/AnalysisResult.h"
#include "model/Syllables.h"
#include "project/ProjectState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/*
    Reads a "TVST" project state of any version back into a ProjectState.

    Versions 0 to 40 are read with the fields each version had; a field a
    version lacks keeps the caller's current value (project values) or the
    default of a new record (AnalysisResult, NoteEdit, HarmonyVoice). Old
    records are converted: edit records from version 11 on (retune speeds of
    versions up to 31 onto the current scale, hard tune derived before 25),
    voice records from version 29 on, and the project flags that versions 13
    to 26 kept after the note edits. A state of version 41 or above is not
    read: its bytes are kept whole so the next save gives them back unchanged.

    Everything read is brought into range before it leaves: counts are bounded
    by fixed limits and by the bytes that remain (so a damaged count never
    allocates more than the state holds), values are clamped, values that are
    not finite numbers are replaced by defaults, and records that cannot be
    used are dropped (edits of notes that do not exist, invalid notes, bad
    spans, lists that disagree in length, tempo changes out of range, pitch
    line runs with a time outside the take or a pitch no voice has). A note
    count more than the take can hold (50 a second, and 64) read in order is
    damage: the notes after it are read while they are notes, and it is never
    said as the track's count; an edit count above the notes' is not either. A note that cannot be used is
    dropped alone: the edits, sung times and syllables of the other notes
    move with them to their new indices. The embedded take is decoded from
    the frames whose checksums hold; what damaged frames held is silence, and
    `notices` says so. Take times out of range never cost the transcription:
    a take place out of range puts the take at the project's start, a take
    length out of range (or leaving most notes outside the take) is taken
    from the embedded take's own frames, else from where the notes and the
    pitch line end, and pictures whose times are out of range are dropped
    alone.

    A state cut short (a save that could not finish, a copy cut off) has
    lost its index with its end, so it is read in order, and the first read
    that falls short of the data marks the cut: nothing after it is read as
    other items, a record the cut reached into is not kept (its zeros would
    be taken for the user's values), and a take whose stream the cut reached
    is decoded up to the cut and silent after it, to the take's length. What
    is missing (how many notes or edits of how many, the take's audio from
    where, the parts saved after the cut) is said in `notices` and `damage`,
    `cutShort` is set, and the bytes are kept to be given back.

    A state whose first four bytes are not "TVST" is read all the same when
    only one of them differs and the rest is a state's: a sound index, or
    (before the index) a version number of ours; the log says so. Anything
    else (another magic, fewer than 8 bytes, a state too large for the
    memory left) cannot be read: `unreadable` keeps its bytes, so that
    opening a project and saving it never gives the host an empty state in
    its place.

    A state of this version ends with the index of its parts
    (project/StateIndex.h): with a sound index each part is read from its own
    start, so damage in one part (a count, a length) never moves the parts
    after it out of place, and the parts whose checksums fail are named. The
    take's part gives the stream's length whatever its byte count claims. A
    version field claiming a newer version is a newer release's state, kept
    whole and unread, even where every part would read as this version's: a
    newer release may keep the layout and change what a field means.
    Whatever was lost or repaired is said in `notices` (the log) and in
    `damage` (the user).

    Threads: [[ any_thread ]]; the function reads only its arguments.
*/

struct ProjectStateRead
{
    enum class Outcome
    {
        ignored,    ///< no bytes (or beyond the memory left even to keep them): nothing is to change
        unreadable, ///< no project state this version can read: `damagedBytes` holds the bytes, `damage` says why
        newer,      ///< version 41 or above: state.newerState holds the bytes, unread
        read,       ///< version 0 to 40, read into `state`
    };

    Outcome outcome = Outcome::ignored;
    int32_t version = 0;
    /** What the state holds. With `newer` only newerState is set (and the
        values are the current ones). With `read`: the values, the tempo
        changes, the pairing number, and with a transcription the result,
        syllables, phones (their resultId 0), edits, voices, embedded take,
        link signature and file fingerprint. */
    ProjectState state;
    /** The state holds tempo changes (version 2 on): the tempo map is emptied
        and given `state.tempoChanges`. */
    bool tempoChangesRead = false;
    /** The state says a transcription follows. */
    bool hasTranscription = false;
    /** The result and syllables of `state`, the same objects, writable for
        Analysis::restoreFromProject (which numbers the result). */
    std::shared_ptr<AnalysisResult> result;
    std::shared_ptr<Syllables> syllables;
    /** What was damaged and dropped or repaired (notes, the embedded take),
        one line each for the log; empty for a sound state. */
    juce::StringArray notices;
    /** The same told to the user in one text: what the state lost or what
        was put in its place, or why it could not be read at all; empty for
        a sound state. */
    juce::String damage;
    /** With `damage`, the state's bytes as they came (a save can give them
        back until the user has seen what they lost, or, with `unreadable`,
        until new work replaces them); else null. */
    std::shared_ptr<const juce::MemoryBlock> damagedBytes;
    /** The state ends before its last item (cut short; `damage` says what
        is missing): everything before the cut was read. */
    bool cutShort = false;
    /** The state has a sound index and each part read as this version's
        ended exactly where the next begins. */
    bool partsFit = false;
};

/** Reads `size` bytes at `data`. `current` gives the project values a version
    does not store. Never throws for any input: a state the memory left
    cannot hold comes back `unreadable` with its bytes, or `ignored` when
    even they cannot be kept. */
ProjectStateRead readProjectState(const void* data, size_t size, const ProjectValues& current);

/** Moves the valid notes of [begin, end) to its front, in their order, and
    returns the new end. A note is valid when its start is finite and within
    -1 s .. take length + 1 s, its duration is 0 or positive, finite and at
    most 10,860 s, it ends by take length + 1 s, its key is 0..127 and its
    sung pitch is within 0..136 (MIDI; 20 kHz is 135.1). */
std::vector<voice::Note>::iterator keepValidNotes(std::vector<voice::Note>::iterator begin,
                                                  std::vector<voice::Note>::iterator end, const AnalysisResult& result);

/** A retune speed of the scale states up to version 31 used, on the current
    scale (ms): linear between the points (0, 0), (46, 5), (72, 10),
    (122, 20), (184, 35), (222, 50), (300, 75), (368, 100), (510, 150),
    (614, 200), (1000, 300), (1343, 400), and beyond 1343 on the last
    segment's slope, 100 per 343. Values that are not above 0 (NaN too) are
    returned unchanged. */
double convertOldRetuneSpeed(double oldSpeed);
