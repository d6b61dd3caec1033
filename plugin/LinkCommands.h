#pragma once

// What the plug-in writes into the link folder: transport commands for the
// companion device and the instance file that the other instances' editors
// read.
//
// A command file (N.cmd) holds one line without a line break: the current
// time in whole milliseconds since 1970, a blank, and "play", "stop" or
// "seek " with the time in seconds to six decimals ("1717171717171 seek
// 12.500000"). It is replaced whole for every command, so the companion never
// reads half of one. A command is written only while the companion runs:
// while its "alive" file (a regular file of this user) is less than 3 s old
// by the wall clock; a file time in the future counts as running.
//
// The instance file ("instances"/<instance id>.json) describes the instance
// for the scale menus of the others: {"name": ..., "scale": ...} on one
// line.
//
// Threads: [[ message_thread ]].

#include "plugin/LinkFolder.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

struct LinkCommands
{
    static constexpr int64_t aliveMs = 3000; ///< "alive" at least this old: the companion is gone

    /** The companion runs: "alive" is a regular file of this user whose
        modification time is less than 3000 ms before `nowMs` (ms since 1970). */
    static bool companionRunning(LinkFolder& folder, int64_t nowMs);

    /** The text of a command: 1 play, 0 seek to `seconds`, anything else stop. */
    static std::string commandText(int64_t nowMs, int command, double seconds);

    /** The command file's name for pairing number n: "N.cmd". */
    static std::string commandFileName(int n) { return std::to_string(n) + ".cmd"; }

    /** Writes a command for pairing number n (>= 1) while the companion runs.
        True only when the command file was written. */
    static bool write(LinkFolder& folder, int pairing, int command, double seconds, int64_t nowMs);

    /** The instance file's one-line JSON text. */
    static juce::String instanceText(const juce::String& name, int scale);

    /** Writes the instance file of `instanceId` into the "instances" subfolder
        (made when missing), or deletes it when scale < 0. False on failure
        (the caller ignores it; the next write tries again). */
    static bool writeInstance(LinkFolder& folder, const juce::String& instanceId, const juce::String& name, int scale);
};
