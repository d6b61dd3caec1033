#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

/*
    A named lock shared by every process of this user, re-entrant within the
    process and exclusive between its threads.

    Between processes it is an flock(2) on a lock file in a folder of the
    user's own (the caller names the folder; the settings store uses its
    support folder). A lock file in a folder that every user can write, as a
    system-wide temporary folder, would let another account create or hold
    it and stall or break every writer; here only this user can create the
    file, it is opened without following a link, and it must be a regular file
    owned by this user. The lock file is left in place: removing it while
    another process waits on it would let two holders in.

    Within the process a recursive mutex excludes other threads; the flock is
    taken by the outermost enter and released by the matching exit.

    Threads: [[ any_thread ]]; enter blocks until the lock is free.
*/
class UserProcessLock
{
public:
    /** folder/"<name>.lock" becomes the lock file; nothing is created yet. */
    UserProcessLock(const juce::File& folder, const juce::String& name);
    ~UserProcessLock();

    /** Blocks until this thread holds the lock. False (and not held) when the
        lock file cannot be created or opened safely; then `why`, when given,
        says what was refused (a folder that takes no new files: the
        system's reason). */
    bool enter(juce::String* why = nullptr);

    /** Leaves one enter that returned true. */
    void exit();

    const juce::File& getLockFile() const { return lockFile; }

    class Scoped
    {
    public:
        explicit Scoped(UserProcessLock& l) : lock(l), held(l.enter(&failure)) {}
        ~Scoped()
        {
            if (held)
                lock.exit();
        }
        bool isHeld() const { return held; }
        /** Why it is not held; empty while it is. */
        const juce::String& why() const { return failure; }

    private:
        UserProcessLock& lock;
        juce::String failure;
        const bool held;
        JUCE_DECLARE_NON_COPYABLE(Scoped)
    };

private:
    const juce::File lockFile;
    std::recursive_mutex threads;
    int depth = 0; // enters of the holding thread; guarded by threads
    int fd = -1;   // the open lock file while depth > 0

    JUCE_DECLARE_NON_COPYABLE(UserProcessLock)
};
