#pragma once
// What the window's take tests share: the generated models put where the
// plug-in reads them, the message loop run until a condition holds, a real
// take opened in the app's file mode and transcribed, and the notes a roll
// shows.
#include "base/Folders.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "views/NoteView.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace takewindow
{

/** Whether the generated models and the take are here (a checkout without
    the shared fixtures skips the test). */
inline bool modelsAndTakeHere(const char* take)
{
    return juce::File(SV_BINARY_DIR "/models/ctx.onnx").existsAsFile() && juce::File(take).existsAsFile();
}

/** Links the build's generated models into the user's models folder, where
    the plug-in reads them. A link left by an earlier test is kept. */
inline void useBuiltModels()
{
    const auto models = supportFolder().getChildFile("Models");
    models.getParentDirectory().createDirectory();
    std::error_code ignored;
    std::filesystem::create_directory_symlink(SV_BINARY_DIR "/models", models.getFullPathName().toStdString(), ignored);
}

/** Runs the message loop until `done` holds (at most about 200 s: a real
    transcription and render on a machine loaded by other test programs). */
template <typename Done>
bool pumpUntil(Done&& done)
{
    for (int turn = 0; turn < 40000 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

/** Opens `take` in `p` as the app does and waits until its transcription is
    the one the track holds. */
inline testing::AssertionResult openTranscribed(SorvaneVorizProcessor& p, const juce::File& take,
                                                double sampleRate = 44100.0)
{
    p.fileMode = true;
    p.prepareToPlay(sampleRate, 512);
    if (!p.loadAudioFile(take))
        return testing::AssertionFailure() << "cannot open " << take.getFullPathName();
    if (!pumpUntil([&] {
            const auto r = p.analysis.result();
            return r != nullptr && !r->notes.empty() && p.leadResult() == r;
        }))
        return testing::AssertionFailure() << "the take was not transcribed and adopted";
    return testing::AssertionSuccess();
}

/** The notes of the time `roll` shows (any part of them), each with its box
    on the roll. */
inline std::vector<std::pair<size_t, juce::Rectangle<float>>> shownNotes(const NoteView& roll)
{
    std::vector<std::pair<size_t, juce::Rectangle<float>>> shown;
    const auto& take = roll.result();
    if (take == nullptr)
        return shown;
    const auto& g = roll.geometry();
    const double t0 = g.view().startSec, t1 = g.endSec();
    for (size_t i = 0; i < take->notes.size(); ++i)
    {
        const auto& n = take->notes[i];
        if (n.start + n.length + take->offset > t0 && n.start + take->offset < t1)
            shown.emplace_back(i, roll.noteRect(static_cast<int>(i)));
    }
    return shown;
}

} // namespace takewindow
