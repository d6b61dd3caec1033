#pragma once

// One running app per user and kept-tracks folder: a second start hands the
// files it names to the app already running (as if they were dropped on its
// window) and ends without a window of its own, so two windows never keep
// the same tracks and the one that closes last never writes its tracks over
// the other's.
//
// The running app holds a lock on "app.lock" in the folder where it keeps its
// tracks (a file lock, released by the system when the process ends, so a
// crashed app never leaves a stale lock) and listens on a local socket,
// "app.socket", beside it. Both are made only in a folder this user owns
// that no other user may write into, the socket readable and writable by
// this user alone; each side asks the system who the other is (SO_PEERCRED)
// and talks only to a process of the same user. A socket path too long for
// the system goes to the user's runtime folder ($XDG_RUNTIME_DIR), under a
// name made from the folder's path. Where none of this can be had (a folder
// others may write into, no socket), the app runs alone as before: the save
// at its quit then merges what another app wrote meanwhile (AppInstance).
//
// Where the lock cannot be made or opened at all (a folder that takes no new
// files, an app.lock that cannot be opened for writing, a read-only file
// system), no app can ever hold it: a start then runs without it and says
// why (whyNoLock), rather than waiting for an app that does not exist.
//
// The app listens from the moment it holds the lock, before its window is
// made. A later start that finds the lock held and nobody answering (the app
// is between its lock and its socket, or quitting: its socket gone, its lock
// held while its tracks are saved) asks again until it is answered or the
// lock is free, and then is the app: two starts at once never both run, however
// long the other takes.
//
// What a second start sends: the absolute paths, each ended by a NUL, then
// one more NUL; the running app answers "ok" once it has them.
//
// Threads: construction, handOver and listen on the message thread; the
// listener has a thread of its own and hands each start's files to the
// message thread.

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class SingleInstance
{
public:
    /** Takes the lock in `folder` (made when missing) when it is free. */
    explicit SingleInstance(const juce::File& folder);
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /** This process holds the lock: it is the app that runs. */
    bool isFirst() const noexcept { return lockFd >= 0; }
    /** Why no start can hold the lock (it cannot be made or opened, or the
        folder is not this user's alone): the app runs without it, saying
        so; empty while the lock is held, or held by the app running. */
    juce::String whyNoLock() const { return noLock; }

    /** A second start: sends `paths` to the app running; true once it has
        them. Until the app holding the lock answers or its lock is free,
        asked again (`onWaiting` called once, when the first try found none
        answering). False when the lock became this process's (isFirst():
        it is the app now), or when no socket or lock could be had at all
        (the caller then runs on its own). May run on a thread of its own
        while the message thread shows that the start waits; nothing else
        may use this meanwhile. */
    bool handOver(const juce::StringArray& paths, const std::function<void()>& onWaiting = {});

    /** The running app: listens for later starts; `onFiles` gets each one's
        paths on the message thread (an empty list: a start without files).
        False when the socket could not be made. */
    bool listen(std::function<void(const juce::StringArray&)> onFiles);

    /** Later starts are no longer taken (the app quits); the lock stays
        until this goes, so none starts as the app while it saves. */
    void stopListening();

    /** Where the socket lies (empty: nowhere usable). */
    const juce::String& socketPath() const noexcept { return socketAt; }

private:
    /** Takes the lock when it is free; true when this process holds it. */
    bool tryLock();
    void serve();
    void takeOne(int client);

    juce::String socketAt;
    juce::String lockPath;
    juce::String noLock;
    int lockFd = -1;
    int listenFd = -1;
    int wakeFds[2] = { -1, -1 };
    std::function<void(const juce::StringArray&)> onFiles;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::thread thread;
};
