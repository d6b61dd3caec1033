#include "plugin/Instances.h"

#include "tests/support/juce/TestHome.h"

#include <atomic>
#include <thread>

namespace
{
// The registry never looks behind a processor pointer: identities will do.
SorvaneVorizProcessor* fake(int i)
{
    return reinterpret_cast<SorvaneVorizProcessor*>(static_cast<juce::pointer_sized_uint>(0x1000 + 0x10 * i));
}

struct Recorder : Instances::Listener
{
    void instancesChanged() override { note("changed"); }
    void instanceRemoved(SorvaneVorizProcessor* p) override
    {
        note("removed " + std::to_string((reinterpret_cast<juce::pointer_sized_uint>(p) - 0x1000) / 0x10));
    }

    void note(const std::string& event)
    {
        events.push_back(event);
        if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
            offMessageThread = true;
        if (onCall)
            onCall();
    }

    std::vector<std::string> events;
    bool offMessageThread = false;
    std::function<void()> onCall;
};

using Events = std::vector<std::string>;
} // namespace

TEST(Instances, OnTheMessageThreadListenersRunBeforeTheCallReturns)
{
    Instances registry;
    registry.add(fake(1)); // no listener yet: nobody told, nothing fails

    Recorder recorder;
    registry.addListener(&recorder);
    registry.add(fake(2));
    registry.add(fake(3));
    registry.add(fake(2)); // listed once
    EXPECT_EQ(registry.all(), (std::vector { fake(1), fake(2), fake(3) }));
    EXPECT_EQ(recorder.events, (Events { "changed", "changed", "changed" }));

    recorder.events.clear();
    registry.remove(fake(1));
    EXPECT_EQ(registry.all(), (std::vector { fake(2), fake(3) }));
    EXPECT_EQ(recorder.events, (Events { "removed 1", "changed" }));
    EXPECT_FALSE(recorder.offMessageThread);

    registry.removeListener(&recorder);
    registry.remove(fake(2));
    EXPECT_EQ(recorder.events.size(), 2u);
}

TEST(Instances, AListenerRemovedDuringAWalkIsNotCalled)
{
    Instances registry;
    Recorder first, second;
    // Whichever is called first takes the other out of the list.
    first.onCall = [&] { registry.removeListener(&second); };
    second.onCall = [&] { registry.removeListener(&first); };
    registry.addListener(&first);
    registry.addListener(&second);

    registry.add(fake(1));
    EXPECT_EQ(first.events.size() + second.events.size(), 1u);
}

TEST(Instances, WorkerChangesAreToldOnTheMessageThread)
{
    Instances registry;
    Recorder recorder;
    registry.addListener(&recorder);

    std::atomic<bool> done { false };
    std::thread worker([&] {
        registry.add(fake(1));
        registry.add(fake(2));
        registry.remove(fake(1)); // waits for the message thread to tell
        done = true;
    });

    for (int turn = 0; turn < 1000 && !done; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    worker.join();

    EXPECT_EQ(registry.all(), (std::vector { fake(2) }));
    EXPECT_EQ(recorder.events, (Events { "changed", "changed", "removed 1", "changed" }));
    EXPECT_FALSE(recorder.offMessageThread);
}

TEST(Instances, RemovalFromAWorkerWhileTheMessageThreadIsBusy)
{
    Instances registry;
    Recorder recorder;
    registry.addListener(&recorder);
    registry.add(fake(1));
    registry.add(fake(2));
    recorder.events.clear();

    // This thread does not run the message loop until the worker is done:
    // remove gives up waiting after its bound.
    std::thread worker([&] { registry.remove(fake(1)); });
    worker.join();

    EXPECT_EQ(registry.all(), (std::vector { fake(2) }));
    EXPECT_TRUE(recorder.events.empty());

    ASSERT_TRUE(drainMessages());
    EXPECT_EQ(recorder.events, (Events { "removed 1", "changed" }));
    EXPECT_FALSE(recorder.offMessageThread);
}

TEST(Instances, ReadersAndWorkersShareTheList)
{
    Instances registry;
    Recorder recorder;
    registry.addListener(&recorder);

    constexpr int rounds = 200;
    std::atomic<bool> done { false };
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i)
        {
            registry.add(fake(i));
            registry.remove(fake(i));
        }
        done = true;
    });

    size_t largest = 0;
    while (!done)
    {
        largest = std::max(largest, registry.all().size());
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    worker.join();
    ASSERT_TRUE(drainMessages());

    EXPECT_TRUE(registry.all().empty());
    EXPECT_LE(largest, 1u);
    EXPECT_EQ(recorder.events.size(), (size_t)(rounds * 3));
}

TEST(Instances, OnMessageThreadRunsAtOnceHereAndPostsFromWorkers)
{
    // On the message thread fn runs at once, even when asked to wait;
    // from a worker it is posted.
    bool ran = false;
    Instances::onMessageThread([&] { ran = true; }, true);
    EXPECT_TRUE(ran);

    std::atomic<bool> ranOnMessageThread { false };
    std::thread worker([&] {
        Instances::onMessageThread(
            [&] { ranOnMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread(); }, false);
    });
    worker.join();
    ASSERT_TRUE(drainMessages());
    EXPECT_TRUE(ranOnMessageThread);
}

TEST(Instances, AThreadHoldingTheMessageManagerLockDoesNotWaitForTheMessageThread)
{
    // The message thread is held still while a worker holds the lock (a VST3
    // host deleting an instance): the listeners are told on the worker, in
    // the call, instead of after a wait that can only run out.
    Instances registry;
    Recorder recorder;
    registry.addListener(&recorder);
    registry.add(fake(1));
    ASSERT_TRUE(drainMessages());
    recorder.events.clear();

    std::atomic<bool> told { false }, done { false };
    recorder.onCall = [&] { told = true; };
    std::thread worker([&] {
        const juce::MessageManagerLock lock;
        registry.remove(fake(1));
        EXPECT_TRUE(told.load()) << "told before remove returned";
        done = true;
    });
    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    worker.join();
    EXPECT_EQ(recorder.events, (Events { "removed 1", "changed" }));
    EXPECT_TRUE(recorder.offMessageThread);
}
