// The whole-take transcription through ONNX Runtime on our own models folder,
// on a synthetic take whose notes are known: vowels with formants, vibrato,
// scoops, consonant bursts, breaths between phrases and a noise floor.
#include "tests/support/SyntheticTake.h"
#include "tests/voicelib/infer/ModelsFolder.h"
#include "voicelib/infer/OnnxCtx.h"
#include "voicelib/infer/OnnxRmvpe.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/transcribe/Transcribe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// A tune in G major (root 7): two phrases with a breath between them.
svtest::SynthTake gMajorTune()
{
    // Every key lies in the G major scale and the tune starts and ends on G. No two neighbours are
    // equal, so the pitch changes at each boundary, even where no gap separates the notes.
    const double keys[] = { 67, 69, 71, 72, 74, 72, 71, 69, 67, 62, 64, 66, 67, 71, 74, 79, 78, 74, 71, 67 };
    svtest::SynthConfig config;
    config.noiseFloorDb = -65.0;
    std::vector<svtest::SynthNote> notes;
    const svtest::Vowel vowels[] = { svtest::Vowel::a, svtest::Vowel::e, svtest::Vowel::i, svtest::Vowel::o,
                                     svtest::Vowel::u };
    double t = 0.4;
    // Lengths repeat every three notes, levels every four and vowels every five, so the
    // combinations keep shifting along the tune.
    for (size_t i = 0; i < std::size(keys); ++i)
    {
        svtest::SynthNote note;
        note.start = t;
        note.length = 0.3 + 0.1 * double(i % 3);
        note.midi = keys[i];
        note.level = (i % 4 == 0) ? 0.06 : 0.12;
        note.vowel = vowels[i % 5];
        if (note.length > 0.35)
        {
            note.vibratoRateHz = 5.5;
            note.vibratoCents = 30.0;
            note.vibratoDelaySeconds = 0.15;
        }
        if (i % 3 == 1)
            note.scoopCents = -70.0;
        note.consonantBefore = (i % 4 == 2);
        notes.push_back(note);
        // Even-numbered notes leave 60 ms of rest, odd ones none: note 0 lasts from 0.40 to 0.70
        // s, note 1 from 0.76 to 1.16 s, and note 2 starts right there.
        t += note.length + (i % 2 == 0 ? 0.06 : 0.0);
        if (i == 9)
        {
            // The breath fills 0.10 to 0.45 s of the 0.6 s pause, which leaves 0.15 s before the
            // second phrase.
            config.breaths.push_back({ t + 0.1, 0.35, 0.012 });
            t += 0.6;
        }
    }
    return svtest::makeSyntheticTake(config, notes);
}

class TranscribeWithModels : public ::testing::Test
{
protected:
    void check(const voice::Transcription& result, const svtest::SynthTake& take)
    {
        EXPECT_EQ(result.notes.size(), take.notes.size());
        // Sung notes start at least 0.3 s apart, so one result note cannot lie within 30 ms of two
        // of them. With equal counts, finding each sung note therefore also rules out extra notes.
        for (const svtest::SynthNote& sung : take.notes)
        {
            SCOPED_TRACE(sung.start);
            const voice::Note* found = nullptr;
            for (const voice::Note& note : result.notes)
                if (std::fabs(note.start - sung.start) <= 0.030)
                    found = &note;
            // A failed assertion leaves only this function; the calling test carries on after it.
            ASSERT_NE(found, nullptr) << "no note starts within 30 ms";
            // A quarter of a semitone is 25 cents, less than the 70 cent scoop, so a note's pitch
            // must not follow its onset.
            EXPECT_NEAR(found->pitch, sung.midi, 0.25);
            EXPECT_EQ(found->key, int(sung.midi));
        }
        ASSERT_TRUE(result.key.has_value());
        EXPECT_EQ(result.key->root, 7);
        EXPECT_FALSE(result.key->minor);
        EXPECT_TRUE(result.summary.solo);
    }

    // The ASSERT macros need a void function, so a failed read is recorded here and the setup is
    // returned all the same.
    voice::LearnedDecode decode(const char* file)
    {
        voice::LearnedDecode setup;
        EXPECT_TRUE(voice::readLearnedDecode(kModels + file, setup));
        return setup;
    }

    voice::BreathModel breath()
    {
        voice::BreathModel model;
        EXPECT_TRUE(voice::readBreathModel(kModels + "breath.json", model));
        model.model = breathNet.inference();
        return model;
    }

    // GoogleTest builds a new fixture for each test, so the take and the breath network are made
    // afresh every time.
    const svtest::SynthTake take = gMajorTune();
    voice::OnnxSegmenter breathNet { kModels + "breath.onnx", 2, 135 };
};

TEST_F(TranscribeWithModels, ContextPathFindsTheSungNotes)
{
    voice::OnnxCtx ctx(kModels + "ctx.onnx", 2, false, "");
    voice::OnnxSegmenter segmenter(kModels + "segmenter-ctx.onnx", 2, 143);
    const voice::BreathModel breaths = breath();
    const voice::Transcription result = voice::transcribeCtx(
        take.samples, take.sampleRate, [&](const std::vector<float>& c) { return ctx.run(c); }, segmenter.inference(),
        decode("segmenter-ctx.json"), {}, &breaths);
    check(result, take);

    // The breath between the phrases is found, and no sung frame is a breath.
    ASSERT_EQ(result.breaths.size(), result.line.frames.size());
    size_t breathFrames = 0, voicedBreathFrames = 0;
    for (size_t k = 0; k < result.breaths.size(); ++k)
    {
        breathFrames += result.breaths[k];
        // Index k is used for both the result's frames and the take's f0, so both must advance by
        // the same time step.
        if (result.breaths[k] && k < take.f0.size() && take.f0[k] > 0)
            ++voicedBreathFrames;
    }
    // At 10 ms a frame the 0.35 s breath spans about 35 frames, so finding under half of it is
    // enough.
    EXPECT_GE(breathFrames, 15u);
    EXPECT_EQ(voicedBreathFrames, 0u);
}

TEST_F(TranscribeWithModels, PitchModelPathFindsTheSungNotes)
{
    voice::OnnxRmvpe pitch(kModels + "rmvpe.onnx", 2, false, "");
    voice::OnnxSegmenter segmenter(kModels + "segmenter.onnx", 2, 136);
    // This path gets no breath model, so only the notes, key and solo verdict are checked.
    const voice::Transcription result =
        voice::transcribeLearned(take.samples, take.sampleRate, pitch.inference(), segmenter.inference(),
                                 decode("segmenter.json"), {}, nullptr);
    check(result, take);
}

} // namespace
