/*
 * Checks the rules of a harmony voice on plain values, with no track, edit model or history
 * involved. A note index leads through the analysis result to the note's sung start in
 * milliseconds, and that key is matched within 2 ms against the voice's taken-out notes and its
 * per-note intervals; spans are tested against the note's midpoint instead. The remaining tests
 * cover writing those per-note choices, building new voices and ready-made sets, mute and solo,
 * and turning a dragged pitch into scale steps. No state is shared between tests, but within one
 * the same voice is often changed step by step, so the order of its checks matters.
 */
#include "editing/HarmonyVoice.h"

#include "model/AnalysisResult.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
// Leaves the sung starts and ends empty, so a note counts as sung where it stands until a test
// fills them in.
AnalysisResult resultWith(std::initializer_list<std::pair<double, double>> startsAndLengths)
{
    AnalysisResult r;
    for (auto [start, length] : startsAndLengths)
        r.notes.push_back(voice::Note { .start = start, .length = length });
    return r;
}
} // namespace

TEST(HarmonyVoice, IntervalForNote)
{
    AnalysisResult r = resultWith({ { 1.0, 0.5 }, { 2.0, 0.5 }, { 3.0, 0.5 } });
    HarmonyVoice voice;
    voice.interval = 4;
    int interval = -99;

    EXPECT_FALSE(voice.intervalForNote(r, 3, interval)) << "past the last note";
    EXPECT_EQ(interval, -99) << "left alone on false";
    ASSERT_TRUE(voice.intervalForNote(r, 0, interval));
    EXPECT_EQ(interval, 4);

    // Note 1 starts at 2.0 s, which makes its key 2000: 2002 matches and 2003 does not. The 2003
    // entry stays in place further down, where note 1 still has to sing.
    voice.takenOut = { 2002 };
    EXPECT_FALSE(voice.intervalForNote(r, 1, interval)) << "taken out 2 ms away";
    voice.takenOut = { 2003 };
    EXPECT_TRUE(voice.intervalForNote(r, 1, interval)) << "3 ms away is another note";

    voice.noteIntervals = { { 998, -2 }, { 2003, 5 } };
    ASSERT_TRUE(voice.intervalForNote(r, 0, interval));
    EXPECT_EQ(interval, -2) << "own interval keyed 2 ms away";
    ASSERT_TRUE(voice.intervalForNote(r, 1, interval));
    EXPECT_EQ(interval, 4) << "own interval keyed 3 ms away does not apply";

    // Both keys lie 1 ms from note 2's 3000, so distance cannot decide between them and the lower
    // key wins.
    voice.noteIntervals = { { 2999, 1 }, { 3001, 3 } };
    ASSERT_TRUE(voice.intervalForNote(r, 2, interval));
    EXPECT_EQ(interval, 1) << "the smallest of several matching keys";

    // Spans hold [start, end) of the midpoint of the sung span.
    voice.noteIntervals.clear();
    // The midpoints are 1.25, 2.25 and 3.25: on the first span's end, in the gap, and on the
    // second span's start. Quarters are exact in binary, so the edges are hit without rounding.
    voice.spans = { { 0.0, 1.25 }, { 3.25, 4.0 } };
    EXPECT_FALSE(voice.intervalForNote(r, 0, interval)) << "midpoint 1.25 is at a span's end";
    EXPECT_FALSE(voice.intervalForNote(r, 1, interval));
    EXPECT_TRUE(voice.intervalForNote(r, 2, interval)) << "midpoint 3.25 is at a span's start";

    // A moved note is keyed and placed by where it was sung.
    voice.spans.clear();
    voice.takenOut = { 1000 };
    r.sungStarts = { 1.0, 2.0, 3.0 };
    r.sungEnds = { 1.5, 2.5, 3.5 };
    // The note now stands at 1800 ms, far from the key 1000; it can be found as taken out only
    // through its sung start of 1.0 s.
    r.notes[0].start = 1.8;
    EXPECT_FALSE(voice.intervalForNote(r, 0, interval));
}

TEST(HarmonyVoice, IntervalNames)
{
    // Intervals count scale steps, so the ordinal is one more than the number: 2 is a 3rd, 5 a
    // 6th. Seven steps make the octave, while 6 and anything past 7 get just a direction.
    const struct
    {
        int interval;
        const char* name;
        const char* shortName;
    } cases[] = { { -7, "Octave below", "8ve \u2193" }, { -6, "Below", "\u2193" },  { -5, "6th below", "6th \u2193" },
                  { -1, "2nd below", "2nd \u2193" },    { 0, "Double", "Double" },    { 2, "3rd above", "3rd \u2191" },
                  { 5, "6th above", "6th \u2191" },     { 6, "Above", "\u2191" },    { 7, "Octave above", "8ve \u2191" },
                  { 12, "Above", "\u2191" },            { -9, "Below", "\u2193" } };
    for (const auto& c : cases)
    {
        EXPECT_EQ(harmonyIntervalName(c.interval), c.name) << c.interval;
        EXPECT_EQ(harmonyIntervalShortName(c.interval), c.shortName) << c.interval;
    }
}

TEST(HarmonyVoice, NoteChoicesKeepOneEntryPerNote)
{
    HarmonyVoice voice;
    voice.interval = 2;
    harmony::setNoteChoice(voice, 1000, 4, false);
    EXPECT_EQ(voice.noteIntervals, (std::map<int64_t, int32_t> { { 1000, 4 } }));
    harmony::setNoteChoice(voice, 1002, 5, false);
    EXPECT_EQ(voice.noteIntervals, (std::map<int64_t, int32_t> { { 1002, 5 } })) << "replaces the entry 2 ms away";
    harmony::setNoteChoice(voice, 1002, 2, false);
    EXPECT_TRUE(voice.noteIntervals.empty()) << "the voice's own interval leaves no entry";

    harmony::setNoteChoice(voice, 1000, 4, false);
    // With no interval given and true for taken out, the stored 4 is dropped and the key 1000
    // added. The repeat at 1001 finds that key within 2 ms and adds no second one.
    harmony::setNoteChoice(voice, 1000, std::nullopt, true);
    harmony::setNoteChoice(voice, 1001, std::nullopt, true);
    EXPECT_TRUE(voice.noteIntervals.empty()) << "taking out drops the note's own interval";
    EXPECT_EQ(voice.takenOut, (std::set<int64_t> { 1000 })) << "no second key within 2 ms";
    harmony::setNoteChoice(voice, 1000, 5, false);
    EXPECT_EQ(voice.takenOut.size(), 1u) << "a choice never brings a taken-out note back";
}

TEST(HarmonyVoice, VoiceNoteInterval)
{
    AnalysisResult r = resultWith({ { 1.0, 0.5 }, { 2.0, 0.5 } });
    std::vector<HarmonyVoice> voices(1);
    voices[0].interval = 4;
    voices[0].takenOut = { 1000 };
    voices[0].noteIntervals = { { 2000, -2 } };
    // intervalForNote answers false for a taken-out note, whereas this lookup still gives an
    // interval for it.
    EXPECT_EQ(harmony::voiceNoteInterval(voices, 0, &r, 0), 4) << "taken out: the voice's interval";
    EXPECT_EQ(harmony::voiceNoteInterval(voices, 0, &r, 1), -2);
    // Voice 1 and note 2 are just past the end, and -1 is below the start. The fallback of 2
    // differs from the 4 and -2 stored here, so it cannot be mistaken for a real entry.
    for (auto [voice, note] : { std::pair { 1, 0 }, { -1, 0 }, { 0, 2 }, { 0, -1 } })
        EXPECT_EQ(harmony::voiceNoteInterval(voices, voice, &r, note), 2) << voice << " " << note;
    EXPECT_EQ(harmony::voiceNoteInterval(voices, 0, nullptr, 0), 2);
}

TEST(HarmonyVoice, NewVoicesAndSets)
{
    std::vector<HarmonyVoice> voices;
    auto first = harmony::newVoice(voices, 5, { { 1.0, 2.0 } });
    EXPECT_EQ(first.interval, 5);
    EXPECT_EQ(first.level, -6.0);
    EXPECT_EQ(first.character, 0.4);
    EXPECT_EQ(first.spans.size(), 1u);
    // Moved away from the starting -6.0 and 0.4 so the second voice shows what it takes from the
    // first: the level less 2 dB and the character unchanged. The list has to hold the first voice
    // by then.
    first.level = -3.0;
    first.character = 0.7;
    voices.push_back(first);
    const auto second = harmony::newVoice(voices, 2, {});
    EXPECT_EQ(second.level, -5.0) << "2 dB below the first";
    EXPECT_EQ(second.character, 0.7);

    const auto& sets = harmony::harmonySets();
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[2].text, "Double, left and right");
    EXPECT_EQ(sets[2].voices[0].interval, 0);
    EXPECT_EQ(sets[2].voices[0].pan, -0.75);
    EXPECT_EQ(sets[2].voices[1].pan, 0.75);
    EXPECT_EQ(sets[2].voices[1].level, -7.0);
    EXPECT_EQ(sets[2].voices[1].character, 0.6);
}

TEST(HarmonyVoice, MuteAndSoloNeverBothOn)
{
    std::vector<HarmonyVoice> voices(3);
    voices[0].mute = true;
    harmony::toggleSolo(voices[0]);
    EXPECT_TRUE(voices[0].solo);
    EXPECT_FALSE(voices[0].mute) << "soloing a muted voice unmutes it";
    harmony::toggleMute(voices[0]);
    EXPECT_TRUE(voices[0].mute);
    EXPECT_FALSE(voices[0].solo);

    // Voice 0 was left muted above. Reset, it can be silent below only because voice 1 is soloed.
    voices[0] = {};
    harmony::toggleSolo(voices[1]);
    EXPECT_EQ((std::vector<bool> { harmony::voiceSilent(voices, 0), harmony::voiceSilent(voices, 1),
                                   harmony::voiceSilent(voices, 2) }),
              (std::vector<bool> { true, false, true }));
    // With the solo off again the other two voices sound, and the mute silences voice 1 alone.
    harmony::toggleSolo(voices[1]);
    harmony::toggleMute(voices[1]);
    EXPECT_EQ((std::vector<bool> { harmony::voiceSilent(voices, 0), harmony::voiceSilent(voices, 1),
                                   harmony::voiceSilent(voices, 2) }),
              (std::vector<bool> { false, true, false }));
}

TEST(HarmonyVoice, IntervalForADraggedPitch)
{
    constexpr int cMajor = 0; // C major's scale code
    // A 3rd-above voice on C4 (60): dragged to G4 it becomes a 5th (4 steps).
    EXPECT_EQ(harmony::intervalForPitch(60, 2, cMajor, 67), 4);
    EXPECT_EQ(harmony::intervalForPitch(60, 2, cMajor, 64), 2);
    // F#4 is off the scale: F4 (3 steps) and G4 (4) are a semitone away; 3
    // lies nearer the current 2.
    EXPECT_EQ(harmony::intervalForPitch(60, 2, cMajor, 66), 3);
    // 48 is C3, an octave under the lead: seven scale steps down, hence the negative sign.
    EXPECT_EQ(harmony::intervalForPitch(60, 2, cMajor, 48), -7);
}
