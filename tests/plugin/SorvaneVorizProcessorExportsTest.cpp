// The processor's exports: the WAV of the singing as edited from the lead
// Retuner's take, side signal and render, and the MIDI files from the result
// of record, the lead's edits, the project flags and the DAW's tempo log.
#include "plugin/SorvaneVorizProcessor.h"

#include "tests/plugin/FileModeTestSupport.h"
#include "tests/render/RenderFixture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
using filemodetest::noModels;
using filemodetest::renderLead;

// Gives an empty buffer and leaves `rate` untouched when the file does not parse as WAV, so
// callers assert the channel count before they index samples.
juce::AudioBuffer<float> readWav(const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    // `release()` gives up ownership of the stream; the reader takes it over, and the `true` has
    // the format delete it when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    rate = reader->sampleRate;
    juce::AudioBuffer<float> out(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&out, 0, out.getNumSamples(), 0, true, true);
    return out;
}

// The check is an EXPECT because gtest's ASSERT macros return void and cannot stand in a function
// with a return value. A failed read therefore marks the test failed and still hands back whatever
// was parsed.
juce::MidiFile readMidi(const juce::File& file)
{
    juce::MidiFile midi;
    juce::FileInputStream in(file);
    EXPECT_TRUE(in.openedOk() && midi.readFrom(in));
    return midi;
}

// The pointers lead into the track's own events, so the MidiFile that holds the track has to
// outlive the returned vector.
std::vector<const juce::MidiMessage*> eventsWhere(const juce::MidiMessageSequence& track,
                                                  const std::function<bool(const juce::MidiMessage&)>& wanted)
{
    std::vector<const juce::MidiMessage*> out;
    for (const auto* e : track)
        if (wanted(e->message))
            out.push_back(&e->message);
    return out;
}

class ProcessorExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing, hence the createDirectory.
        // When that fails, the fatal assertion keeps the test body from running.
        folder = juce::File::createTempFile("exports");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder;
};
} // namespace

TEST_F(ProcessorExports, TheSingingAsEditedIsTheLeadsTakeWithItsRenderOnTheTimeline)
{
    svtest::SynthConfig config;
    config.sampleRate = 48000.0;
    auto take = rendertest::makeTake(config, rendertest::melody(1));
    // A copy, so the offset can be set without touching the take's own result. At 48 kHz the 0.25
    // s become 0.25 * 48000 = 12000 samples of silence ahead of the singing.
    auto result = std::make_shared<AnalysisResult>(*take.result);
    result->offset = 0.25; // the take starts a quarter second into the timeline
    std::vector<float> side(take.audio->size());
    // With side = 0.3 * mid the unedited channels are 1.3 * mid and 0.7 * mid, so a mono export or
    // swapped channels would not match.
    for (size_t k = 0; k < side.size(); ++k)
        side[k] = 0.3f * (*take.audio)[k];

    SorvaneVorizProcessor p(noModels());
    const auto file = folder.getChildFile("edited.wav");
    // The first argument picks the singing (false) or the harmonies (true). A refused export must
    // not leave a file behind either.
    EXPECT_TRUE(p.renderEditedTake(false, file).failed()) << "no transcription yet";
    EXPECT_FALSE(file.exists());

    renderLead(p, result, take.audio, side, config.sampleRate, { { 0, rendertest::cents(100.0) } });
    const auto render = p.retuner.rendered();
    ASSERT_NE(render, nullptr);
    // Without a rendered piece the comparison below would cover only mid and side and never the
    // edit.
    ASSERT_FALSE(render->pieces.empty());

    // What the lead plays on each channel: mid + side + d, mid - side + d2.
    const auto& mid = *take.audio;
    std::vector<float> left(mid.size()), right(mid.size());
    for (size_t k = 0; k < mid.size(); ++k)
    {
        left[k] = mid[k] + side[k];
        right[k] = mid[k] - side[k];
    }
    for (const auto& piece : render->pieces)
        for (size_t j = 0; j < piece->samples.size(); ++j)
        {
            // A piece counts its samples from its own start, in samples of the take: sample j
            // belongs at start + j.
            const auto k = static_cast<size_t>(piece->start) + j;
            left[k] += piece->samples[j];
            // A piece whose `other` is empty or shorter than `samples` corrects the right channel
            // with the left one's difference, so d2 = d there.
            right[k] += j < piece->other.size() ? piece->other[j] : piece->samples[j];
        }

    struct Case
    {
        const char* what;
        bool fileMode;
        int silence; ///< samples before the take
    };
    // Both cases write the same file, the longer one first. The second is 12000 samples shorter,
    // so its length check also shows that the earlier export was replaced and not written into.
    for (const Case c : { Case { "a DAW take starts at its offset", false, 12000 },
                          Case { "an opened file starts at zero", true, 0 } })
    {
        SCOPED_TRACE(c.what);
        p.fileMode = c.fileMode;
        ASSERT_TRUE(p.renderEditedTake(false, file).wasOk());
        double rate = 0.0;
        const auto out = readWav(file, rate);
        EXPECT_EQ(rate, 48000.0);
        ASSERT_EQ(out.getNumChannels(), 2);
        ASSERT_EQ(out.getNumSamples(), c.silence + static_cast<int>(mid.size()));
        EXPECT_EQ(out.getMagnitude(0, 0, c.silence), 0.0f);
        for (size_t k = 0; k < mid.size(); k += 97)
        {
            // Equal to within four float steps, which needs float samples in the WAV; rounding to
            // 16 bits would fail here.
            ASSERT_FLOAT_EQ(out.getSample(0, c.silence + static_cast<int>(k)), left[k]) << k;
            ASSERT_FLOAT_EQ(out.getSample(1, c.silence + static_cast<int>(k)), right[k]) << k;
        }
    }

    // A DAW take whose audio did not come back is not exported; the file
    // there stays.
    p.fileMode = false;
    p.takeAudioPresent = false;
    // The file there is the opened-file export. A DAW export written over it would be 12000
    // samples longer, so the size is enough to show that nothing was written.
    const auto before = file.getSize();
    const auto missing = p.renderEditedTake(false, file);
    EXPECT_TRUE(missing.failed());
    EXPECT_TRUE(missing.getErrorMessage().contains("not on this computer"));
    EXPECT_EQ(file.getSize(), before);
}

TEST_F(ProcessorExports, MidiTakesTheResultOfRecordTheLeadsEditsOfItAndTheDawsTempo)
{
    auto result = std::make_shared<AnalysisResult>();
    result->length = 4.0;
    voice::Note note;
    note.start = 0.5;
    note.length = 0.5;
    note.key = 60;
    note.pitch = 60.2;
    note.velocity = 70;
    result->notes = { note };

    SorvaneVorizProcessor p(noModels());
    const auto file = folder.getChildFile("notes.mid");
    EXPECT_TRUE(p.writeMidi(file).failed()) << "no transcription yet";

    p.analysis.restoreFromProject(result, nullptr);
    // The DAW played 120 bpm in 4/4, then from 2 s 90 bpm in 7/8.
    p.tempoMap.write({ 0.0, 0.0, 120.0, 0.0, 4, 4 });
    // The second entry's quarter position follows from the first: 2 s at 120 bpm are 4 quarters.
    // The tempo change is therefore expected at tick 4 * 960 = 3840.
    p.tempoMap.write({ 2.0, 4.0, 90.0, 4.0, 7, 8 });
    p.midiVelocity = false;

    struct Case
    {
        const char* what;
        bool leadHoldsTheResult;
        int pitch;
    };
    // The order matters, as both cases share one processor: the first needs a lead that does not
    // yet hold this result, and the second gives it one.
    for (const Case c : { Case { "the lead's edits of another result are not used", false, 60 },
                          Case { "the lead's edits of this result are", true, 61 } })
    {
        SCOPED_TRACE(c.what);
        // The lead gets the very result that `analysis` holds, together with 100 cents on note 0,
        // which takes key 60 to 61.
        if (c.leadHoldsTheResult)
            p.retuner.setResult(p.analysis.result(), { { 0, rendertest::cents(100.0) } });
        ASSERT_TRUE(p.writeMidi(file).wasOk());
        const auto midi = readMidi(file);
        EXPECT_EQ(midi.getTimeFormat(), 960);
        ASSERT_EQ(midi.getNumTracks(), 1);
        const auto& track = *midi.getTrack(0);

        const auto tempos = eventsWhere(track, [](const auto& m) { return m.isTempoMetaEvent(); });
        ASSERT_EQ(tempos.size(), 2u);
        EXPECT_NEAR(tempos[0]->getTempoSecondsPerQuarterNote(), 0.5, 1e-6);
        // MIDI stores a tempo as whole microseconds per quarter, so 60 / 90 s cannot be exact; the
        // rounding stays below the tolerance of 1e-6.
        EXPECT_NEAR(tempos[1]->getTempoSecondsPerQuarterNote(), 60.0 / 90.0, 1e-6);
        EXPECT_EQ(tempos[1]->getTimeStamp(), 4 * 960);
        const auto meters = eventsWhere(track, [](const auto& m) { return m.isTimeSignatureMetaEvent(); });
        ASSERT_EQ(meters.size(), 2u);
        int num = 0, den = 0;
        meters[1]->getTimeSignatureInfo(num, den);
        EXPECT_EQ(num, 7);
        EXPECT_EQ(den, 8);

        const auto ons = eventsWhere(track, [](const auto& m) { return m.isNoteOn(); });
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0]->getTimeStamp(), 960) << "0.5 s at 120 bpm is one quarter";
        EXPECT_EQ(ons[0]->getNoteNumber(), c.pitch);
        // The note itself carries 70; with midiVelocity off the fixed 100 is written instead.
        EXPECT_EQ(ons[0]->getVelocity(), 100) << "velocity from loudness is off";
    }
}

TEST_F(ProcessorExports, AllTracksGoIntoOneFileOnlyThoseWithNotes)
{
    const auto withNote = [](double start, int key) {
        auto r = std::make_shared<AnalysisResult>();
        r->length = 3.0;
        voice::Note n;
        n.start = start;
        n.length = 0.25;
        n.key = key;
        n.pitch = key;
        n.velocity = 80;
        r->notes = { n };
        return r;
    };
    SorvaneVorizProcessor a(noModels()), none(noModels()), c(noModels());
    a.analysis.restoreFromProject(withNote(1.0, 64), nullptr);
    c.analysis.restoreFromProject(withNote(0.5, 67), nullptr);
    a.tempoSource = c.tempoSource = 2; // a fixed tempo: 120 bpm from zero

    const auto file = folder.getChildFile("all.mid");
    // With no notes in any of the given tracks the call fails rather than writing an empty file.
    EXPECT_TRUE(SorvaneVorizProcessor::writeAllMidi({ &none }, { "B" }, file).failed());
    ASSERT_TRUE(SorvaneVorizProcessor::writeAllMidi({ &a, &none, &c }, { "A", "B", "C" }, file).wasOk());

    const auto midi = readMidi(file);
    ASSERT_EQ(midi.getNumTracks(), 2) << "the track without notes is left out";
    const char* names[] = { "A", "C" };
    const int keys[] = { 64, 67 };
    // The grid starts at A's first note, moved a bar (2 s) back for C's earlier one.
    const double ticks[] = { 3840.0, 2880.0 };
    for (int t = 0; t < 2; ++t)
    {
        SCOPED_TRACE(names[t]);
        const auto& track = *midi.getTrack(t);
        const auto texts = eventsWhere(track, [](const auto& m) { return m.isTrackNameEvent(); });
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->getTextFromTextMetaEvent(), names[t]);
        const auto ons = eventsWhere(track, [](const auto& m) { return m.isNoteOn(); });
        ASSERT_EQ(ons.size(), 1u);
        // Channels count the tracks written, not the processors passed in: C is third in the list
        // but gets channel 2.
        EXPECT_EQ(ons[0]->getChannel(), t + 1);
        EXPECT_EQ(ons[0]->getNoteNumber(), keys[t]);
        // 120 bpm at 960 ticks per quarter is 1920 ticks a second. The grid starts at 1.0 - 2.0 =
        // -1.0 s, so A's note lies 2.0 s in (3840) and C's 1.5 s in (2880).
        EXPECT_EQ(ons[0]->getTimeStamp(), ticks[t]);
        // The tempo belongs to the whole file and stands in the first track only.
        EXPECT_EQ(eventsWhere(track, [](const auto& m) { return m.isTempoMetaEvent(); }).size(), t == 0 ? 1u : 0u);
    }
}

// The harmonies come from the harmony mix the audio thread plays (taken under
// its lock), at the voices' levels, placed as the lead's take is.
TEST_F(ProcessorExports, HarmoniesComeFromThePlayedMixOneFileOrOneEach)
{
    SorvaneVorizProcessor p(noModels());
    auto result = std::make_shared<AnalysisResult>();
    result->length = 0.01;
    result->offset = 0.002; // two samples at 1 kHz
    p.retuner.setResult(result, {});

    // A constant value makes each voice's gain readable straight from the output samples, and the
    // single span lets the voice sing its whole render.
    const auto entry = [](float value, size_t n) {
        auto render = std::make_shared<Retuned>();
        render->audio = std::make_shared<std::vector<float>>(n, value);
        render->sampleRate = 1000.0;
        HarmonyMix::Voice v;
        v.render = render;
        v.spans = { { 0, static_cast<int64_t>(n) } };
        return v;
    };
    auto mix = std::make_shared<HarmonyMix>();
    mix->voices = { entry(0.5f, 10), entry(0.25f, 20) };
    {
        // The inner braces free the lock before the export starts. juce::SpinLock is not
        // re-entrant, so taking it again on this thread would spin forever.
        const juce::SpinLock::ScopedLockType held(p.snapshots.publishLock);
        p.snapshots.harmonyMix = mix;
    }
    p.voices.resize(2);
    p.voices[0].interval = 2;
    p.voices[0].level = 0.0;
    p.voices[1].interval = -7;
    p.voices[1].level = -100.0; // silent, but still a file of its own
    p.markHarmoniesFollowedForTest();

    const auto mixed = folder.getChildFile("mixed.wav");
    ASSERT_TRUE(p.renderEditedTake(true, mixed).wasOk());
    double rate = 0.0;
    const auto out = readWav(mixed, rate);
    EXPECT_EQ(rate, 1000.0);
    ASSERT_EQ(out.getNumChannels(), 2);
    // The longest voice sets the length, even though it is the silent one: 2 samples of offset
    // plus 20.
    ASSERT_EQ(out.getNumSamples(), 2 + 20);
    EXPECT_EQ(out.getSample(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(out.getSample(0, 2), 0.5f); // centred: unity on both sides
    // The first voice fills samples 2 to 11. From 12 on only the second is left, and it must give
    // exactly 0: -100 dB counts as off, since a plain gain of 0.00001 would leave 0.0000025.
    EXPECT_FLOAT_EQ(out.getSample(1, 11), 0.5f);
    EXPECT_EQ(out.getSample(1, 12), 0.0f);

    // The test does not create the folder "each", so writeHarmonies has to. The returned paths
    // follow the order of the voices.
    const auto written = p.writeHarmonies(folder.getChildFile("each"), "Take");
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(juce::File(written[0]).getFileName(),
              "Take (harmony 1, " + juce::String::fromUTF8(harmonyIntervalName(2).c_str()) + ").wav");
    EXPECT_EQ(juce::File(written[1]).getFileName(),
              "Take (harmony 2, " + juce::String::fromUTF8(harmonyIntervalName(-7).c_str()) + ").wav");
    const auto second = readWav(juce::File(written[1]), rate);
    // A voice's own file is mono, unlike the stereo mix, but it begins with the same two samples
    // of offset, so the files line up with each other and with the take.
    EXPECT_EQ(second.getNumChannels(), 1);
    EXPECT_EQ(second.getNumSamples(), 2 + 20);
    EXPECT_EQ(second.getMagnitude(0, 0, second.getNumSamples()), 0.0f);

    // Without voices the harmonies' save writes the singing instead, which
    // needs the lead's audio.
    p.voices.clear();
    EXPECT_TRUE(p.renderEditedTake(true, folder.getChildFile("none.wav")).failed());
}
