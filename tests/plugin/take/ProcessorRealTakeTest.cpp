// A real sung take through the processor as a host plays it: captured,
// transcribed by the plug-in's own analysis (the models folder the build
// writes), and then, with edits handed to its lead Retuner, played again: the
// output is the edited voice, measured by the project's pitch tracker, and
// the input wherever no note is edited.
#include "plugin/SorvaneVorizProcessor.h"

#include "render/RenderLookup.h"
#include "base/Folders.h"
#include "tests/plugin/ProcessorHarness.h"
#include "tests/support/PitchProbe.h"
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace
{
constexpr int64_t kStart = 44100; // the take begins 1 s into the song

/** Waits (on the render's own notice) until the lead Retuner published the
    final render of `edits`. */
bool renderEdits(SorvaneVorizProcessor& p, std::map<int, NoteEdit> edits)
{
    auto done = std::make_shared<juce::WaitableEvent>();
    auto watcher = std::make_shared<Retuner::Watcher>();
    const auto count = edits.size();
    watcher->published = [done, count](const std::shared_ptr<const Retuned>& r, bool final) {
        if (final && r != nullptr && r->edits.size() == count && r->complete)
            done->signal();
    };
    p.retuner.setWatcher(watcher);
    {
        const std::lock_guard<std::mutex> lock(p.stateMutex);
        p.retuner.setEdits(std::move(edits));
    }
    const bool rendered = done->wait(120000);
    p.retuner.setWatcher(nullptr);
    return rendered;
}

double median(std::vector<double> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

class RealTake : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The plug-in reads its models from the user's models folder.
        const auto models = supportFolder().getChildFile("Models");
        models.getParentDirectory().createDirectory();
        std::error_code ignored;
        std::filesystem::create_directory_symlink(SV_BINARY_DIR "/models", models.getFullPathName().toStdString(),
                                                  ignored);
    }

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(svtest::readWav(SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav", wav, &error)) << error;
        if (!juce::File(SV_BINARY_DIR "/models/ctx.onnx").existsAsFile())
            GTEST_SKIP() << "no models folder";
        p = std::make_unique<SorvaneVorizProcessor>();
        d = std::make_unique<harness::Driver>(*p, wav.sampleRate, 512, 1);
    }

    void TearDown() override
    {
        d.reset();
        p.reset();
    }

    /** The DAW plays the take; it stops, and the plug-in transcribes it. */
    void captureAndTranscribe()
    {
        harness::LogMark log;
        d->stand(200);
        d->play({ wav.samples }, kStart);
        d->stand(1600);
        ASSERT_TRUE(harness::pumpUntil([&] {
            const auto r = p->analysis.result();
            return r != nullptr && p->snapshots.adopted() == r;
        }));
        const auto r = p->analysis.result();
        ASSERT_GT(r->notes.size(), 10u);
        EXPECT_EQ(log.with(std::to_string(r->notes.size()) + " notes from playback (12.2 s").size(), 1u);
        EXPECT_EQ(*p->retuner.audio(), wav.samples) << "captured exactly";
    }

    /** Per note, the median over its steady frames (middle half, steady in
        both lines) of measured(out) - measured(in) - wanted(frame), cents. */
    template <typename Wanted>
    std::vector<double> noteErrors(const std::vector<float>& out, Wanted&& wanted)
    {
        const auto r = p->analysis.result();
        const size_t frames = static_cast<size_t>(r->length / 0.01);
        const auto sung = svtest::probePitch(wav.samples, wav.sampleRate, frames);
        const auto heard = svtest::probePitch(out, wav.sampleRate, frames);
        std::vector<unsigned char> steady(frames, 0);
        for (size_t k : svtest::steadyFrames(heard, 2, 30.0))
            steady[k] = 1;
        std::vector<double> errors;
        for (size_t i = 0; i < r->notes.size(); ++i)
        {
            const auto& n = r->notes[i];
            std::vector<double> e;
            for (auto k = static_cast<size_t>(std::ceil((n.start + 0.25 * n.length) / 0.01));
                 k <= static_cast<size_t>((n.start + 0.75 * n.length) / 0.01) && k < frames; ++k)
                if (steady[k] && sung[k] > 0.0 && heard[k] > 0.0)
                    if (const double w = wanted(i, k, sung[k]); !std::isnan(w))
                        e.push_back(svtest::centsBetween(heard[k], sung[k]) - w);
            if (e.size() >= 3)
                errors.push_back(median(e));
        }
        return errors;
    }

    /** The output beside the input, outside the render's pieces. */
    void expectInputOutsideThePieces(const std::vector<float>& out)
    {
        const auto render = p->snapshots.playing();
        std::vector<unsigned char> covered(out.size(), 0);
        for (const auto& piece : render->pieces)
            for (size_t k = 0; k < piece->samples.size(); ++k)
                covered[static_cast<size_t>(piece->start) + k] = 1;
        size_t outside = 0, equal = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (!covered[i])
            {
                ++outside;
                equal += out[i] == wav.samples[i] ? 1 : 0;
            }
        EXPECT_GT(outside, out.size() / 20) << "the pauses between notes are not rendered";
        EXPECT_EQ(equal, outside);
    }

    svtest::WavData wav;
    std::unique_ptr<SorvaneVorizProcessor> p;
    std::unique_ptr<harness::Driver> d;
};
} // namespace

TEST_F(RealTake, EveryNoteMovedUpASemitoneSoundsASemitoneAboveTheSinging)
{
    captureAndTranscribe();
    const auto r = p->analysis.result();
    std::map<int, NoteEdit> edits;
    for (size_t i = 0; i < r->notes.size(); ++i)
    {
        NoteEdit e;
        e.cents = 100.0;
        edits[static_cast<int>(i)] = e;
    }
    ASSERT_TRUE(renderEdits(*p, edits));
    d->tick();
    ASSERT_EQ(p->snapshots.playing(), p->retuner.rendered());

    const auto out = d->play({ wav.samples }, kStart)[0];
    const auto errors = noteErrors(out, [](size_t, size_t, double) { return 100.0; });
    ASSERT_GE(errors.size(), r->notes.size() / 2) << "half the notes or more have a steady part";
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LE(std::abs(errors[i]), 5.0) << "note " << i;
    expectInputOutsideThePieces(out);
}

TEST_F(RealTake, EveryNoteCorrectedOntoTheKeyIsTheRenderedVoice)
{
    captureAndTranscribe();
    const auto r = p->analysis.result();
    ASSERT_TRUE(r->keyFound);
    std::map<int, NoteEdit> edits;
    for (size_t i = 0; i < r->notes.size(); ++i)
    {
        NoteEdit e;
        e.correction = 1.0;
        e.scale = r->key.root % 12 + (r->key.minor ? 12 : 0);
        edits[static_cast<int>(i)] = e;
    }
    ASSERT_TRUE(renderEdits(*p, edits));
    d->tick();
    const auto render = p->snapshots.playing();
    ASSERT_EQ(render, p->retuner.rendered());

    const auto out = d->play({ wav.samples }, kStart)[0];
    // The output is the take plus the render's differences ...
    std::vector<float> edited = wav.samples;
    size_t hint = 0;
    float largest = 0.0f;
    for (size_t i = 0; i < edited.size(); ++i)
    {
        float d0 = 0.0f, d1 = 0.0f;
        renderedSamplesAt(*render, static_cast<int64_t>(i), hint, d0, d1);
        largest = std::max(largest, std::abs(out[i] - (edited[i] + d0)));
    }
    EXPECT_LT(largest, 2e-4f);

    // ... whose notes sound on their targets.
    const auto errors = noteErrors(out, [&](size_t, size_t k, double sungHz) {
        return k < render->targetMidi.size() && render->targetMidi[k] > 0.0f
                   ? 100.0 * render->targetMidi[k] - (1200.0 * std::log2(sungHz / 440.0) + 6900.0)
                   : std::nan("");
    });
    ASSERT_GE(errors.size(), r->notes.size() / 2) << "half the notes or more have a steady part";
    for (size_t i = 0; i < errors.size(); ++i)
        EXPECT_LE(std::abs(errors[i]), 10.0) << "note " << i;
    expectInputOutsideThePieces(out);
}
