#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>
#include <vector>

class SorvaneVorizProcessor;

/*
    The process-wide list of live processors, and the listeners (the editor)
    told on the message thread when it changes.

    Every processor joins in its constructor and leaves in its destructor,
    wherever the host runs them. The list is guarded by `mutex`; readers copy
    it (all()) and work on the copy, so nobody calls out while holding the
    mutex, except to read another processor's atomics (forEachLive): a copied
    pointer may name a processor already destroyed, and no wait of a leaving
    processor (they all end after 2 s) orders its destruction after a read
    made through the copy. The listener list has no lock: it is touched on the message thread
    only (or on the calling thread when no message manager exists).

    A listener walk has juce::ListenerList's semantics: a listener removed
    during the walk is not called afterwards, one added during it is not
    called in that walk (JUCE 7 walks from the last added to the first).

    Notifications are best effort: while the message manager shuts down they
    are dropped. A processor leaving off the message thread waits at most 2 s
    for its notification; when the message thread delivers it later, the
    processor pointer is only an identity.

    Threads: add, remove, all and forEachLive are [[ any_thread ]]; addListener and
    removeListener [[ message_thread ]].
*/
class Instances
{
public:
    struct Listener
    {
        virtual ~Listener() = default;

        /** The set of live processors changed. */
        virtual void instancesChanged() = 0;

        /** p has left; it may already be destroyed: an identity only. */
        virtual void instanceRemoved(SorvaneVorizProcessor* p) = 0;
    };

    /** The process's registry, built on first use. It must outlive every
        notification it posts; the process-wide one lives until exit. */
    static Instances& instance();

    Instances() = default;
    ~Instances();

    /** [[ any_thread ]] Appends p (once) and posts instancesChanged() without
        waiting; on the message thread the listeners run before this returns. */
    void add(SorvaneVorizProcessor* p);

    /** [[ any_thread ]] Removes p, keeping the order of the rest, then has the
        listeners told instanceRemoved(p) and instancesChanged() on the message
        thread, waiting for that at most 2 s. */
    void remove(SorvaneVorizProcessor* p);

    /** [[ any_thread ]] A copy of the live processors in the order they joined.
        A pointer of the copy is an identity only: its processor may leave
        and be destroyed on another thread the moment the copy is made. */
    std::vector<SorvaneVorizProcessor*> all() const;

    /** [[ any_thread ]] Calls fn for each live processor, in the order they
        joined, under `mutex`. A processor leaves in its destructor through
        remove(), which waits for the walk to end, so every processor fn is
        given is whole for the call and whatever fn reads of it happens
        before its destruction. fn must be brief (it holds back every
        processor leaving on any thread), may read only what the processor
        keeps for any thread (its atomics), and must not call the registry. */
    void forEachLive(const std::function<void(SorvaneVorizProcessor&)>& fn) const;

    /** [[ message_thread ]] */
    void addListener(Listener* l);
    void removeListener(Listener* l);

    /** [[ any_thread ]] Runs fn on the message thread: at once when there is
        no message manager, this is the message thread or this thread holds
        the message manager's lock (the message thread waits for it);
        otherwise posted,
        and when wait is true the caller waits up to waitMs for it to have
        run. When the post fails (the message manager is shutting down) fn is
        dropped unrun and the call returns at once. fn must not be empty. */
    static void onMessageThread(std::function<void()> fn, bool wait, int waitMs = 2000);

    mutable std::mutex mutex;
    std::vector<SorvaneVorizProcessor*> processors; // guarded by mutex

private:
    juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection>> listeners;

    JUCE_DECLARE_NON_COPYABLE(Instances)
};
