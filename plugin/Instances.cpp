#include "plugin/Instances.h"

#include <algorithm>

Instances& Instances::instance()
{
    static Instances registry;
    return registry;
}

Instances::~Instances()
{
    listeners.clear();
}

void Instances::add(SorvaneVorizProcessor* p)
{
    {
        const std::scoped_lock guard(mutex);
        if (std::find(processors.begin(), processors.end(), p) == processors.end())
            processors.push_back(p);
    }

    onMessageThread([this] { listeners.call([](Listener& l) { l.instancesChanged(); }); }, false);
}

void Instances::remove(SorvaneVorizProcessor* p)
{
    {
        const std::scoped_lock guard(mutex);
        processors.erase(std::remove(processors.begin(), processors.end(), p), processors.end());
    }

    onMessageThread(
        [this, p] {
        listeners.call([p](Listener& l) { l.instanceRemoved(p); });
        listeners.call([](Listener& l) { l.instancesChanged(); });
        },
        true);
}

std::vector<SorvaneVorizProcessor*> Instances::all() const
{
    const std::scoped_lock guard(mutex);
    return processors;
}

void Instances::forEachLive(const std::function<void(SorvaneVorizProcessor&)>& fn) const
{
    const std::scoped_lock guard(mutex);
    for (auto* p : processors)
        fn(*p);
}

void Instances::addListener(Listener* l)
{
    listeners.add(l);
}

void Instances::removeListener(Listener* l)
{
    listeners.remove(l);
}

void Instances::onMessageThread(std::function<void()> fn, bool wait, int waitMs)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    // A thread holding the message manager's lock stands in for the message
    // thread, which is held still until the lock is let go: waiting for it
    // there would only run out. (A VST3 host without a run loop of its own
    // for the plug-in deletes it under that lock, from its own thread.)
    if (mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager())
    {
        fn();
        return;
    }

    if (!wait)
    {
        juce::MessageManager::callAsync(std::move(fn));
        return;
    }

    auto done = std::make_shared<juce::WaitableEvent>();
    const bool posted = juce::MessageManager::callAsync([fn = std::move(fn), done] {
        fn();
        done->signal();
    });
    // Nothing to wait for when the message was never queued.
    if (posted)
        done->wait(waitMs);
}
