#include "app/AppOutput.h"

#include "base/Settings.h"

namespace
{
juce::String settingName()
{
    return Settings::instance().file->getValue("outputDevice", {});
}
} // namespace

AppOutput::AppOutput(juce::AudioProcessor& processor_, std::function<void(const Report&)> onReport_, DeviceTypes types_)
    : processor(processor_), onReport(std::move(onReport_)), types(std::move(types_))
{
}

AppOutput::~AppOutput()
{
    alive->store(false);
    if (started)
        Settings::instance().removeFollower(this);
    {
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
    if (name != asked || (last.has_value() && !last->open))
        request(name);
}

void AppOutput::request(const juce::String& name)
{
    asked = name;
    {
        const std::lock_guard<std::mutex> lock(mutex);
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
            if (stopping)
                break;
            name = *wanted;
            wanted.reset();
        }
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
    if (auto* device = devices->getCurrentAudioDevice(); error.isEmpty() && device != nullptr)
    {
        player = std::make_unique<juce::AudioProcessorPlayer>();
        player->setProcessor(&processor);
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
    if (devices != nullptr && player != nullptr)
        devices->removeAudioCallback(player.get());
    if (player != nullptr)
        player->setProcessor(nullptr);
    player.reset();
    if (devices != nullptr)
        devices->closeAudioDevice();
    devices.reset();
}
