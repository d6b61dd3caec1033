#pragma once

// Where a part of the processor writes its lines: the instance's log, which
// drops a repeat of the instance's previous line, and a way to forget that
// previous line so the next one is written even when it repeats it. Parts
// take this rather than the processor, so tests can read their lines.

#include "plugin/Log.h"

#include <juce_core/juce_core.h>

class InstanceLog
{
public:
    virtual ~InstanceLog() = default;

    /** [[ any_thread ]] except the audio thread. */
    virtual void write(const juce::String& line) = 0;

    /** [[ any_thread ]] The next line is written even when it repeats the last. */
    virtual void forgetLastLine() = 0;
};

/** An instance's own lines in "ara.log". */
class InstanceLogFile : public InstanceLog
{
public:
    InstanceLogFile(const void* instance_, LastLogLine& lastLine_) : instance(instance_), lastLine(lastLine_) {}

    void write(const juce::String& line) override { logForInstance(instance, lastLine, line); }
    void forgetLastLine() override { lastLine.clear(); }

private:
    const void* instance;
    LastLogLine& lastLine;
};
