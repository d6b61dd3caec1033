#pragma once

// The voice profile's file, "voice-profile.json" in the support folder, which
// every editor window of every plug-in instance and process reads and writes.
//
// Each window holds its own copy of the profile, read once. Saving that copy
// as it stands would let two windows that learn at once overwrite each
// other's takes, and a window opened before a forget would write the
// forgotten profile back. So a change is never saved from the copy: under a
// per-user lock ("voice-profile.lock" beside the file; one lock object per
// folder in the process, whose mutex also orders the process's threads) the
// file is read again, the change is applied to what it holds, the result is
// written back and the window's copy becomes it. A forget deletes the file
// under the same lock, so every later change of every window starts from
// nothing.
//
// Writes replace the file through a temporary sibling, so a reader never sees
// half a file. A failed write is not reported: the profile is a convenience,
// and the next change writes it again.
//
// Threads: [[ message_thread ]] in the plug-in; any thread may call, since the
// lock excludes other threads and processes (it blocks while another holds it).

#include "analysis/VoiceProfile.h"
#include "base/UserProcessLock.h"

#include <juce_core/juce_core.h>

#include <functional>

class VoiceProfileFile
{
public:
    /** The profile kept in `file`; nothing is read or created yet. */
    explicit VoiceProfileFile(juce::File file);

    /** "voice-profile.json" in the support folder. */
    static juce::File defaultFile();

    /** A larger file is never read (as if missing): a profile the program
        writes holds a few kilobytes, and reading runs under the lock on the
        message thread. */
    static constexpr int64_t maxFileBytes = 1024 * 1024;

    /** What the file holds now: a fresh profile when it is missing,
        larger than maxFileBytes, unreadable or not one JSON object. Takes no
        lock (a write replaces the file in one step). */
    VoiceProfile read() const;

    /** Applies one change to the profile in the file: under the lock, reads the
        file, applies `change` to it and writes it back when `change` returns
        true. `memory` then becomes the file's profile, keeping its own
        `loaded` and `lastLearned`. When the lock cannot be taken the change is
        applied to `memory` alone. A write that fails (a full disk) leaves
        the file as it was, is said in the product's log, and `memory`
        becomes the file's profile without the change. Returns what `change`
        returned. */
    bool update(VoiceProfile& memory, const std::function<bool(VoiceProfile&)>& change);

    /** Deletes the file under the lock. False when it is still there. */
    bool remove();

    const juce::File file;

private:
    /** The file replaced whole, or why it was not (it keeps what it held). */
    juce::Result write(const VoiceProfile& profile) const;

    UserProcessLock& lock_; // shared by every VoiceProfileFile of the folder in this process
};
