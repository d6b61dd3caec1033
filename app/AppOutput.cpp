/*
 * Plays a processor through an audio device that is opened, replaced and closed on one worker
 * thread. The message thread leaves a device name under the mutex and wakes the worker, which
 * closes the old device, opens the new one and posts a report back. A settings change comes in on
 * the message thread and may ask again, judged by the last name asked for and the last report.
 * Sound passes through a wrapper that mends the samples after the processor has filled them.
 */
#include "app/AppOutput.h"

#include "base/Settings.h"

#include <cmath>

namespace
{
juce::String settingName()
{
    return Settings::instance().file->getValue("outputDevice", {});
}
} // namespace

// Works in place on the device's buffers: 1.5 becomes 1 and -3 becomes -1, while infinity, like
// NaN, becomes 0 and is not held at full scale. Exactly 1 or -1 is left alone and not counted; a
// null channel is skipped.
int guardOutput(float* const* channels, int numChannels, int numSamples) noexcept
{
    int mended = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* s = channels[ch];
        if (s == nullptr)
            continue;
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = s[i];
            if (std::isfinite(v) && v >= -1.0f && v <= 1.0f)
                continue;
            ++mended;
            s[i] = std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
        }
    }
    return mended;
}

/** The processor's player, its output guarded on the way to the device. */
class AppOutput::GuardedPlayer : public juce::AudioIODeviceCallback
{
public:
    explicit GuardedPlayer(juce::AudioProcessor& processor) { player.setProcessor(&processor); }
    ~GuardedPlayer() override { player.setProcessor(nullptr); }

    void audioDeviceIOCallbackWithContext(const float* const* input, int numInputs, float* const* output,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override
    {
        player.audioDeviceIOCallbackWithContext(input, numInputs, output, numOutputs, numSamples, context);
        guardOutput(output, numOutputs, numSamples);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override { player.audioDeviceAboutToStart(device); }
    void audioDeviceStopped() override { player.audioDeviceStopped(); }
    void audioDeviceError(const juce::String& message) override { player.audioDeviceError(message); }

private:
    juce::AudioProcessorPlayer player;
};

AppOutput::AppOutput(juce::AudioProcessor& processor_, std::function<void(const Report&)> onReport_, DeviceTypes types_)
    : processor(processor_), onReport(std::move(onReport_)), types(std::move(types_))
{
}

AppOutput::~AppOutput()
{
    // Reports already queued run on this same thread later, when the object is gone; they hold
    // their own share of the flag and return on seeing it false.
    alive->store(false);
    if (started)
        Settings::instance().removeFollower(this);
    {
        // Set under the mutex, so the change cannot fall between the worker's test and its sleep,
        // where the wake would be missed.
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

void AppOutput::start()
{
    if (started)
        return;
    started = true;
    thread = std::thread([this] { run(); });
    Settings::instance().addFollower(this);
    request(settingName());
}

void AppOutput::changeListenerCallback(juce::ChangeBroadcaster*)
{
    // Any change of the settings while no output is open tries again: the
    // user may have mended the device itself (plugged it in, freed it).
    const auto name = settingName();
    // Until the first report arrives, only a changed name asks again.
    if (name != asked || (last.has_value() && !last->open))
        request(name);
}

void AppOutput::request(const juce::String& name)
{
    asked = name;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // One slot, not a queue: names set while the worker is busy replace each other, and only
        // the last is opened.
        wanted = name;
    }
    wake.notify_all();
}

void AppOutput::run()
{
    for (;;)
    {
        juce::String name;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this] { return stopping || wanted.has_value(); });
            // Tested before the name is taken, so a request still waiting at shutdown opens
            // nothing.
            if (stopping)
                break;
            name = *wanted;
            wanted.reset();
        }
        // Runs with the mutex released, so a slow device never holds up the message thread in
        // request().
        close();
        auto report = open(name);
        juce::MessageManager::callAsync([this, token = alive, report = std::move(report)] {
            if (!token->load())
                return;
            last = report;
            if (onReport)
                onReport(report);
        });
    }
    close();
}

AppOutput::Report AppOutput::open(const juce::String& name)
{
    devices = std::make_unique<juce::AudioDeviceManager>();
    if (types)
        types(*devices);
    const auto error = devices->initialise(0, 2, nullptr, false, name, nullptr);
    Report report;
    // No error text and yet no device also counts as a failure.
    if (auto* device = devices->getCurrentAudioDevice(); error.isEmpty() && device != nullptr)
    {
        player = std::make_unique<GuardedPlayer>(processor);
        devices->addAudioCallback(player.get());
        report.open = true;
        report.device = device->getName();
        return report;
    }
    // What the system lists decides the advice: another output to choose, or
    // none at all to choose from.
    for (auto* type : devices->getAvailableDeviceTypes())
        for (const auto& output : type->getDeviceNames(false))
            report.outputs.addIfNotAlreadyThere(output);
    devices.reset();
    report.device = name;
    report.error = error.isNotEmpty() || report.outputs.isEmpty() ? error : juce::String("no output device was found");
    return report;
}

void AppOutput::close()
{
    // The device must let go of the player before it is destroyed, or its audio thread would call
    // into freed memory. After a failed opening both pointers are null and nothing is done.
    if (devices != nullptr && player != nullptr)
        devices->removeAudioCallback(player.get());
    player.reset();
    if (devices != nullptr)
        devices->closeAudioDevice();
    devices.reset();
}
