/*
 * Opens and closes an audio output as the timer's ticks demand. Each opening builds a new device
 * manager, which lives until the closing, so changed device types or a changed name count from the
 * next opening on. The two atomic flags carry the state from tick to tick: one bars a second
 * opening, the other a retry after a failure.
 */
#include "plugin/OwnOutputDevice.h"

#include "base/Clock.h"

OwnOutputDevice::OwnOutputDevice(DeviceTypes types_) : types(std::move(types_)) {}

OwnOutputDevice::~OwnOutputDevice()
{
    close();
}

bool OwnOutputDevice::open(const juce::String& name, const DeviceOut::Sources& sources, InstanceLog& log)
{
    devices = std::make_unique<juce::AudioDeviceManager>();
    if (types)
        types(*devices);
    const auto error = devices->initialise(0, 2, nullptr, false, name, nullptr);
    if (auto* device = devices->getCurrentAudioDevice(); error.isEmpty() && device != nullptr)
    {
        out = std::make_unique<DeviceOut>(sources);
        devices->addAudioCallback(out.get());
        deviceName = device->getName();
        deviceOpen = true;
        log.write("its own playback straight to " + deviceName + " (the DAW sends no blocks while it stands)");
        return true;
    }
    log.write("its own playback: the output could not be opened (" + error + ")");
    devices.reset();
    openingFailed = true;
    return false;
}

void OwnOutputDevice::close()
{
    if (devices != nullptr)
    {
        // The callback leaves the manager before it is deleted below; otherwise the device's
        // thread could still call into a freed object.
        if (out != nullptr)
            devices->removeAudioCallback(out.get());
        devices->closeAudioDevice();
        devices.reset();
    }
    out.reset();
    deviceOpen = false;
}

void OwnOutputDevice::follow(const Tick& tick, const std::function<juce::String()>& name,
                             const DeviceOut::Sources& sources, InstanceLog& log)
{
    // Both waits must be over: with the start at 1000 ms and the last block at 1100, the device
    // opens at the first tick from 1251 on.
    if (tick.ownPlaying && !deviceOpen.load() && !openingFailed.load() &&
        Clock::elapsed(tick.nowMs, tick.ownStartMs) >= settleMs &&
        Clock::elapsed(tick.nowMs, tick.lastBlockMs) >= settleMs)
        open(name(), sources, log);
    else if (deviceOpen.load() && !tick.ownPlaying)
        close();
    if (!tick.ownPlaying)
        openingFailed = false;
}
