#pragma once

// The window's side of the Audition hand-over: a clicked note and its trial
// edit posted to the Audition thread, and the release of a held note.
//
// A new audition (no note held, or another note than the last) gets a new id,
// so the audio thread fades the old sound and starts the new one; the same
// note at another pitch keeps the id and the sound glides on. A request still
// pending is replaced: only the newest pitch matters.
//
// Threads: both functions [[ message_thread ]]; the request crosses under the
// Audition's request lock, its active flag and id are atomics the audio
// thread reads.

#include "model/NoteEdit.h"

class Audition;

/** Posts note `note` with `edit` (its trial pitch in `cents`, correction 0)
    and wakes the Audition thread; false, posting nothing, when the note is
    not one of the take the Audition holds. [[ message_thread ]] */
bool requestAudition(Audition& audition, int note, const NoteEdit& edit);

/** Lets the held note go (the audio thread fades it out). [[ message_thread ]] */
void releaseAudition(Audition& audition);
