#pragma once

// A device type of our own for tests of the own output device: its devices
// play nothing and run no thread; the test runs each block by hand (run), so
// what the callback produces is checked block by block without a sound card.
//
// A device may be made to fail its opening with an error text; a type may list
// no devices at all, or have no default device (index -1), to show how the
// manager falls back when a name matches nothing.

#include <juce_audio_devices/juce_audio_devices.h>

#include <algorithm>
#include <utility>
#include <vector>

class NullAudioDevice : public juce::AudioIODevice
{
public:
    struct Config
    {
        int channels = 2;
        double rate = 48000.0;
        int bufferSize = 512;
        juce::String openError; ///< returned by open() when not empty
    };

    NullAudioDevice(const juce::String& name, Config config_) : juce::AudioIODevice(name, "Null"), config(config_) {}
    ~NullAudioDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        for (int ch = 0; ch < config.channels; ++ch)
            names.add("out " + juce::String(ch + 1));
        return names;
    }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { config.rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { config.bufferSize }; }
    int getDefaultBufferSize() override { return config.bufferSize; }

    juce::String open(const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        if (config.openError.isNotEmpty())
            return config.openError;
        active = outputs;
        active.setRange(config.channels, std::max(0, active.getHighestBit() + 1 - config.channels), false);
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start(juce::AudioIODeviceCallback* cb) override
    {
        if (cb == nullptr || callback != nullptr)
            return;
        cb->audioDeviceAboutToStart(this);
        callback = cb;
    }
    void stop() override
    {
        if (auto* cb = std::exchange(callback, nullptr))
            cb->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return config.bufferSize; }
    double getCurrentSampleRate() override { return config.rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Runs one block of n samples through the callback; returns each active
        output channel (prefilled with a value the callback must overwrite). */
    std::vector<std::vector<float>> run(int n)
    {
        const int channels = active.countNumberOfSetBits();
        std::vector<std::vector<float>> out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n), 9.0f));
        std::vector<float*> pointers;
        for (auto& channel : out)
            pointers.push_back(channel.data());
        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext(nullptr, 0, pointers.data(), channels, n, {});
        return out;
    }

private:
    Config config;
    juce::BigInteger active;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class NullAudioDeviceType : public juce::AudioIODeviceType
{
public:
    struct Device
    {
        juce::String name;
        NullAudioDevice::Config config;
    };

    explicit NullAudioDeviceType(std::vector<Device> devices_, int defaultIndex_ = 0)
        : juce::AudioIODeviceType("Null"), devices(std::move(devices_)), defaultIndex(defaultIndex_)
    {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool wantInputNames) const override
    {
        juce::StringArray names;
        if (!wantInputNames)
            for (const auto& d : devices)
                names.add(d.name);
        return names;
    }
    int getDefaultDeviceIndex(bool forInput) const override { return forInput ? -1 : defaultIndex; }
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override
    {
        if (device == nullptr || asInput)
            return -1;
        return getDeviceNames(false).indexOf(device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String&) override
    {
        for (const auto& d : devices)
            if (d.name == outputName)
                return new NullAudioDevice(d.name, d.config);
        return nullptr;
    }

private:
    std::vector<Device> devices;
    int defaultIndex;
};
