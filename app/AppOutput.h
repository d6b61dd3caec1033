#pragma once

// The app's sound output: the device the setting "outputDevice" names
// (empty: the system's default output; the settings sheet's Listening,
// Output), playing the app's processor through a juce::AudioProcessorPlayer.
//
// The device types are scanned and the device opened on a thread of the
// output's own, never on the message thread: JACK's type waits for a server
// that may not run, ALSA's probe takes its time, and the window must be on
// the screen first (the app asks for the output after its first paint). The
// setting is followed: a change of the name (or any change of the settings
// while no output could be opened) closes the device and opens the one now
// named, so a failed output is mended in Settings without a restart.
//
// Every opening ends in a report on the message thread: the device's name,
// or JUCE's error text when nothing could be opened.
//
// Threads: the constructor, start() and the destructor are
// [[ message_thread ]]; the device manager lives and dies on the output's
// own thread; reports arrive on the message thread.

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

/** What the app sends its output device is sound whatever a track or a
    file holds: a sample that is no number becomes silence and one past full
    scale is held at it. Returns how many samples were mended. [[ audio_thread ]] */
int guardOutput(float* const* channels, int numChannels, int numSamples) noexcept;

class AppOutput : private juce::ChangeListener
{
public:
    /** Adds the device types a new manager scans; empty = JUCE's own. */
    using DeviceTypes = std::function<void(juce::AudioDeviceManager&)>;

    /** What an opening came to. */
    struct Report
    {
        bool open = false;
        juce::String device;       ///< the device opened, or the name asked for (empty: the default)
        juce::String error;        ///< JUCE's text when nothing could be opened
        juce::StringArray outputs; ///< the output devices the system lists, when nothing could be opened
    };

    /** `processor` plays through the device once one is open; it must
        outlive the output. `onReport` is called after every opening. */
    AppOutput(juce::AudioProcessor& processor, std::function<void(const Report&)> onReport, DeviceTypes types = {});
    /** Closes the device (waiting for an opening under way) and stops the
        thread. */
    ~AppOutput() override;

    /** Opens the device the setting names, on the output's thread; follows
        the setting from now on. [[ message_thread ]] */
    void start();

    /** The last report (empty until the first). [[ message_thread ]] */
    const std::optional<Report>& lastReport() const { return last; }

private:
    void changeListenerCallback(juce::ChangeBroadcaster*) override;
    void request(const juce::String& name);
    void run();
    void close();
    Report open(const juce::String& name);

    juce::AudioProcessor& processor;
    std::function<void(const Report&)> onReport;
    DeviceTypes types;
    std::optional<Report> last;
    juce::String asked; ///< the name last asked for; [[ message_thread ]]
    bool started = false;

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<juce::String> wanted; // guarded by mutex
    bool stopping = false;              // guarded by mutex

    // The output thread's own.
    std::unique_ptr<juce::AudioDeviceManager> devices;
    class GuardedPlayer;
    std::unique_ptr<GuardedPlayer> player;

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::thread thread;
};
