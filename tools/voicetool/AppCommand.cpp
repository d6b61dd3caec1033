// app: the app's own window, built by the class the "Sorvane Voriz"
// executable runs, started with files as its command line would name them,
// on the display (run it under tests/support/with-xvfb), and painted into a
// PNG once it has started and the shown take is transcribed. --size W H
// gives the window's content that size first; --no-output makes its output
// one that cannot be opened (as a busy or missing sound card).
#include "tools/voicetool/Commands.h"

#include "app/AppInstance.h"
#include "plugin/TrackDoor.h"
#include "tests/plugin/NullAudioDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace voicetool
{
int runApp(const Args& given)
{
    Args args = given;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const juce::File out = cwd.getChildFile(juce::String(takeOption(args, "--out", ".")));
    const juce::String name = takeOption(args, "--name", "app");
    const bool noOutput = takeFlag(args, "--no-output");
    int width = 0, height = 0;
    for (size_t i = 0; i + 2 < args.size(); ++i)
        if (args[i] == "--size")
        {
            width = std::atoi(args[i + 1].c_str());
            height = std::atoi(args[i + 2].c_str());
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 3);
            break;
        }
    if (!out.createDirectory())
    {
        std::fprintf(stderr, "voicetool app: cannot make %s\n", out.getFullPathName().toRawUTF8());
        return 1;
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    AppInstance::Options options;
    for (const auto& a : args)
        options.files.add(juce::String::fromUTF8(a.c_str()));
    // A silent output of its own: the pictures do not depend on the
    // machine's sound devices.
    NullAudioDevice::Config device;
    if (noOutput)
        device.openError = "Device or resource busy";
    options.deviceTypes = [device](juce::AudioDeviceManager& m) {
        m.addAudioDeviceType(std::make_unique<NullAudioDeviceType>(
            std::vector<NullAudioDeviceType::Device> { { "Silent output", device } }));
    };
    bool closed = false;
    options.onClose = [&closed] { closed = true; };
    auto app = std::make_unique<AppInstance>(std::move(options));

    auto* messages = juce::MessageManager::getInstance();
    const auto until = [messages](auto&& done, int seconds) {
        for (int turn = 0; turn < seconds * 100 && !done(); ++turn)
            messages->runDispatchLoopUntil(10);
        return done();
    };
    if (!until([&] { return app->started(); }, 30))
    {
        std::fprintf(stderr, "voicetool app: the window was not painted in 30 s (no display?)\n");
        return 1;
    }
    if (width > 0 && height > 0)
        app->window().setContentComponentSize(width, height);
    // The pointer off the window: no hover, no tooltip in the picture.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({ 0.0f, 0.0f });
    // The shown take transcribed (or failed), then a few of the window's
    // ticks to show it.
    auto* shown = app->window().shownTrack();
    if (shown != nullptr && shown->openedFilePath().isNotEmpty())
        until([&] { return shown->currentResult() != nullptr && !shown->analysisProgress().busy; }, 600);
    messages->runDispatchLoopUntil(500);

    auto& window = app->window();
    std::printf("title: %s\n", window.getName().toRawUTF8());
    std::printf("tracks: %zu\n", app->track().tracks().size());
    const auto picture = window.createComponentSnapshot(window.getLocalBounds());
    const auto file = out.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat png;
    if (!stream.openedOk() || !png.writeImageToStream(picture, stream))
    {
        std::fprintf(stderr, "voicetool app: cannot write %s\n", file.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf("picture: %s\n", file.getFullPathName().toRawUTF8());
    app.reset();
    return 0;
}
} // namespace voicetool
