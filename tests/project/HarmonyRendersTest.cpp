#include "project/HarmonyRenders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
/** A C-major phrase: C4, E4, G4, A4, sung on pitch, key found as C major. */
std::shared_ptr<AnalysisResult> cMajorTake()
{
    auto result = std::make_shared<AnalysisResult>();
    result->id = 7;
    result->length = 3.0;
    const struct
    {
        double start, length;
        int key;
    } notes[] = { { 0.50, 0.40, 60 }, { 1.00, 0.40, 64 }, { 1.60, 0.30, 67 }, { 2.20, 0.50, 69 } };
    for (const auto& n : notes)
    {
        voice::Note note;
        note.start = n.start;
        note.length = n.length;
        note.key = n.key;
        note.pitch = n.key;
        note.velocity = 100;
        result->notes.push_back(note);
    }
    result->keyFound = true;
    result->key.root = 0;
    result->f0.assign(300, 200.0f);
    return result;
}

/** The take's pitch per frame: voiced but for 1.50..1.58 s and from 2.80 s on. */
std::vector<double> framePitch()
{
    std::vector<double> pitch(301, 200.0);
    for (size_t f = 150; f < 158; ++f)
        pitch[f] = 0.0;
    for (size_t f = 280; f < pitch.size(); ++f)
        pitch[f] = 0.0;
    return pitch;
}

HarmonyVoice voiceOf(int interval, double character = 0.4)
{
    HarmonyVoice v;
    v.interval = interval;
    v.character = character;
    return v;
}
} // namespace

TEST(HarmonyRenders, KeyOfTheVoices)
{
    auto result = cMajorTake();
    EXPECT_EQ(HarmonyRenders::harmonyKey(5, *result), 5) << "the track's scale first";
    EXPECT_EQ(HarmonyRenders::harmonyKey(-1, *result), 0);
    result->key = { -3, true };
    EXPECT_EQ(HarmonyRenders::harmonyKey(-1, *result), 21) << "A minor, root made non-negative";
    result->keyFound = false;
    EXPECT_EQ(HarmonyRenders::harmonyKey(-1, *result), -1);
}

TEST(HarmonyRenders, VoiceMapOfACMajorTake)
{
    const auto result = cMajorTake();
    const auto pitch = framePitch();
    struct Case
    {
        const char* name;
        int interval;
        double character;
        int voiceIndex;
        double centsOfNote[4]; // cents of each note's edit
    };
    const Case cases[] = {
        // A third above: C-E, E-G, G-B, A-C, detuned up by 0.4 x 6 cents for an even voice.
        { "third above, voice 0", 2, 0.4, 0, { 402.4, 302.4, 402.4, 302.4 } },
        { "third above, voice 1 detunes down", 2, 0.4, 1, { 397.6, 297.6, 397.6, 297.6 } },
        // Below, the detune turns: an even voice goes down.
        { "third below, voice 0", -2, 0.4, 0, { -302.4, -402.4, -302.4, -402.4 } },
        { "fifth above, voice 2", 4, 0.5, 2, { 703.0, 703.0, 703.0, 703.0 } },
        // A double sits on the lead's note, detuned by character x 15 cents.
        { "double, voice 0", 0, 1.0, 0, { 15.0, 15.0, 15.0, 15.0 } },
        { "double, voice 1", 0, 1.0, 1, { -15.0, -15.0, -15.0, -15.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto v = voiceOf(c.interval, c.character);
        v.formant = 0.5;
        const auto map = HarmonyRenders::voiceMap(*result, {}, v, c.voiceIndex, 0, pitch);
        ASSERT_EQ(map.size(), 4u);
        for (int k = 0; k < 4; ++k)
        {
            const auto& e = map.at(k);
            EXPECT_NEAR(e.cents, c.centsOfNote[k], 1e-9) << "note " << k;
            EXPECT_NEAR(e.level, 0.17 * std::max(e.cents / 100.0, 0.0), 1e-12) << "0.17 dB a semitone up";
            EXPECT_EQ(e.correction, 0.0);
            EXPECT_EQ(e.formant, 0.5);
            EXPECT_EQ(e.sibilants, -6.0);
            EXPECT_EQ(e.breaths, -12.0);
        }
    }
}

TEST(HarmonyRenders, VoiceMapFollowsTheLeadsEdits)
{
    auto result = cMajorTake();
    result->notes[1].pitch = 64.2; // sung a little sharp
    NoteEdit lead;
    lead.cents = 30.0;
    lead.correction = 1.0; // pulled onto C major: 64.5 snaps to 64 (ties go down)
    lead.scale = 0;
    lead.sibilants = -10.0; // already below the cap: kept
    lead.breaths = 3.0;     // above the cap: capped
    lead.level = 2.0;
    lead.penLine = { std::numeric_limits<float>::quiet_NaN(), 64.3f };
    const std::map<int, NoteEdit> leadEdits = { { 1, lead } };

    auto v = voiceOf(2);
    v.takenOut.insert(2200);   // the A is not sung
    v.noteIntervals[1600] = 4; // the G gets a fifth
    const auto map = HarmonyRenders::voiceMap(*result, leadEdits, v, 0, 0, framePitch());
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(map.count(3), 0u);

    // The lead sings E (its correction placed it there, -20 cents from the
    // sung 64.2); the voice sings G: +300 cents from E, +2.4 detune, on top of
    // the lead's own -20.
    const auto& e = map.at(1);
    EXPECT_NEAR(e.cents, 302.4 - 20.0, 1e-9);
    EXPECT_EQ(e.correction, 0.0);
    EXPECT_TRUE(std::isnan(e.penLine[0]));
    EXPECT_NEAR(e.penLine[1], 64.3 + 3.024, 1e-5);
    EXPECT_NEAR(e.level, 2.0 + 0.17 * 3.024, 1e-12);
    EXPECT_EQ(e.sibilants, -10.0);
    EXPECT_EQ(e.breaths, -12.0);
    EXPECT_NEAR(map.at(2).cents, 702.4, 1e-9) << "G to D by the note's own interval";
}

// The lead's note is read as the lead's render reads its edit: an offset
// beyond four octaves counts as four octaves, one that is not a number as
// none (it used to be rounded into a note number as it was).
TEST(HarmonyRenders, TheLeadsNoteIsWhereItsRenderPutsIt)
{
    const auto result = cMajorTake();
    NoteEdit far;
    far.cents = 6000.0;
    NoteEdit broken;
    broken.cents = std::numeric_limits<double>::quiet_NaN();
    broken.correction = 1.0;
    broken.scale = 0;
    const auto map = HarmonyRenders::voiceMap(*result, { { 0, far }, { 1, broken } }, voiceOf(2), 0, 0, framePitch());
    // C4 four octaves up is C8; a third above it is E8: +400 and the detune on
    // top of the lead's 4800.
    EXPECT_NEAR(map.at(0).cents, 4800.0 + 402.4, 1e-9);
    // E4 as sung, a third above is G4.
    EXPECT_NEAR(map.at(1).cents, 302.4, 1e-9);
}

// A hard-tuned lead sounds at its scale note: sung at C#+30 in C major it is
// heard as D, so a third above is F (it used to be taken from the C# as sung,
// and the voice, snapped like the lead, sang E against the D).
TEST(HarmonyRenders, AHardTunedLeadIsHarmonisedWhereItIsHeard)
{
    auto result = cMajorTake();
    result->notes[0].pitch = 61.3;
    result->notes[0].key = 61;
    NoteEdit lead;
    lead.hardTune = true;
    lead.scale = 0;
    const auto map = HarmonyRenders::voiceMap(*result, { { 0, lead } }, voiceOf(2), 0, 0, framePitch());
    // D to F, +2.4 detune, on top of the lead's own 70 cents up to D.
    EXPECT_NEAR(map.at(0).cents, 300.0 + 2.4 + 70.0, 1e-9);
    EXPECT_TRUE(map.at(0).hardTune);
}

TEST(HarmonyRenders, MarginsReachIntoTheScoopUpToTheNeighbours)
{
    const auto result = cMajorTake();
    const auto map = HarmonyRenders::voiceMap(*result, {}, voiceOf(2), 0, 0, framePitch());
    struct Case
    {
        int note;
        double before, after;
        const char* why;
    };
    const Case cases[] = {
        { 0, 0.15, 0.10, "capped at 150 ms before; up to the next note's start after" },
        { 1, 0.10, 0.10, "back to the previous note's end; up to the next start" },
        { 2, 0.02, 0.15, "stops at the unvoiced frames; capped after" },
        { 3, 0.15, 0.10, "stops where the pitch line ends" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.why);
        EXPECT_NEAR(map.at(c.note).marginBefore, c.before, 1e-9) << "note " << c.note;
        EXPECT_NEAR(map.at(c.note).marginAfter, c.after, 1e-9) << "note " << c.note;
    }

    // Without a pitch line the margins stay the lead's.
    NoteEdit lead;
    lead.marginBefore = 0.2;
    const auto bare = HarmonyRenders::voiceMap(*result, { { 0, lead } }, voiceOf(2), 0, 0, {});
    EXPECT_EQ(bare.at(0).marginBefore, 0.2);
    EXPECT_EQ(bare.at(1).marginAfter, 0.0);
}

TEST(HarmonyRenders, WobbleCurveGoldenValues)
{
    // 15 ms at 1 kHz: a peak of 15 samples.
    const auto first = HarmonyRenders::wobbleCurve(15.0, 100, 0);
    ASSERT_EQ(first.size(), 100u);
    const float expected0[] = { -14.238508224487305f, -13.790861129760742f, -13.297562599182129f,
                                -12.771738052368164f };
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(first[static_cast<size_t>(k)], expected0[k], 1e-5) << k;
    float peak = 0.0f;
    for (float v : first)
        peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 15.0f, 1e-5);

    const auto second = HarmonyRenders::wobbleCurve(15.0, 100, 1);
    const float expected1[] = { -5.274294376373291f, -5.210655212402344f, -5.130143165588379f, -5.029402732849121f };
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(second[static_cast<size_t>(k)], expected1[k], 1e-5) << k;
}

class HarmonyStep : public ::testing::Test
{
protected:
    void SetUp() override
    {
        result = cMajorTake();
        audio = std::make_shared<std::vector<float>>(24000);
        for (size_t i = 0; i < audio->size(); ++i)
            (*audio)[i] = 0.1f * std::sin(0.157f * static_cast<float>(i));
        in.result = result;
        in.audio = audio;
        in.rate = 8000.0;
        in.leadEdits = &leadEdits;
        in.voices = &voices;
        in.scaleCache = std::make_shared<Retuner::ScaleCache>();
    }

    int64_t sends(int i) const { return harmonies.harmonyRenders[static_cast<size_t>(i)]->retuner.editCount(); }

    std::shared_ptr<AnalysisResult> result;
    std::shared_ptr<std::vector<float>> audio;
    std::map<int, NoteEdit> leadEdits;
    std::vector<HarmonyVoice> voices;
    HarmonyStepInputs in;
    std::mutex snapshotMutex;
    HarmonyRenders harmonies;
};

TEST_F(HarmonyStep, MixValues)
{
    voices = { voiceOf(2), voiceOf(0, 1.0), voiceOf(-2), voiceOf(4), voiceOf(5) };
    voices[0].level = -6.0;
    voices[0].solo = true;
    voices[1].level = 0.0;
    voices[1].pan = -1.0;
    voices[2].mute = true;
    voices[3].level = -120.0;
    harmonies.update(in, snapshotMutex);

    ASSERT_EQ(harmonies.harmonyCount.load(), 4) << "a fifth voice gets no render";
    ASSERT_EQ(harmonies.harmonyRenders.size(), 4u);
    EXPECT_TRUE(harmonies.anySolo.load());
    EXPECT_EQ(harmonies.harmonyRenders[0]->retuner.scaleCache(), in.scaleCache) << "the lead's scale cache";
    struct Case
    {
        float gain, gainIgnoringSolo, delayMs, wobbleMs, pan;
    };
    const Case expected[] = {
        { 0.501187f, 0.501187f, 10.0f, 0.0f, 0.0f }, // soloed third above, character 0.4: 25 x 0.4 ms
        { 0.0f, 1.0f, 52.0f, 15.0f, -1.0f },         // double, character 1: (1 + 0.3) x 40 ms, wobble 15 ms
        { 0.0f, 0.0f, 16.0f, 0.0f, 0.0f },           // muted
        { 0.0f, 0.0f, 19.0f, 0.0f, 0.0f },           // at -120 dB
    };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const auto& r = *harmonies.harmonyRenders[static_cast<size_t>(i)];
        EXPECT_NEAR(r.gain.load(), expected[i].gain, 1e-5);
        EXPECT_NEAR(r.gainIgnoringSolo.load(), expected[i].gainIgnoringSolo, 1e-5);
        EXPECT_NEAR(r.delayMs.load(), expected[i].delayMs, 1e-4);
        EXPECT_EQ(r.wobbleMs.load(), expected[i].wobbleMs);
        EXPECT_EQ(r.pan.load(), expected[i].pan);
        EXPECT_EQ(r.wobble != nullptr, i == 1);
    }
    // One wobble value per 10 ms frame of the take, and two more.
    EXPECT_EQ(harmonies.harmonyRenders[1]->wobble->size(), 24000u / 80u + 2u);
    EXPECT_NEAR(harmonies.harmonyRenders[1]->wobbleAmplitudeKey, 15.0 * 8000.0, 1e-9);

    MixSources sources;
    harmonies.gather(sources);
    EXPECT_EQ(sources.count, 4u);
    EXPECT_TRUE(sources.anySolo);
    EXPECT_EQ(sources.voices[1].wobble, harmonies.harmonyRenders[1]->wobble);
}

TEST_F(HarmonyStep, AMapIsSentOnlyWhenItChanged)
{
    voices = { voiceOf(2), voiceOf(-2) };
    harmonies.update(in, snapshotMutex);
    ASSERT_EQ(harmonies.harmonyCount.load(), 2);
    const uint64_t changes = harmonies.harmonyChanges;
    EXPECT_EQ(changes, 3u) << "the count changed, and two maps were built";
    const int64_t sent0 = sends(0), sent1 = sends(1);
    EXPECT_EQ(harmonies.harmonyRenders[0]->edits.size(), 4u);

    // Nothing changed: nothing rebuilt, nothing sent.
    harmonies.update(in, snapshotMutex);
    EXPECT_EQ(harmonies.harmonyChanges, changes);
    EXPECT_EQ(sends(0), sent0);

    // The voices' version moved but they are the same: rebuilt, equal, not sent.
    in.voicesVersion = 1;
    harmonies.update(in, snapshotMutex);
    EXPECT_EQ(harmonies.harmonyChanges, changes + 2);
    EXPECT_EQ(sends(0), sent0);
    EXPECT_EQ(sends(1), sent1);

    // The lead's edits moved C to D: both maps differ and are sent.
    NoteEdit up;
    up.cents = 200.0;
    leadEdits[0] = up;
    in.leadRequest = 1;
    harmonies.update(in, snapshotMutex);
    EXPECT_EQ(sends(0), sent0 + 1);
    EXPECT_EQ(sends(1), sent1 + 1);
    EXPECT_NEAR(harmonies.harmonyRenders[0]->edits.at(0).cents, 200.0 + 302.4, 1e-9) << "D to F";
    EXPECT_NEAR(harmonies.harmonyRenders[1]->edits.at(0).cents, 200.0 - 297.6, 1e-9)
        << "D to B, detuned up: an odd voice below";

    // A voice goes away: its record forgets what it was sent.
    voices.pop_back();
    const uint64_t before = harmonies.harmonyChanges;
    harmonies.update(in, snapshotMutex);
    EXPECT_EQ(harmonies.harmonyCount.load(), 1);
    EXPECT_EQ(harmonies.harmonyRenders.size(), 2u) << "records are kept";
    EXPECT_TRUE(harmonies.harmonyRenders[1]->edits.empty());
    EXPECT_EQ(harmonies.harmonyChanges, before + 2) << "the dropped map and the count";

    // It comes back: everything is sent again.
    voices.push_back(voiceOf(-2));
    const int64_t again = sends(1);
    harmonies.update(in, snapshotMutex);
    EXPECT_GT(sends(1), again);
    EXPECT_EQ(harmonies.harmonyRenders[1]->edits.size(), 4u);

    // No take: no voice in use.
    in.audio = nullptr;
    harmonies.update(in, snapshotMutex);
    EXPECT_EQ(harmonies.harmonyCount.load(), 0);
    EXPECT_TRUE(harmonies.harmoniesRendered()) << "nothing in use is all rendered";
}
