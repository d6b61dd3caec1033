#pragma once

// What the window's benchmarks over a real take share: a home folder of their
// own whose models folder is the build's, and a sung take repeated to the
// length they measure.

#include "base/Folders.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/support/WavFile.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace benchhome
{

/** A fresh home folder for this run, made HOME; call before JUCE starts so
    that every folder the plug-in names lies in it. */
inline juce::File useOwnHome()
{
    const auto home = juce::File::createTempFile("bench-home");
    home.createDirectory();
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

/** Links the build's generated models into the home's models folder. */
inline void useBuiltModels()
{
    const auto models = supportFolder().getChildFile("Models");
    models.getParentDirectory().createDirectory();
    std::error_code ignored;
    std::filesystem::create_directory_symlink(SV_BINARY_DIR "/models", models.getFullPathName().toStdString(), ignored);
}

/** The sung fixture take repeated to `seconds`, written to `file`; its
    sample rate, or 0 with `error` saying why. */
inline double writeSungTake(const juce::File& file, double seconds, std::string& error)
{
    svtest::WavData wav;
    if (!svtest::readWav(std::string(SV_SHARED_DIR) + "/fixtures/takes/vocadito_14.wav", wav, &error))
        return 0.0;
    std::vector<float> take(static_cast<size_t>(seconds * wav.sampleRate));
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = wav.samples[i % wav.samples.size()];
    if (!svtest::writeWav(file.getFullPathName().toStdString(), take, wav.sampleRate))
    {
        error = "cannot write the take";
        return 0.0;
    }
    return wav.sampleRate;
}

/** Opens `file` in `p` (file mode, prepared at `rate`) and runs the message
    loop until its transcription has ended and, when `layers` is set, its
    drawing layers (spectrum, harmonics), which come a moment after the
    notes, are there too. False with `error` saying why. */
inline bool openTranscribed(SorvaneVorizProcessor& p, const juce::File& file, double rate, bool layers,
                            std::string& error)
{
    p.fileMode = true;
    p.prepareToPlay(rate, 512);
    if (!p.loadAudioFile(file))
    {
        error = "the processor could not open the take";
        return false;
    }
    auto& door = static_cast<TrackDoor&>(p);
    auto* messages = juce::MessageManager::getInstance();
    while (p.analysis.jobsEnded.load() == 0 || p.analysis.busy.load())
        messages->runDispatchLoopUntil(5);
    messages->runDispatchLoopUntil(50);
    const auto result = p.analysis.result();
    if (result == nullptr || result->notes.empty())
    {
        error = ("the take was not transcribed: " + door.analysisStatus()).toStdString();
        return false;
    }
    for (int i = 0; layers && i < 4000 && door.leadResult() != nullptr &&
                    (door.leadResult()->spectrum->empty() || door.leadResult()->harmonics->empty());
         ++i)
        messages->runDispatchLoopUntil(5);
    return true;
}

} // namespace benchhome
