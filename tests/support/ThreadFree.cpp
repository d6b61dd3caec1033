// Linked into the test programs whose tests start no thread: the
// ThreadSanitizer pass leaves those programs out (a test that starts no
// thread cannot race), so a test that starts one fails here, named, and
// belongs in its folder's *_thread_tests program instead.
//
// This program's own pthread_create comes before the C library's (and a
// sanitizer's) for every caller, std::thread and JUCE's threads included; it
// notes the test and hands the call on.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{
std::mutex startersMutex;
std::vector<std::string> starters; // each test that started a thread, once

void noteStarter()
{
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "(outside any test)";
    const std::lock_guard<std::mutex> lock(startersMutex);
    if (starters.empty() || starters.back() != name)
        starters.push_back(name);
}

class NoThreadStarted : public testing::Environment
{
public:
    void TearDown() override
    {
        const std::lock_guard<std::mutex> lock(startersMutex);
        for (const auto& name : starters)
            ADD_FAILURE() << name << " started a thread: this program is left out of the ThreadSanitizer pass, "
                          << "so the test belongs in its folder's *_thread_tests program";
    }
};

[[maybe_unused]] testing::Environment* const registered = testing::AddGlobalTestEnvironment(new NoThreadStarted);
} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    noteStarter();
    return next(thread, attr, start, arg);
}
