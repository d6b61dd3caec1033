#pragma once

#include <cstdint>

/*
    The time the plug-in's rules read while it runs in this host (the
    plug-in finds it as the exported C function sv_vst3host_clock_millis;
    see plugin/TestHostClock.h).

    The host plays faster than real time, by steps, and between them does
    work of its own (pictures of the window, reading its readout). A DAW that
    plays keeps sending blocks while it draws; this host cannot, so it keeps
    the plug-in's time still while it does that work instead: otherwise a
    picture that takes 1.5 s on a loaded machine would look to the plug-in
    like a DAW that has stopped, and it would transcribe half a take. The
    rest of the time (playing, and standing while a script waits) the clock
    runs with the wall clock, so the plug-in's timed rules still see the DAW
    stand when the script lets it.

    Threads: now() is [[ any_thread ]] (no lock, no allocation: the
    plug-in's audio thread reads it); Hold is [[ message_thread ]], one at a
    time.
*/
namespace hostclock
{
/** The plug-in's time: milliseconds in the scale of
    juce::Time::getMillisecondCounter(), never 0 (the plug-in's "never"). */
uint32_t now() noexcept;

/** While one lives, the plug-in's time stands still; when it goes, the time
    goes on from where it stood. */
class Hold
{
public:
    Hold() noexcept;
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};
} // namespace hostclock
