/*
 * Hands out an audio source's samples to any thread and cuts readers off before the source goes
 * away. The samples sit behind a shared pointer copied out under a mutex, so one read works on one
 * consistent set. Each reader shares a link back to the source, which itself keeps only weak
 * references to the links. Detaching and waiting both take the list's mutex first, then each live
 * link's lock.
 */
#include "platform/ara/ARAModelObjects.h"

#include <algorithm>

ARAAudioSource::ARAAudioSource(ARADocument& document, juce::String name, std::string persistentID,
                               ARAAudioSourceSamples samples, bool sampleAccessEnabled)
    : document(&document), name(std::move(name)), persistentID(std::move(persistentID)),
      samples(std::make_shared<const ARAAudioSourceSamples>(std::move(samples))), sampleAccess(sampleAccessEnabled)
{}

ARAAudioSource::~ARAAudioSource()
{
    // Runs before any member is destroyed, so a read in progress still finds the samples and
    // mutexes intact.
    detachReaders();
}

double ARAAudioSource::getSampleRate() const
{
    return currentSamples()->sampleRate;
}

int ARAAudioSource::getChannelCount() const
{
    return currentSamples()->channelCount;
}

int64_t ARAAudioSource::getSampleCount() const
{
    return currentSamples()->sampleCount;
}

void ARAAudioSource::addListener(ARAAudioSourceListener* listener)
{
    if (listener != nullptr && std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void ARAAudioSource::removeListener(ARAAudioSourceListener* listener)
{
    std::erase(listeners, listener);
}

void ARAAudioSource::callListeners(const std::function<void(ARAAudioSourceListener&)>& tell)
{
    // Iterates over a copy because `tell` may change the list; a listener added meanwhile is first
    // told next time.
    const auto toTell = listeners;
    for (auto* listener : toTell)
        if (std::find(listeners.begin(), listeners.end(), listener) != listeners.end())
            tell(*listener);
}

std::shared_ptr<const ARAAudioSourceSamples> ARAAudioSource::currentSamples() const
{
    const std::lock_guard<std::mutex> lock(samplesMutex);
    return samples;
}

bool ARAAudioSource::readHostSamples(int64_t start, int count, float* const* channels) const
{
    if (!sampleAccess.load())
        return false;
    // The injected failure: once the count of allowed reads is used up,
    // every read fails (a count of -1 never runs out).
    int64_t left = readsBeforeFailure.load();
    // A failed exchange reloads `left`, so concurrent reads each take their own count. From 2, two
    // reads pass and the third finds 0. A read refused below for its range has still used one up.
    while (left > 0 && !readsBeforeFailure.compare_exchange_weak(left, left - 1))
    {}
    if (left == 0)
        return false;
    const auto audio = currentSamples();
    if (!audio->read || start < 0 || count < 0 || start + count > audio->sampleCount)
        return false;
    return audio->read(start, count, channels);
}

std::shared_ptr<ARAAudioSource::ReaderLink> ARAAudioSource::attachReader() const
{
    auto link = std::make_shared<ReaderLink>();
    link->source = this;
    const std::lock_guard<std::mutex> lock(readersMutex);
    // Drop the links of readers that are gone, so the list stays as long as
    // the readers alive.
    std::erase_if(readerLinks, [](const std::weak_ptr<ReaderLink>& l) { return l.expired(); });
    readerLinks.push_back(link);
    return link;
}

void ARAAudioSource::detachReaders()
{
    const std::lock_guard<std::mutex> lock(readersMutex);
    for (auto& weak : readerLinks)
        if (auto link = weak.lock())
        {
            // Blocks until reads holding this link shared are done; later ones find a null source.
            const std::unique_lock<std::shared_mutex> exclusive(link->lock);
            link->source = nullptr;
        }
    readerLinks.clear();
}

void ARAAudioSource::waitForReads()
{
    const std::lock_guard<std::mutex> lock(readersMutex);
    // Each lock is released as soon as it is gained, and the links stay attached, so this does not
    // hold off reads that start later.
    for (auto& weak : readerLinks)
        if (auto link = weak.lock())
            const std::unique_lock<std::shared_mutex> exclusive(link->lock);
}

ARAAudioModification::~ARAAudioModification() = default;
