#pragma once

#include <juce_core/juce_core.h>

/*
    The diagnostic log "ara.log" in logFolder() (~/.local/state/Sorvane Voriz),
    read only by the people who support the product.

    One line per event: the local time "%H:%M:%S", a blank, the instance's
    address in lowercase hex without leading zeros, a blank and the message,
    ended by CR LF (every LF inside the message also becomes CR LF). Lines
    without an instance (araLog) have no address and its blank. UTF-8, no
    byte order mark.

    An instance drops a message equal to the one it accepted last. Before an
    instance's line is written, a file above 20 MiB replaces "ara.old.log"
    and a new "ara.log" is begun; araLog never rotates.

    Every line is written by one append-mode write while a process-wide lock
    is held, and the repeat check and the rotation happen under that same
    lock: lines of different threads and instances never interleave or tear,
    and two threads never both rotate. Each call opens and closes the file;
    no handle stays open.

    Threads: [[ any_thread ]] except the audio thread (each call opens a file).
*/

/** The last message one instance accepted; the processor's `lastLogLine`.
    Read and changed only under the log's lock. */
class LastLogLine
{
public:
    /** [[ any_thread ]] Forgets the last message, so the next one is written
        even when it repeats it. */
    void clear();

    /** [[ any_thread ]] */
    juce::String get() const;

private:
    friend void logForInstance(const void*, LastLogLine&, const juce::String&);
    juce::String message;
};

/** [[ any_thread ]] Writes an instance's line unless message equals
    lastLogLine, rotating a log above 20 MiB first. A line that cannot be
    written is lost silently, yet still counts as the last message. */
void logForInstance(const void* instance, LastLogLine& lastLogLine, const juce::String& message);

/** [[ any_thread ]] Writes a line without an instance address: no repeat
    check, no rotation. */
void araLog(const juce::String& message);
