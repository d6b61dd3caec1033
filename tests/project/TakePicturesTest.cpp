// Drawing a transcription's pictures again from its audio, and when the
// result is used.
#include "project/TakePictures.h"

#include "base/Guarded.h"
#include "tests/support/SyntheticTake.h"

#include <gtest/gtest.h>

namespace
{
/** A synthetic take of two notes and a transcription of it without pictures
    (its f0 from the generator's truth). */
struct Take
{
    // The length is kept in seconds, taken from the sample count at 48000 samples a second, the
    // same rate each redrawJob call below passes. The picture layers are left as AnalysisResult
    // sets them up, which is what the tests need as a start.
    Take()
    {
        svtest::SynthConfig config;
        config.sampleRate = 48000.0;
        auto take = svtest::makeSyntheticTake(config, { { .start = 0.1, .length = 0.6, .midi = 57.0 },
                                                        { .start = 0.8, .length = 0.5, .midi = 60.0 } });
        audio = std::make_shared<const std::vector<float>>(std::move(take.samples));
        auto r = std::make_shared<AnalysisResult>();
        r->id = AnalysisResult::nextId();
        r->length = static_cast<double>(audio->size()) / 48000.0;
        r->f0.assign(take.f0.begin(), take.f0.end());
        // From here on the transcription is const, so a test that needs a variant copies it first
        // and changes the copy.
        result = r;
    }

    std::shared_ptr<const std::vector<float>> audio;
    std::shared_ptr<const AnalysisResult> result;
};
} // namespace

TEST(TakePictures, TheWorkerDrawsIntoItsCopyOnly)
{
    const Take take;
    ASSERT_TRUE(lacksPictures(*take.result));
    // Copying an AnalysisResult copies the pointers to its layers, so at this moment copy and
    // original point at the same spectrum, harmonics and overviews. The job has to put new objects
    // into the copy; filling the old ones in place would show up in the original, which the checks
    // further down look for.
    auto copy = std::make_shared<AnalysisResult>(*take.result);
    redrawJob(*take.audio, 48000.0, *copy, [] { return false; });

    EXPECT_FALSE(lacksPictures(*copy));
    // A spectrum frame is 200 bytes, so a remainder would mean a frame cut short.
    EXPECT_EQ(copy->spectrum->size() % 200, 0u);
    // Harmonics hold 32 values for each f0 frame, so their size is tied to the pitch line, not to
    // the length of the audio.
    EXPECT_EQ(copy->harmonics->size(), take.result->f0.size() * 32);
    EXPECT_FALSE(copy->overview8->empty());
    EXPECT_FALSE(copy->overview64->empty());
    EXPECT_FALSE(copy->overview512->empty());
    EXPECT_EQ(copy->overviewRate, 48000.0);

    // The transcription it was copied from shares nothing it drew.
    EXPECT_TRUE(lacksPictures(*take.result));
    EXPECT_TRUE(take.result->overview8->empty());
    EXPECT_TRUE(take.result->harmonics->empty());

    // A stop answered at once leaves the spectrum undrawn.
    auto stopped = std::make_shared<AnalysisResult>(*take.result);
    redrawJob(*take.audio, 48000.0, *stopped, [] { return true; });
    EXPECT_TRUE(lacksPictures(*stopped));

    // A failing drawing throws to the job's edge, where guarded ends it.
    auto failing = std::make_shared<AnalysisResult>(*take.result);
    // The stop callback is the one place a test can make the job fail from outside, so the throw
    // comes from there.
    EXPECT_THROW(redrawJob(*take.audio, 48000.0, *failing, []() -> bool { throw std::runtime_error("no"); }),
                 std::runtime_error);
    // guarded wraps the job and returns a callable; the last pair of brackets runs it, and only
    // then could the exception escape.
    EXPECT_NO_THROW(guarded(
        [&] { redrawJob(*take.audio, 48000.0, *failing, []() -> bool { throw std::runtime_error("no"); }); })());
}

TEST(TakePictures, ARedrawStartsOnlyForTheTakeItsAudioBelongsTo)
{
    const Take take;
    // The check that passes on all counts. Both ids are 0, which matches no take here, and the
    // service and the processor hold the same object.
    const RedrawCheck good { take.result, 0, false, 0, take.result, true, take.audio, 48000.0 };
    auto with = [&](auto change) {
        auto check = good;
        change(check);
        return check;
    };
    // It keeps the take's id and differs by one spectrum frame of 200 bytes. That lets it serve
    // twice: as a take with pictures, and as a processor's result that has the right id but is
    // another object.
    auto drawn = std::make_shared<AnalysisResult>(*take.result);
    drawn->spectrum = std::make_shared<std::vector<uint8_t>>(200, 1);
    auto empty = std::make_shared<AnalysisResult>(*take.result);
    empty->length = 0.0;

    struct Case
    {
        const char* what;
        RedrawCheck check;
        bool wanted;
    };
    // Each row changes the good check in one respect, so a wrong answer points at one condition.
    // The rows with empty and drawn set both holders to the same object, or the mismatch between
    // them would be enough for a refusal. The rows with id + 1 show that an id blocks the redraw
    // only when it is this take's own.
    const Case cases[] = {
        { "a restored take whose audio is back", good, true },
        { "no transcription", with([](auto& c) { c.serviceCurrent = nullptr; }), false },
        { "a take of no length", with([&](auto& c) { c.serviceCurrent = c.processorCurrent = empty; }), false },
        { "pictures present", with([&](auto& c) { c.serviceCurrent = c.processorCurrent = drawn; }), false },
        { "the analysis draws them", with([&](auto& c) { c.serviceDrawingId = take.result->id; }), false },
        { "the analysis draws another", with([&](auto& c) { c.serviceDrawingId = take.result->id + 1; }), true },
        { "the analysis holds them", with([](auto& c) { c.serviceHoldsPictures = true; }), false },
        { "already started for it", with([&](auto& c) { c.redrawnId = take.result->id; }), false },
        { "started for another", with([&](auto& c) { c.redrawnId = take.result->id + 1; }), true },
        { "not the processor's", with([&](auto& c) { c.processorCurrent = drawn; }), false },
        { "audio missing", with([](auto& c) { c.takeAudioPresent = false; }), false },
        { "no samples", with([](auto& c) { c.audio = std::make_shared<const std::vector<float>>(); }), false },
        { "no audio", with([](auto& c) { c.audio = nullptr; }), false },
        { "rate 0", with([](auto& c) { c.sampleRate = 0.0; }), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(redrawWanted(c.check), c.wanted);
    }
}

TEST(TakePictures, TheCopyIsUsedOnlyWhileItsTakeIsCurrentAndStillLacksThem)
{
    const Take take;
    auto copy = std::make_shared<AnalysisResult>(*take.result);
    redrawJob(*take.audio, 48000.0, *copy, [] { return false; });

    // Like the take it has no pictures, so its new id is the only thing that tells it apart from
    // the one the copy was made for.
    auto replaced = std::make_shared<AnalysisResult>(*take.result);
    replaced->id = AnalysisResult::nextId();
    // Here the id still matches, so the drop has to come from the spectrum that is already
    // present.
    auto drawnMeanwhile = std::make_shared<AnalysisResult>(*take.result);
    drawnMeanwhile->spectrum = std::make_shared<std::vector<uint8_t>>(200, 3);

    struct Case
    {
        const char* what;
        std::shared_ptr<const AnalysisResult> service, processor;
        PictureSwap::Action action;
    };
    const Case cases[] = {
        { "the take is still current", take.result, take.result, PictureSwap::Action::install },
        { "no transcription any more", nullptr, take.result, PictureSwap::Action::drop },
        { "the take was replaced", replaced, replaced, PictureSwap::Action::drop },
        { "pictures came by another way", drawnMeanwhile, drawnMeanwhile, PictureSwap::Action::drop },
        { "not yet the processor's", take.result, nullptr, PictureSwap::Action::redrawLater },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto swap = swapInPictures(c.service, c.processor, *copy);
        EXPECT_EQ(swap.action, c.action);
        // A result is handed back for install alone; with drop and redrawLater the pointer is
        // null.
        EXPECT_EQ(swap.result != nullptr, c.action == PictureSwap::Action::install);
    }

    // The installed result is the current one with the copy's layers, shared.
    const auto swap = swapInPictures(take.result, take.result, *copy);
    ASSERT_NE(swap.result, nullptr);
    // The install builds a new object, since the current transcription is const and others may
    // still be reading it.
    EXPECT_NE(swap.result, take.result);
    EXPECT_EQ(swap.result->id, take.result->id);
    EXPECT_EQ(swap.result->f0, take.result->f0);
    // These compare pointers, not contents: the layers must be the very objects the worker drew,
    // not duplicates.
    EXPECT_EQ(swap.result->overview8, copy->overview8);
    EXPECT_EQ(swap.result->overview64, copy->overview64);
    EXPECT_EQ(swap.result->overview512, copy->overview512);
    EXPECT_EQ(swap.result->overviewRate, 48000.0);
    EXPECT_EQ(swap.result->spectrum, copy->spectrum);
    EXPECT_EQ(swap.result->harmonics, copy->harmonics);
    EXPECT_TRUE(lacksPictures(*take.result));
}
