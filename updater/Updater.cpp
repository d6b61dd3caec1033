#include "updater/Updater.h"

#include <memory>

Updater& Updater::instance()
{
    static Updater updater;
    return updater;
}

void Updater::stop()
{
    {
        const std::lock_guard<std::mutex> lock(wakeMutex);
        exitWanted = true;
        wakeFlag = true;
    }
    wakeCondition.notify_all();
    ++stopCount;
}

void Updater::setServerAddress(const juce::String& address)
{
    serverAddress = address.trim();
}

bool Updater::checkIfDue(const juce::File& stampFolder)
{
    if (serverAddress.isEmpty() || state() != 0)
        return false;
    const auto now = static_cast<int64_t>(juce::Time::currentTimeMillis() / 1000);
    if (!isDue(readStamp(stampFolder.getChildFile("update-checked")), now))
        return false;
    checkWanted.store(true);
    {
        const std::lock_guard<std::mutex> lock(wakeMutex);
        wakeFlag = true;
    }
    wakeCondition.notify_all();
    return true;
}

int64_t Updater::readStamp(const juce::File& file)
{
    // A window opens on the host's message thread: read no more than a stamp
    // can hold, whatever lies at that path.
    constexpr int64_t longestStamp = 64;
    if (!file.existsAsFile() || file.getSize() > longestStamp)
        return 0;
    std::unique_ptr<juce::FileInputStream> in(file.createInputStream());
    if (in == nullptr || !in->openedOk())
        return 0;
    const auto text = in->readString().trim();
    if (text.isEmpty() || !text.containsOnly("0123456789"))
        return 0;
    return text.getLargeIntValue();
}

bool Updater::isDue(int64_t stampSeconds, int64_t nowSeconds) noexcept
{
    return stampSeconds < 1 || nowSeconds < stampSeconds || nowSeconds - stampSeconds > 86399;
}
