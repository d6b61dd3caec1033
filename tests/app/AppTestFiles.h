#pragma once

// What the app's in-process tests make and read around a running app: a
// scratch folder, a short take written to it, the app's window.
#include "app/AppInstance.h"
#include "editor/SorvaneVorizEditor.h"
#include "project/AudioExport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace apptest
{
/** A folder of its own for one test, removed with everything in it. */
struct TempFolder
{
    explicit TempFolder(const char* prefix) : folder(juce::File::createTempFile(prefix)) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

/** A 220 Hz tone of `seconds` at 48 kHz, as the WAV file `name` in `folder`. */
inline juce::File writeTake(const juce::File& folder, const juce::String& name, double seconds = 0.5)
{
    juce::AudioBuffer<float> b(1, static_cast<int>(seconds * 48000.0));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample(0, i, 0.2f * std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0));
    const auto file = folder.getChildFile(name);
    EXPECT_TRUE(writeWav(file, b, 48000.0).wasOk());
    return file;
}

/** The running app's window. */
inline SorvaneVorizEditor& windowOf(AppInstance& app)
{
    auto* editor = dynamic_cast<SorvaneVorizEditor*>(app.window().editor());
    EXPECT_NE(editor, nullptr);
    return *editor;
}
} // namespace apptest
