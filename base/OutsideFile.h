#pragma once

// Reading a file whose path comes from outside (the user's settings, a
// session's tracks, a take chosen or named in a project) without trusting
// what lies at that path.
//
// A named pipe at such a path blocks open() until something writes into it,
// and a device or a folder is no file either: a host or the app waiting
// there at start never shows a window. isRegularFile asks the file system
// without opening anything; readRegularFile opens without blocking, checks
// what it opened (so a file swapped for a pipe after the first look is
// refused too) and reads no more than its limit.
//
// Threads: [[ any_thread ]] (no state).

#include <juce_core/juce_core.h>

/** Whether `file` is a regular file (a link is followed), asked without
    opening it. */
bool isRegularFile(const juce::File& file);

struct OutsideRead
{
    enum class Outcome
    {
        read,
        missing,
        notAFile, // a pipe, device, socket or folder
        tooLarge, // more than the limit's bytes
        unreadable
    };
    Outcome outcome = Outcome::missing;
    juce::MemoryBlock bytes; // the whole file when read
    juce::int64 size = 0;    // the size the file system gave, when it gave one
    int error = 0;           // the system's error number, when unreadable
};

/** Reads the whole file when it is a regular file of at most `maxBytes`
    bytes. Never blocks on a pipe and never reads past the limit (a file
    that grows while it is read is refused as too large). */
OutsideRead readRegularFile(const juce::File& file, juce::int64 maxBytes);

/** Moves what lies at `file` (a link itself, not what it points at) to
    "<name>.set-aside", or a numbered sibling of that name when it is taken:
    nothing reads it again, and nothing of it is lost. Returns where it went,
    or juce::File() when it could not be moved. */
juce::File moveAside(const juce::File& file);
