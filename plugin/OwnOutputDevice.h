#pragma once

// The instance's own output device: opened with juce::AudioDeviceManager
// while the own transport plays and the DAW sends no blocks, closed when the
// own transport stops (or the project rate changes, or the instance goes).
//
// The device is the one the setting "outputDevice" names (empty for the
// system's default output), read at each opening; JUCE matches the name and
// falls back by its own rules. An opening that fails is reported once in the
// log with JUCE's error text, and none is tried again until the own transport
// has been switched off (follow() clears the mark then).
//
// On Linux the manager scans JUCE's ALSA device type, and JACK's where JACK
// is present. Tests hand in device types of their own (a null device that
// they drive block by block).
//
// Threads: open, close and follow on the message thread; the device's
// callback (DeviceOut) on the device's thread; deviceOpen and openingFailed
// are read on any thread.

#include "plugin/DeviceOut.h"
#include "plugin/InstanceLog.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class OwnOutputDevice
{
public:
    /** Adds the device types a new manager scans; empty = JUCE's own. */
    using DeviceTypes = std::function<void(juce::AudioDeviceManager&)>;

    explicit OwnOutputDevice(DeviceTypes types = {});
    /** Closes the device. */
    ~OwnOutputDevice();

    /** Replaces the device types the next opening scans (tests). [[ message_thread ]] */
    void setDeviceTypes(DeviceTypes types_) { types = std::move(types_); }

    /** Opens the output named `name` (empty: the system's default) and plays
        `sources` through it. Logs the device's name, or the failure with
        JUCE's error text, which sets openingFailed. [[ message_thread ]] */
    bool open(const juce::String& name, const DeviceOut::Sources& sources, InstanceLog& log);

    /** Removes the callback, closes the device and deletes the manager and
        the callback. Nothing when none is open. [[ message_thread ]] */
    void close();

    /** What the housekeeping timer decides each tick. */
    struct Tick
    {
        bool ownPlaying = false;  ///< the own transport plays
        uint32_t nowMs = 0;       ///< Clock::millis
        uint32_t ownStartMs = 0;  ///< when the own transport was switched on
        uint32_t lastBlockMs = 0; ///< when the DAW last sent a block (0 = never)
    };

    /** The timer's step: opens the device once the own transport has played
        for 151 ms while the DAW sent no block for 151 ms (unless it is open or
        the last opening failed); closes it when the own transport stopped,
        and then forgets a failed opening. `name` is read only when opening.
        [[ message_thread ]] */
    void follow(const Tick& tick, const std::function<juce::String()>& name, const DeviceOut::Sources& sources,
                InstanceLog& log);

    static constexpr uint32_t settleMs = 151;

    std::atomic<bool> deviceOpen { false };    ///< the device is open and playing
    std::atomic<bool> openingFailed { false }; ///< the last opening failed
    juce::String deviceName;                   ///< the open device's name; [[ message_thread ]]

    /** The open device's callback, or null (tests). */
    DeviceOut* callback() const noexcept { return out.get(); }
    /** The manager while a device is open, or null (tests). */
    juce::AudioDeviceManager* manager() const noexcept { return devices.get(); }

private:
    DeviceTypes types;
    std::unique_ptr<juce::AudioDeviceManager> devices;
    std::unique_ptr<DeviceOut> out;
};
