#pragma once

// The process-wide update checker (one per process, built on first use and
// destroyed at exit). The last processor to go stops it, so that no thread
// of the plug-in outlives the last instance in a host that keeps the library
// loaded. Windows listen to it (a change broadcaster) and ask it for the
// once-a-day check (checkIfDue).
//
// No request leaves the machine unless an update address is configured
// (setServerAddress); none is in this build or in the tests, so a check that
// is due is only recorded as asked for.
//
// Threads: stop() is [[ any_thread ]] (the destructor of the last processor,
// wherever the host runs it); it waits without limit for the checker's work to
// end. checkIfDue and the listener functions are [[ message_thread ]]; the
// getters [[ any_thread ]].

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class Updater : public juce::ChangeBroadcaster
{
public:
    /** The process's checker, built on first use. */
    static Updater& instance();

    /** Asks the checker to exit, wakes it and waits until it has. Safe to call
        more than once. */
    void stop();

    /** How many times stop() ran in this process. */
    int stops() const noexcept { return stopCount.load(); }

    /** 0 while nothing is known yet (no release offered, nothing downloading,
        downloaded or failed). */
    int state() const noexcept { return stateCode.load(); }

    /** The base address of the update server; empty (the default) means no
        check ever leaves the machine. [[ message_thread ]] */
    void setServerAddress(const juce::String& address);

    /** The window's once-a-day check: with a server address, state 0 and a
        due stamp (the "update-checked" file in `stampFolder`), sets the
        check-asked flag and wakes the checker. Reads at most a few bytes of
        the stamp; never waits. Returns whether a check was asked for.
        [[ message_thread ]] */
    bool checkIfDue(const juce::File& stampFolder);

    /** True once a check was asked for and not yet taken up. */
    bool checkAsked() const noexcept { return checkWanted.load(); }

    /** The stamp: the trimmed text of `file` read as decimal seconds since
        1970; 0 when the file is missing, empty, unreadable or longer than a
        stamp can be (a stamp file is never read whole when it is not one). */
    static int64_t readStamp(const juce::File& file);

    /** A check is due when the stamp is below 1, lies in the future, or is
        more than 86399 s old. */
    static bool isDue(int64_t stampSeconds, int64_t nowSeconds) noexcept;

private:
    Updater() = default;

    std::mutex wakeMutex;
    std::condition_variable wakeCondition;
    bool wakeFlag = false;   // wakeMutex
    bool exitWanted = false; // wakeMutex
    std::atomic<int> stopCount { 0 };
    std::atomic<int> stateCode { 0 };
    std::atomic<bool> checkWanted { false };
    juce::String serverAddress; // message thread
};
