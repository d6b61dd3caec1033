#include "updater/Updater.h"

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
