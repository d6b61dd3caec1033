#pragma once

// Replacing a file without ever losing the one that was there.
//
// The new contents go into a temporary sibling in the target's folder; only
// once they were written, flushed and closed without an error, and read back
// at least as long as the caller demands, is the sibling renamed over the
// target. A rename within one folder replaces the target in one step (POSIX
// rename), so at every moment the target is either the old file or the new
// one, never missing and never half written. juce::File::moveFileTo is not
// used: it deletes the target before moving, leaving a moment (and, if the
// move then fails, for good) with no file at all.
//
// A failure at any step removes the temporary file and leaves the target as it
// was; the result names the step and the system's reason.
//
// Threads: [[ any_thread ]] except the audio thread (file I/O).

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

/** Writes `target` through `temporary` (a sibling of it; any file already
    there is deleted first). `write` fills the stream and returns false when it
    could not (its failure is reported as the writer's). The target's folder is
    made when missing. The written file must hold more than `minimumBytes`
    bytes. */
juce::Result replaceFile(const juce::File& target, const juce::File& temporary,
                         const std::function<bool(juce::OutputStream&)>& write, int64_t minimumBytes = 0);

/** The same through the sibling named after the target with ".saving"
    appended ("take.wav" is written as "take.wav.saving"). */
juce::Result replaceFile(const juce::File& target, const std::function<bool(juce::OutputStream&)>& write);
