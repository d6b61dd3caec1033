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

    if (mm == nullptr || mm->isThisTheMessageThread())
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
