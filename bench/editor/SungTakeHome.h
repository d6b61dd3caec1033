#pragma once

// What the window's benchmarks over a real take share: a home folder of their
// own whose models folder is the build's, and a sung take repeated to the
// length they measure.

#include "base/Folders.h"
#include "tests/support/WavFile.h"

#include <juce_core/juce_core.h>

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

} // namespace benchhome
