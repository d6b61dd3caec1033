#pragma once

// Runs a system tool (the signature check, the archive listing) and collects
// what it prints.
//
// The tool's standard output and standard error share one pipe, which is
// read while the tool runs: a tool that prints more than a pipe holds would
// otherwise block on its write while we wait for it to end. What it prints
// beyond `maxOutputBytes` is read and dropped, so a chatty or hostile tool
// costs no more memory than that.
//
// Success is a normal exit with status 0 and nothing else: a tool killed by a
// signal has not said yes, whatever it printed before.
//
// Threads: [[ any_thread ]]; it blocks the caller until the tool ends, the
// time limit runs out or shouldStop answers true.

#include <juce_core/juce_core.h>

#include <functional>

struct ProcessOptions
{
    /** Polled about every 100 ms; true kills the tool (SIGKILL). */
    std::function<bool()> shouldStop;
    /** The tool is killed when it has not ended by then. */
    int timeLimitMs = 60000;
    /** What is kept of the tool's output. */
    size_t maxOutputBytes = 1 << 20;
};

/** Runs args[0] (found on PATH as execvp does) with the non-empty rest of
    `args` as its arguments, stdin from /dev/null. Returns the exit status
    when the tool exited normally; -1 when there are no arguments, it could
    not be started, was killed by a signal, ran out of time or was stopped.
    `output` receives what it printed (both streams) in every case. */
int runProcess(const juce::StringArray& args, juce::String& output, const ProcessOptions& options = {});

/** Starts args[0] with the rest as its arguments and does not wait for it
    (a helper reaps it when it ends). False when it could not be started. */
bool startDetached(const juce::StringArray& args);
