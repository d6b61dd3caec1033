#pragma once

// Helpers for the analysis service's tests: a transcriber that holds each job
// at a gate until the test lets it go, a message pump that waits for a
// condition, and a home folder of its own.

#include "analysis/Analysis.h"
#include "tests/support/HomeVariables.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace analysistest
{

/** Runs the message loop until `done` holds; false after `patienceMs` (a
    lost message then fails the test instead of hanging it). The calling
    thread must be the message thread. */
inline bool pumpUntil(const std::function<bool()>& done, int patienceMs = 20000)
{
    for (int turn = 0; turn < patienceMs / 10 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

/** Delivers everything posted before this call. */
inline bool drainMessages()
{
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });
    return pumpUntil([delivered] { return delivered->load(); });
}

/** A transcriber for Analysis::Seams that answers each job with a
    transcription made from the job's samples, after holding it at a gate:
    the job reports progress 0.1, waits until the test opens its gate, then
    reports 0.5 (where a superseded job throws) and returns. Jobs are told
    apart by their first sample's value. */
class GatedTranscriber
{
public:
    /** What a job with `key` as its first sample returns. */
    std::function<voice::Transcription(float key)> answer = [](float) { return voice::Transcription {}; };

    Analysis::Transcriber transcriber()
    {
        return [this](const std::vector<float>& samples, double, const std::function<void(double)>& progress) {
            const float key = samples.empty() ? 0.0f : samples.front();
            progress(0.1);
            {
                std::unique_lock<std::mutex> lock(mutex);
                entered.push_back(key);
                changed.notify_all();
                changed.wait(lock, [&] { return opened.count(key) > 0; });
            }
            try
            {
                progress(0.5);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock(mutex);
                stopped.push_back(key);
                throw;
            }
            if (failure)
                throw std::runtime_error(failure);
            return answer(key);
        };
    }

    /** Waits until a job with `key` has reached the gate. */
    void waitEntered(float key)
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return std::find(entered.begin(), entered.end(), key) != entered.end(); });
    }

    void open(float key)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        opened[key] = true;
        changed.notify_all();
    }

    std::vector<float> enteredKeys()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return entered;
    }

    std::vector<float> stoppedKeys()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return stopped;
    }

    const char* failure = nullptr; ///< set before the job: it throws this after the gate

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> entered, stopped;
    std::map<float, bool> opened;
};

/** A take whose first sample is `key`: `seconds` of samples at 8 kHz. */
inline std::shared_ptr<const std::vector<float>> keyedTake(float key, double seconds = 1.0)
{
    auto samples = std::make_shared<std::vector<float>>(static_cast<size_t>(seconds * 8000.0), 0.0f);
    samples->front() = key;
    return samples;
}

/** Notes at the given starts, 0.2 s long, key 60. */
inline std::vector<voice::Note> notesAt(std::initializer_list<double> starts)
{
    std::vector<voice::Note> notes;
    for (double start : starts)
    {
        voice::Note n;
        n.start = start;
        n.length = 0.2;
        n.key = 60;
        notes.push_back(n);
    }
    return notes;
}

/** Sets an environment variable for the scope. */
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* nameToSet, const char* value) : name(nameToSet)
    {
        if (const char* before = std::getenv(name))
            previous = before, hadValue = true;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv(name, previous.c_str(), 1);
        else
            ::unsetenv(name);
    }

private:
    const char* name;
    std::string previous;
    bool hadValue = false;
};

/** Points HOME and the XDG variables at a fresh temporary folder for the
    object's life. */
class TemporaryHome
{
public:
    TemporaryHome() : folder(juce::File::createTempFile("home"))
    {
        folder.createDirectory();
        for (const auto& v : homeVariables)
        {
            const auto path = *v.inHome == 0 ? folder : folder.getChildFile(v.inHome);
            variables.push_back(std::make_unique<ScopedEnvironment>(v.name, path.getFullPathName().toRawUTF8()));
        }
    }
    ~TemporaryHome() { folder.deleteRecursively(); }

    juce::File models() const { return folder.getChildFile("xdg-data/Sorvane Voriz/Models"); }

    const juce::File folder;

private:
    std::vector<std::unique_ptr<ScopedEnvironment>> variables;
};

} // namespace analysistest
