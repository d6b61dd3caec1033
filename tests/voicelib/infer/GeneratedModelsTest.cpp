// The models folder the build writes (tools/models/make_models.py), run
// through ONNX Runtime by the wrappers the plug-in uses: the tensor contracts
// hold, the pitch models find the sung pitch with the confidences the line
// decoder expects, and the set-up files read.
#include "tests/support/SyntheticTake.h"
#include "tests/voicelib/infer/ModelsFolder.h"
#include "voicelib/ctx/CtxPasses.h"
#include "voicelib/frontend/LogMel.h"
#include "voicelib/frontend/Resample.h"
#include "voicelib/infer/OnnxCtx.h"
#include "voicelib/infer/OnnxPhones.h"
#include "voicelib/infer/OnnxRmvpe.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/phones/NoisePhones.h"
#include "voicelib/phones/PhoneVocab.h"
#include "voicelib/phones/Pronunciations.h"
#include "voicelib/pitch/PitchTrack.h"
#include "voicelib/segment/Breaths.h"
#include "voicelib/segment/LearnedDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

// The models take 16 kHz audio, and the frame arithmetic below counts on it: 320 samples for each
// phone id.
std::vector<float> at16k(const svtest::SynthTake& take)
{
    return voice::resample(take.samples.data(), take.samples.size(), {}, take.sampleRate, 16000.0);
}

// Both arguments must be above zero for the logarithm; twice the reference gives 1200, half of it
// -1200.
double cents(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

// One sung note between silences, with a breath before it.
struct ToneCase
{
    double midi;
    svtest::Vowel vowel;
};

// The note sounds from 0.8 s to 2.0 s. Its vibrato moves the pitch around c.midi, so the pitch
// test compares with the take's own f0 frame by frame rather than with the nominal note.
svtest::SynthTake noteWithBreath(const ToneCase& c)
{
    svtest::SynthConfig config;
    config.breaths = { { 0.1, 0.4, 0.01 } };
    svtest::SynthNote note;
    note.start = 0.8;
    note.length = 1.2;
    note.midi = c.midi;
    note.vowel = c.vowel;
    note.vibratoRateHz = 5.5;
    note.vibratoCents = 30.0;
    return svtest::makeSyntheticTake(config, { note });
}

// Runs from about 98 Hz (43) to 784 Hz (79). Other tests pick entries by index, so a new tone
// belongs at the end. 62.2 lies off the semitone grid on purpose of rounding: its key is 62.
const ToneCase kTones[] = {
    { 43.0, svtest::Vowel::a }, { 50.0, svtest::Vowel::o }, { 57.0, svtest::Vowel::i }, { 62.2, svtest::Vowel::e },
    { 67.0, svtest::Vowel::u }, { 72.0, svtest::Vowel::a }, { 79.0, svtest::Vowel::i },
};

TEST(GeneratedPitchModel, FindsTheSungPitchConfidentlyAndNothingElse)
{
    voice::OnnxRmvpe model(kModels + "rmvpe.onnx", 2, false, "");
    for (const ToneCase& c : kTones)
    {
        SCOPED_TRACE(c.midi);
        const svtest::SynthTake take = noteWithBreath(c);
        const voice::Line line = voice::trackRmvpe(at16k(take), model.inference(), { 0.005, 12, 0.28 }, {}, nullptr);
        int steady = 0, wrong = 0, unsure = 0, falseVoiced = 0;
        // Index k is used for both the tracked line and the take's f0, so the two must share one
        // frame step; the loop stops at the shorter.
        for (size_t k = 0; k < line.frames.size() && k < take.f0.size(); ++k)
        {
            const voice::LineFrame& frame = line.frames[k];
            const double t = frame.time;
            // Frames near the note's ends, from 0.6 to 0.95 s and from 1.9 to 2.15 s, fall in
            // neither branch: voiced or not, they count for nothing.
            if (t > 0.95 && t < 1.9)
            { // the held note, away from its ends
                ++steady;
                // The test for f0 <= 0 comes first so that cents() is not given an unvoiced frame.
                // An octave flip is 1200 cents out, far over the limit of 25. Confidence is judged
                // only where the pitch is right, so a frame is not counted twice.
                if (frame.f0 <= 0 || std::fabs(cents(frame.f0, take.f0[k])) > 25.0)
                    ++wrong;
                else if (frame.confidence < 0.9)
                    ++unsure;
            }
            else if (t < 0.6 || t > 2.15)
            { // silence and the breath
                if (frame.confidence > 0.05)
                    ++falseVoiced;
            }
        }
        // Without this an empty or very short line would pass, having no wrong frames to count.
        EXPECT_GT(steady, 80);
        EXPECT_EQ(wrong, 0) << "frames off the sung pitch (octave flips included)";
        // Integer division: 95 steady frames allow 4 unsure ones.
        EXPECT_LE(unsure, steady / 20) << "steady frames below confidence 0.9";
        EXPECT_EQ(falseVoiced, 0) << "silence or breath frames above confidence 0.05";
    }
}

TEST(GeneratedContextModel, HeadsNameTheNoteSung)
{
    voice::OnnxCtx model(kModels + "ctx.onnx", 2, false, "");
    for (const ToneCase& c : { kTones[1], kTones[3], kTones[5] })
    {
        SCOPED_TRACE(c.midi);
        const svtest::SynthTake take = noteWithBreath(c);
        const std::vector<float> samples = at16k(take);
        const voice::MelConfig config;
        const std::vector<float> mel = voice::logMel(samples.data(), samples.size(), config, {});
        const size_t frames = mel.size() / 128;
        // model.run refuses any chunk that is not 2048 frames of 128 bands, so ctxInChunks has to
        // fit the take's own frame count to that size and hand back heads indexed by the take's
        // frames.
        const voice::CtxHeads heads =
            voice::ctxInChunks([&](const std::vector<float>& chunk) { return model.run(chunk); }, mel, frames, {});
        const int key = int(std::lround(c.midi));
        // At 10 ms a frame these are 1.2, 1.5 and 1.8 s, well within the note.
        for (size_t k : { size_t(120), size_t(150), size_t(180) })
        { // inside the note
            // Each frame has 89 scores: index 0 stands for no note, and index i from 1 up for MIDI
            // key i + 20. Key 50 is therefore expected at index 30, and key 72 at 52.
            const float* intended = &heads.intended[k * 89];
            const size_t best = std::max_element(intended, intended + 89) - intended;
            EXPECT_EQ(int(best) + 20, key) << "frame " << k;
            EXPECT_GT(heads.notes[k * 3 + 2], 0.9f) << "inside, frame " << k;
        }
        for (size_t k : { size_t(5), size_t(30), size_t(225) })
        { // silence, breath, after the note
            const float* intended = &heads.intended[k * 89];
            // Index 0, no note, must win outright; the 360 pitch values must be low as well, so
            // that neither head reports a voice in silence or breath.
            EXPECT_EQ(std::max_element(intended, intended + 89) - intended, 0) << "frame " << k;
            EXPECT_LT(*std::max_element(&heads.pitch[k * 360], &heads.pitch[k * 360 + 360]), 0.05f);
        }
    }
}

TEST(GeneratedFrameModels, AnswerInTheShapesTheirCallersRead)
{
    struct Case
    {
        const char* file;
        int64_t channels;
        size_t valuesPerFrame;
    };
    // The breath model goes through the same wrapper as the segmenters but answers one value per
    // frame instead of three, so the output size must follow the model.
    const Case cases[] = { { "segmenter.onnx", 136, 3 }, { "segmenter-ctx.onnx", 143, 3 }, { "breath.onnx", 135, 1 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        voice::OnnxSegmenter model(kModels + c.file, 1, c.channels);
        // One loaded model takes all three lengths, down to a single frame.
        for (size_t frames : { size_t(1), size_t(9), size_t(1000) })
        {
            std::vector<float> rows(frames * size_t(c.channels), 0.0f);
            // One channel is set per frame, moving up by one and wrapping round: with 136 channels
            // frame 135 sets the last and frame 136 the first again. The run of 1000 frames thus
            // touches every channel.
            for (size_t t = 0; t < frames; ++t)
                rows[t * size_t(c.channels) + (t % size_t(c.channels))] = 1.0f;
            const std::vector<float> out = model.run(rows, frames);
            ASSERT_EQ(out.size(), frames * c.valuesPerFrame);
            for (float v : out)
                EXPECT_TRUE(std::isfinite(v) && v >= 0.0f && v <= 1.5f) << v;
        }
    }
    voice::OnnxPhones phones(kModels + "phones.onnx", 1);
    const svtest::SynthTake take = noteWithBreath(kTones[2]);
    // A last stretch shorter than 320 samples gets no id, hence the rounding down.
    EXPECT_EQ(phones.run(at16k(take)).size(), at16k(take).size() / 320);
}

TEST(GeneratedSegmenter, StartsNotesWhereTheVoiceStartsAndJoinsShortGaps)
{
    // Rows of a plain sung note over frames 20..79 after silence, as the
    // feature builder writes them: the voice and the level come in at 20 with
    // an onset burst and a rule note starting there; the voicing drops for
    // four frames at 50..53 (a consonant), and again for twelve at 80..91
    // before a second note.
    for (const auto& [file, channels] :
         { std::pair<const char*, size_t> { "segmenter.onnx", 136 }, { "segmenter-ctx.onnx", 143 } })
    {
        SCOPED_TRACE(file);
        voice::OnnxSegmenter model(kModels + file, 1, int64_t(channels));
        const size_t frames = 140;
        std::vector<float> rows(frames * channels, 0.0f);
        const size_t width = channels; // (clang 14 lets no lambda name a structured binding)
        // Rows lie frame after frame, so channel c of frame t is at t * width + c; the returned
        // reference lets the loops write through it.
        auto at = [&](size_t t, size_t c) -> float& { return rows[t * width + c]; };
        for (size_t t = 0; t < frames; ++t)
        {
            // Sung frames are 20..49, 54..79 and 92..139. The two gaps between them, 4 and 12
            // frames long, are what the model has to tell apart.
            const bool sung = (t >= 20 && t < 80 && (t < 50 || t >= 54)) || t >= 92;
            for (size_t b = 0; b < 128; ++b) // a falling spectrum, 60 dB above the floor when sung
                at(t, b) = sung ? -2.0f - 0.04f * float(b) : -11.6f;
            // Channels not written here or below stay zero, among them 136 to 142 of the wider
            // rows, so both models get the same evidence.
            at(t, 128) = sung ? 1.0f : 0.0f;
            at(t, 129) = sung ? 1.0f : 0.0f;
            at(t, 132) = sung ? 1.0f : 0.1f;
            at(t, 135) = sung ? 1.0f : 0.0f;
        }
        // The first frame of each sung run. The one at 54 follows the short gap, so the model sees
        // a start marked there too and must still keep the note whole across 50..53.
        for (size_t start : { size_t(20), size_t(54), size_t(92) })
        {
            const float marks[] = { 0.2f, 0.6f, 1.0f, 0.6f, 0.2f };
            // A peak five frames wide centred on the start: for 20 it fills 18 to 22, with 1.0 at
            // 20. The start must be at least 2, as the index is unsigned.
            for (size_t i = 0; i < 5; ++i)
                at(start - 2 + i, 134) = std::max(at(start - 2 + i, 134), marks[i]);
            at(start, 133) = std::log1p(2.0f);
        }
        const std::vector<float> prob = model.run(rows, frames);
        // The three values per frame are onset, offset and inside, in that order.
        auto onset = [&](size_t t) { return prob[t * 3]; };
        auto inside = [&](size_t t) { return prob[t * 3 + 2]; };
        size_t best = 0;
        // Stops at 40 to keep the marks at 54 and 92 out of the search; on equal values the
        // earliest frame stays.
        for (size_t t = 0; t < 40; ++t)
            if (onset(t) > onset(best))
                best = t;
        EXPECT_NEAR(double(best), 20.0, 2.0) << "the note starts where the voice does";
        EXPECT_GT(onset(best), 0.3f) << "above the decoder's onset threshold";
        for (size_t t = 50; t < 54; ++t)
            EXPECT_FLOAT_EQ(inside(t), 1.0f) << "a 40 ms gap inside the note is closed, at " << t;
        // Frame 85 lies in the middle of the gap 80..91, which is long enough to end the note.
        EXPECT_FLOAT_EQ(inside(85), 0.0f) << "a 120 ms gap is not";
        // Frame 79 is the last one sung, so the offset belongs to 80.
        EXPECT_FLOAT_EQ(prob[80 * 3 + 1], 1.0f) << "offset on the first frame after the note";
        EXPECT_FLOAT_EQ(onset(10), 0.0f) << "no start outside notes";
        EXPECT_FLOAT_EQ(onset(85), 0.0f) << "no start outside notes";
    }
}

TEST(GeneratedSetupFiles, ReadWithTheLibrarysReaders)
{
    for (const char* file : { "segmenter.json", "segmenter-ctx.json" })
    {
        SCOPED_TRACE(file);
        voice::LearnedDecode decode;
        EXPECT_TRUE(voice::readLearnedDecode(kModels + file, decode));
        // Both ends are excluded: an onset probability could not fall below a threshold of 0, nor
        // exceed one of 1.
        EXPECT_GT(decode.onset, 0.0);
        EXPECT_LT(decode.onset, 1.0);
    }
    voice::BreathModel breath;
    EXPECT_TRUE(voice::readBreathModel(kModels + "breath.json", breath));
    EXPECT_EQ(breath.shortest_frames, 8);

    voice::PhoneVocab vocab;
    // A fatal check, since the lines after it look things up in the vocabulary this fills.
    ASSERT_TRUE(voice::readPhoneVocab(vocab, kModels + "phones.json"));
    EXPECT_EQ(vocab.blank, 0);
    // The recogniser's sibilants and noise phones are the ones the renderer knows.
    const std::vector<int> ids = { 2, 3, 4, 5, 1, 0 };
    const auto heard = voice::noisePhones(ids, vocab);
    EXPECT_EQ(heard.sibilant.size(), 2u);
    EXPECT_EQ(heard.noise.size(), 4u);

    voice::Pronunciations dict;
    ASSERT_TRUE(voice::readPronunciations(dict, kModels + "cmudict.dict"));
    // Stops the test before at() would throw on a missing word.
    ASSERT_TRUE(dict.count("hello"));
    EXPECT_EQ(dict.at("hello").size(), 2u);
    EXPECT_EQ(dict.at("hello")[0], (std::vector<std::string> { "HH", "AH0", "L", "OW1" }));
    // In the CMU dictionary ";;;" opens a comment line; the reader must skip such lines rather
    // than file them as a word.
    EXPECT_FALSE(dict.count(";;;"));
}

} // namespace
