#pragma once

#include "project/EmbeddedTake.h"
#include "project/ProjectState.h"

#include <juce_core/juce_core.h>

/*
    Writes a ProjectState as the "TVST" project state, version 40: a plain
    little-endian sequence (no padding, no length prefix) of the header with
    the project values and tempo changes, then, with a transcription, the
    transcription block, the note edits, the embedded take and the harmony
    voices, and the trailing identifiers; then the index of its parts
    (project/StateIndex.h), which a reader of version 40 that does not know it
    leaves unread.

    What the writer decides itself, from the record:
    - a state of a newer version held in `newerState` is given back exactly;
    - the take is embedded when `embedTake` has samples and a rate (encoded
      through `cache`, which reuses the last encoding of the same buffers), or
      else `embedded` is passed on when it lasts as long as the transcription;
    - the take's pictures (waveform overviews, spectrum, harmonics) are left
      out whenever its audio can come back that way or another
      (`takeAudioElsewhere`), keeping states small; the spectrum keeps every
      second frame;
    - edit records equal to the defaults are skipped; syllables and phones are
      written only when they belong to the transcription.

    It never fails: a missing part is written as a flag 0 or a count 0, and a
    take that cannot be encoded (or encodes to more than 1,073,741,823 bytes)
    is left out.

    Threads: [[ any_thread ]]; the record is only read, and the cache takes
    its own lock while it encodes.
*/
void writeProjectState(const ProjectState& state, EmbeddedTakeCache& cache, juce::MemoryBlock& out);

/** The same, returning the bytes. */
juce::MemoryBlock writeProjectState(const ProjectState& state, EmbeddedTakeCache& cache);
