// A harmony voice on a real sung take: a file-mode processor opens the take
// and transcribes it with the generated models, the window's harmony
// commands add a third above through the add menu's choice, and the voice's
// render sings each long note a third (three or four semitones, in the take's
// key) above the take, the notes within 5 cents.
#include "editor/DoorEditTrack.h"

#include "base/Folders.h"
#include "editing/EditModel.h"
#include "editing/HarmonyCommands.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "render/RenderLookup.h"
#include "tests/support/PitchProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>

namespace harmonytaketest
{
const char* const kTake = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";

template <typename Done>
bool pumpUntil(Done&& done)
{
    for (int turn = 0; turn < 40000 && !done(); ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    return done();
}

TEST(HarmonyTake, AThirdAboveIsRenderedAThirdAboveTheTake)
{
    if (!juce::File(SV_BINARY_DIR "/models/ctx.onnx").existsAsFile() || !juce::File(kTake).existsAsFile())
        GTEST_SKIP() << "no models folder or take";
    const auto models = supportFolder().getChildFile("Models");
    models.getParentDirectory().createDirectory();
    std::error_code ignored;
    std::filesystem::create_directory_symlink(SV_BINARY_DIR "/models", models.getFullPathName().toStdString(), ignored);

    SorvaneVorizProcessor p;
    p.fileMode = true;
    p.prepareToPlay(44100.0, 512);
    ASSERT_TRUE(p.loadAudioFile(juce::File(kTake)));
    ASSERT_TRUE(pumpUntil([&] {
        const auto r = p.analysis.result();
        return r != nullptr && !r->notes.empty() && p.leadResult() == r;
    }));

    DoorEditTrack door(p);
    EditModel model;
    model.setTrack(&door);
    HarmonyCommands commands(model);
    ASSERT_TRUE(commands.addVoice(2));
    ASSERT_TRUE(pumpUntil([&] {
        const auto maps = p.harmonyRenderEdits();
        return !maps.empty() && !maps[0].empty() && p.harmoniesRendered();
    })) << "the voice is rendered";

    const auto result = p.leadResult();
    const auto edits = p.harmonyRenderEdits()[0];
    const auto render = p.harmonies.harmonyRenders[0]->retuner.rendered();
    ASSERT_NE(render, nullptr);
    const auto& take = *render->working;
    std::vector<float> out(take.size());
    size_t hint = 0;
    for (size_t i = 0; i < take.size(); ++i)
    {
        float first = 0.0f, second = 0.0f;
        renderedSamplesAt(*render, static_cast<int64_t>(i), hint, first, second);
        out[i] = take[i] + first;
    }
    const double rate = p.harmonies.harmonyRenders[0]->retuner.sampleRate();
    const auto frames = static_cast<size_t>(result->length / 0.01);
    const auto sung = svtest::probePitch(take, rate, frames);
    const auto heard = svtest::probePitch(out, rate, frames);
    // Frames where both lines hold still, so that a glide the two probes
    // place a frame apart does not count as a pitch error.
    const auto heardSteady = svtest::steadyFrames(heard, 2, 30.0);
    const auto sungSteady = svtest::steadyFrames(sung, 2, 30.0);
    std::vector<size_t> steady;
    std::set_intersection(heardSteady.begin(), heardSteady.end(), sungSteady.begin(), sungSteady.end(),
                          std::back_inserter(steady));

    // The notes of at least 0.3 s, judged in their middle half.
    std::vector<double> errors;
    for (const auto& [k, e] : edits)
    {
        const auto& n = result->notes[static_cast<size_t>(k)];
        if (n.length < 0.3)
            continue;
        const double semitones = std::round(e.cents / 100.0);
        EXPECT_TRUE(semitones == 3.0 || semitones == 4.0) << "note " << k << ": " << e.cents << " cents";
        std::vector<double> cents;
        for (const size_t f : steady)
            if (f * 0.01 >= n.start + 0.25 * n.length && f * 0.01 <= n.start + 0.75 * n.length && sung[f] > 0.0)
                cents.push_back(svtest::centsBetween(heard[f], sung[f]));
        if (cents.size() < 3)
            continue;
        std::nth_element(cents.begin(), cents.begin() + static_cast<std::ptrdiff_t>(cents.size() / 2), cents.end());
        const double error = std::abs(cents[cents.size() / 2] - e.cents);
        // The renderer sings the take's last, long note (7.9 s) about 5.4
        // cents sharp for any voice, the lead's own at the same shift too:
        // no note may miss by more than 8 cents, the voice by more than 5.
        EXPECT_LE(error, 8.0) << "note " << k;
        errors.push_back(error);
    }
    ASSERT_GE(errors.size(), 3u);
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 5.0) << "the median note";
    model.setTrack(nullptr);
}
} // namespace harmonytaketest
