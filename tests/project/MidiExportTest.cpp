#include "project/MidiExport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
voice::Note note(double start, double length, int key, int velocity = 90, double pitch = -1.0)
{
    voice::Note n;
    n.start = start;
    n.length = length;
    n.key = key;
    n.velocity = velocity;
    n.pitch = pitch < 0.0 ? key : pitch;
    return n;
}

std::shared_ptr<AnalysisResult> take(std::vector<voice::Note> notes, double offset = 0.0)
{
    auto r = std::make_shared<AnalysisResult>();
    r->notes = std::move(notes);
    r->offset = offset;
    r->length = 20.0;
    r->name = "verse.wav";
    return r;
}

/** The file as a DAW reads it: written, then parsed back. */
juce::MidiFile writtenAndRead(const juce::MidiFile& midi)
{
    const auto file = juce::File::createTempFile(".mid");
    const auto written = writeMidiFile(file, midi);
    EXPECT_TRUE(written.wasOk()) << written.getErrorMessage();
    juce::MidiFile back;
    juce::FileInputStream in(file);
    EXPECT_TRUE(back.readFrom(in));
    file.deleteFile();
    EXPECT_EQ(back.getTimeFormat(), 960);
    return back;
}

juce::MidiFile trackFile(const MidiTrackSource& source)
{
    return writtenAndRead(midiFileOf(midiTrack(source)));
}

struct Event
{
    double tick;
    juce::MidiMessage message;
};

std::vector<Event> events(const juce::MidiFile& f, int track, const std::function<bool(const juce::MidiMessage&)>& kind)
{
    std::vector<Event> out;
    for (const auto* e : *f.getTrack(track))
        if (kind(e->message))
            out.push_back({ e->message.getTimeStamp(), e->message });
    return out;
}

std::vector<Event> tempos(const juce::MidiFile& f, int track = 0)
{
    return events(f, track, [](const juce::MidiMessage& m) { return m.isTempoMetaEvent(); });
}

std::vector<Event> meters(const juce::MidiFile& f, int track = 0)
{
    return events(f, track, [](const juce::MidiMessage& m) { return m.isTimeSignatureMetaEvent(); });
}

std::vector<Event> noteOns(const juce::MidiFile& f, int track = 0)
{
    return events(f, track, [](const juce::MidiMessage& m) { return m.isNoteOn(); });
}

std::vector<Event> noteOffs(const juce::MidiFile& f, int track = 0)
{
    return events(f, track, [](const juce::MidiMessage& m) { return m.isNoteOff(); });
}

int microseconds(const juce::MidiMessage& m)
{
    return static_cast<int>(std::lround(m.getTempoSecondsPerQuarterNote() * 1e6));
}

void expectMeter(const Event& e, double tick, int numerator, int denominator)
{
    int n = 0, d = 0;
    e.message.getTimeSignatureInfo(n, d);
    EXPECT_EQ(e.tick, tick);
    EXPECT_EQ(n, numerator);
    EXPECT_EQ(d, denominator);
}

TempoChange change(double time, double ppq, double bpm, double barStart, int numerator, int denominator)
{
    return { time, ppq, bpm, barStart, numerator, denominator };
}
} // namespace

// The DAW's tempo log: 120 bpm in 4/4 for two bars, then 90 bpm in 7/8.
TEST(MidiExport, TheTempoLogGivesTheDawsTempoAndMeters)
{
    MidiTrackSource source;
    source.result = take({ note(0.0, 0.5, 60), note(4.0, 0.5, 62) }, 1.0);
    source.tempo.entries = { change(0.0, 0.0, 120.0, 0.0, 4, 4), change(2.0, 4.0, 120.0, 4.0, 4, 4),
                             change(4.0, 8.0, 90.0, 8.0, 7, 8) };
    source.tempo.changes = { source.tempo.entries[0], source.tempo.entries[2] };

    const auto f = trackFile(source);
    ASSERT_EQ(f.getNumTracks(), 1);
    const auto t = tempos(f);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].tick, 0.0);
    EXPECT_EQ(microseconds(t[0].message), 500000);
    EXPECT_EQ(t[1].tick, 7680.0);
    EXPECT_EQ(microseconds(t[1].message), 666667);
    const auto m = meters(f);
    ASSERT_EQ(m.size(), 2u);
    expectMeter(m[0], 0.0, 4, 4);
    expectMeter(m[1], 7680.0, 7, 8);

    // Notes at 1.0 s and 5.0 s of the timeline: quarter 2, and a second at
    // 90 bpm after quarter 8.
    const auto on = noteOns(f);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0].tick, 1920.0);
    EXPECT_EQ(on[1].tick, 9120.0);
    EXPECT_EQ(on[0].message.getChannel(), 1);

    // A note before the log's quarter 0 moves the grid back by a whole bar.
    source.result = take({ note(0.0, 0.5, 60) }, -0.5);
    const auto early = trackFile(source);
    EXPECT_EQ(noteOns(early)[0].tick, 3840.0 - 960.0);
    EXPECT_EQ(tempos(early)[1].tick, 7680.0 + 3840.0);
}

// A time signature goes out where the meter changes or where only the bar
// phase moves, on the change's bar line when that lies after the log's
// previous entry. 120 bpm throughout: 960 ticks a quarter, two a second.
TEST(MidiExport, AMeterGoesOutWhereTheBarMovesOnItsBarLine)
{
    struct Meter
    {
        double tick;
        int numerator, denominator;
    };
    const struct
    {
        const char* name;
        std::vector<TempoChange> entries;
        std::vector<size_t> changes; ///< indices into entries
        std::vector<Meter> meters;
    } rows[] = {
        { "4/4 with its bar line moved by two quarters",
          { change(0.0, 0.0, 120.0, 0.0, 4, 4), change(3.0, 6.0, 120.0, 6.0, 4, 4) },
          { 0, 1 },
          { { 0.0, 4, 4 }, { 5760.0, 4, 4 } } },
        { "a bar line 0.00005 quarters past a whole bar agrees",
          { change(0.0, 0.0, 120.0, 0.0, 4, 4), change(2.0, 4.0, 120.0, 4.00005, 4, 4) },
          { 0, 1 },
          { { 0.0, 4, 4 } } },
        { "and one 0.00005 quarters before it",
          { change(0.0, 0.0, 120.0, 0.0, 4, 4), change(2.0, 4.0, 120.0, 3.99995, 4, 4) },
          { 0, 1 },
          { { 0.0, 4, 4 } } },
        { "one 0.0002 quarters past it does not",
          { change(0.0, 0.0, 120.0, 0.0, 4, 4), change(2.0, 4.0, 120.0, 4.0002, 4, 4) },
          { 0, 1 },
          { { 0.0, 4, 4 }, { 3840.0, 4, 4 } } },
        { "3/4 from a quarter into its bar: back on the bar line",
          { change(0.0, 0.0, 120.0, 0.0, 4, 4), change(2.5, 5.0, 120.0, 4.0, 3, 4) },
          { 0, 1 },
          { { 0.0, 4, 4 }, { 3840.0, 3, 4 } } },
        { "the same with its bar line at the log's previous entry: at the change",
          { change(0.0, 0.0, 120.0, 0.0, 4, 4), change(2.0, 4.0, 120.0, 4.0, 4, 4),
            change(2.5, 5.0, 120.0, 4.0, 3, 4) },
          { 0, 2 },
          { { 0.0, 4, 4 }, { 4800.0, 3, 4 } } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        MidiTrackSource source;
        source.result = take({ note(0.0, 0.5, 60) }, 1.0);
        source.tempo.entries = row.entries;
        for (const auto i : row.changes)
            source.tempo.changes.push_back(row.entries[i]);
        const auto f = trackFile(source);
        EXPECT_EQ(tempos(f).size(), 1u);
        const auto m = meters(f);
        EXPECT_EQ(m.size(), row.meters.size());
        for (size_t i = 0; i < std::min(m.size(), row.meters.size()); ++i)
            expectMeter(m[i], row.meters[i].tick, row.meters[i].numerator, row.meters[i].denominator);
    }
}

TEST(MidiExport, WithoutTempoItIs120BpmFromZero)
{
    MidiTrackSource source;
    source.result = take({ note(0.5, 0.25, 64) }, 0.5);
    const auto f = trackFile(source);
    const auto t = tempos(f);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].tick, 0.0);
    EXPECT_EQ(microseconds(t[0].message), 500000);
    EXPECT_TRUE(meters(f).empty());
    EXPECT_EQ(noteOns(f)[0].tick, 1920.0);
    EXPECT_EQ(noteOffs(f)[0].tick, 2400.0);

    // A take without notes still gives a file with its tempo.
    source.result = take({});
    EXPECT_EQ(tempos(trackFile(source)).size(), 1u);
}

// The singer's beats: one tempo event a beat; notes before the first beat land
// on tick 0, notes after the last follow the last beat's length.
TEST(MidiExport, TheSingersBeatsCarryTheTempo)
{
    auto r = take({ note(0.2, 0.3, 60), note(1.25, 0.25, 62), note(8.0, 0.5, 64) });
    r->tempo = { 120.0, 4, 4, 1.0, true };
    for (int i = 0; i < 9; ++i)
        r->beats.push_back(1.0 + 0.5 * i);
    MidiTrackSource source;
    source.result = r;
    source.tempo.tempoSource = 1;

    const auto f = trackFile(source);
    const auto t = tempos(f);
    ASSERT_EQ(t.size(), 12u); // three bars of four beats
    for (size_t k = 0; k < t.size(); ++k)
    {
        EXPECT_EQ(t[k].tick, 960.0 * static_cast<double>(k));
        EXPECT_EQ(microseconds(t[k].message), 500000);
    }
    ASSERT_EQ(meters(f).size(), 1u);
    expectMeter(meters(f)[0], 0.0, 4, 4);

    const auto on = noteOns(f);
    ASSERT_EQ(on.size(), 3u);
    EXPECT_EQ(on[0].tick, 0.0);
    EXPECT_EQ(noteOffs(f)[0].tick, 1.0); // ends before the first beat too: one tick long
    EXPECT_EQ(on[1].tick, 480.0);
    EXPECT_EQ(on[2].tick, 13440.0); // a second after the last beat at 7.0 s

    // With the setting off, the singing's own grid at a fixed tempo.
    source.tempo.followSingerTempo = false;
    source.tempo.grid = barGridWithoutLog({ 1, 0, 120.0, false, {}, r.get() });
    const auto fixed = trackFile(source);
    ASSERT_EQ(tempos(fixed).size(), 1u);
    EXPECT_EQ(microseconds(tempos(fixed)[0].message), 500000);
    expectMeter(meters(fixed)[0], 0.0, 4, 4);
    EXPECT_EQ(noteOns(fixed)[1].tick, 0.0 + (1.25 - (1.0 - 2.0)) * 1920.0); // a bar back: notes start before bar 1
}

TEST(MidiExport, HostTempoAndFixedTempoAreRegularGrids)
{
    const auto r = take({ note(1.0, 0.5, 60) });
    MidiTrackSource source;
    source.result = r;
    source.tempo.host = { true, 100.0, 6, 8, 0.25 };
    source.tempo.grid = barGridWithoutLog({ 0, 0, 120.0, false, source.tempo.host, r.get() });
    const auto host = trackFile(source);
    EXPECT_EQ(microseconds(tempos(host)[0].message), 600000);
    expectMeter(meters(host)[0], 0.0, 6, 8);
    EXPECT_EQ(noteOns(host)[0].tick, std::round((1.0 - 0.25) * 960.0 / 0.6));

    // A fixed tempo: notes more than a bar before the origin land on tick 0.
    source.result = take({ note(0.0, 0.5, 60), note(2.0, 0.5, 62), note(4.0, 0.5, 64) });
    source.tempo.tempoSource = 2;
    source.tempo.grid = { true, 4.0, 0.5, 4, {} };
    const auto fixed = trackFile(source);
    EXPECT_EQ(microseconds(tempos(fixed)[0].message), 500000);
    expectMeter(meters(fixed)[0], 0.0, 4, 4);
    const auto on = noteOns(fixed);
    EXPECT_EQ(on[0].tick, 0.0);
    EXPECT_EQ(on[1].tick, 0.0);
    EXPECT_EQ(on[2].tick, 3840.0);
}

TEST(MidiExport, SnapKeepsNotesAtLeastASixteenth)
{
    MidiTrackSource source;
    source.result = take({ note(1.0, 0.01, 60), note(2.0, 0.0001, 62), note(3.07, 0.5, 64) });
    source.options.snap = true;
    auto f = trackFile(source);
    auto on = noteOns(f), off = noteOffs(f);
    EXPECT_EQ(on[0].tick, 1920.0);
    EXPECT_EQ(off[0].tick, 1920.0 + 240.0);
    EXPECT_EQ(on[2].tick, 5760.0 + 240.0); // 3.07 s = 5894.4 ticks, the nearest 16th
    EXPECT_EQ(off[2].tick, 6960.0);

    source.options.snap = false;
    f = trackFile(source);
    on = noteOns(f);
    off = noteOffs(f);
    EXPECT_EQ(off[1].tick - on[1].tick, 1.0); // at least one tick
}

TEST(MidiExport, ANoteEndingWithinATickOfTheNextOfItsKeyEndsBeforeItStarts)
{
    // At 120 bpm 0.0002 s is 0.384 ticks: the first note ends after the
    // second begins, and both land on tick 1920.
    MidiTrackSource source;
    source.result = take({ note(0.5, 0.5002, 60), note(1.0, 0.5, 60) });
    source.options.velocity = false;
    for (const auto& file : { midiFileOf(midiTrack(source)), mergedMidiFile({ { "Lead", midiTrack(source) } }) })
    {
        const auto& track = *file.getTrack(0);
        std::vector<std::pair<double, bool>> notes; // tick, on
        for (const auto* e : track)
            if (e->message.isNoteOnOrOff())
                notes.emplace_back(e->message.getTimeStamp(), e->message.isNoteOn());
        const std::vector<std::pair<double, bool>> expected {
            { 960.0, true }, { 1920.0, false }, { 1920.0, true }, { 2880.0, false }
        };
        EXPECT_EQ(notes, expected);
    }
}

TEST(MidiExport, PitchFollowsCorrectionAndVelocityFollowsLoudness)
{
    auto r = take({ note(0.0, 0.5, 61, 0, 61.2), note(1.0, 0.5, 61, 64, 61.2), note(2.0, 0.5, 61, 127, 61.2),
                    note(3.0, 0.5, 61, 90, 61.2), note(4.0, 0.5, 127, 90, 127.0) });
    MidiTrackSource source;
    source.result = r;
    NoteEdit corrected;
    corrected.correction = 0.5;
    corrected.scale = 0; // C major: 61.2 goes to D
    NoteEdit shifted;
    shifted.cents = 150.0;
    shifted.correction = 0.4;
    NoteEdit drawnHard;
    drawnHard.hardTune = true;
    drawnHard.scale = 0;
    drawnHard.penLine = { 60.0f };
    drawnHard.cents = -100.0;
    NoteEdit high;
    high.cents = 400.0;
    source.edits = { { 1, corrected }, { 2, shifted }, { 3, drawnHard }, { 4, high } };

    auto on = noteOns(trackFile(source));
    ASSERT_EQ(on.size(), 5u);
    const int keys[] = { 61, 62, 63, 60, 127 };
    const int velocities[] = { 1, 64, 127, 90, 90 };
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(on[i].message.getNoteNumber(), keys[i]) << i;
        EXPECT_EQ(on[i].message.getVelocity(), velocities[i]) << i;
    }
    source.options.velocity = false;
    on = noteOns(trackFile(source));
    for (const auto& e : on)
        EXPECT_EQ(e.message.getVelocity(), 100);
}

// The export reads an edit as the render does: values out of range are
// brought into it, values that are not numbers count as unset, and a note
// with no sung pitch starts from its key (a corrected one used to go out as
// MIDI note 0).
TEST(MidiExport, NotesGoOutWhereTheRenderPutsThem)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* what;
        double pitch;
        int key;
        double cents, correction;
        int expected;
    } cases[] = {
        { "an offset beyond four octaves moves four", 60.0, 60, 6000.0, 0.0, 108 },
        { "an offset that is not a number, corrected", 61.2, 61, nan, 1.0, 62 },
        { "an offset that is not a number, uncorrected", 61.2, 61, nan, 0.0, 61 },
        { "no sung pitch, corrected: from its key", 0.0, 61, 0.0, 1.0, 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MidiTrackSource source;
        source.result = take({ note(0.0, 0.5, c.key, 90, c.pitch) });
        NoteEdit e;
        e.cents = c.cents;
        e.correction = c.correction;
        e.scale = 0; // C major
        source.edits = { { 0, e } };
        const auto on = noteOns(trackFile(source));
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].message.getNoteNumber(), c.expected);
    }
}

// Bends follow the pitch line within +-2 semitones, only for steps of more
// than 81, and never at or after the note's end.
TEST(MidiExport, BendsFollowThePitchLineInsideTheNote)
{
    const auto r = take({ note(1.0, 0.56, 60) });
    std::vector<double> line(300, 0.0);
    const auto hz = [](double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); };
    for (int j = 100; j < 160; ++j)
        line[static_cast<size_t>(j)] = hz(60.0);
    line[105] = hz(60.01); // a step of 41: not sent
    line[110] = hz(60.5);  // sent: 8192 + 0.5 x 4095.5
    line[120] = hz(57.0);  // below the range: 1
    line[152] = hz(62.0);  // after the snapped note-off: dropped
    const TimeMapping twoBeatsASecond = [](double t) { return std::max(t * 1920.0, 0.0); };

    juce::MidiMessageSequence seq;
    midiTrackEvents(seq, *r, {}, { true, true, true }, line, twoBeatsASecond);
    seq.updateMatchedPairs();
    const auto f = writtenAndRead(midiFileOf(seq));

    const auto controllers = events(f, 0, [](const juce::MidiMessage& m) { return m.isController(); });
    ASSERT_EQ(controllers.size(), 6u);
    const int set[][2] = { { 101, 0 }, { 100, 0 }, { 6, 2 }, { 38, 0 }, { 101, 127 }, { 100, 127 } };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(controllers[i].tick, 0.0);
        EXPECT_EQ(controllers[i].message.getControllerNumber(), set[i][0]);
        EXPECT_EQ(controllers[i].message.getControllerValue(), set[i][1]);
    }

    const double noteOff = noteOffs(f)[0].tick;
    EXPECT_EQ(noteOff, 2880.0); // 1.56 s = 2995.2 ticks, snapped down
    const auto wheels = events(f, 0, [](const juce::MidiMessage& m) { return m.isPitchWheel(); });
    std::vector<std::pair<double, int>> got;
    for (const auto& w : wheels)
        got.emplace_back(w.tick, w.message.getPitchWheelValue());
    const std::vector<std::pair<double, int>> expected = {
        { 1920.0, 8192 },                            // centred at the note's start
        { 1.10 * 1920.0, 10240 },                    // half a semitone up
        { 1.11 * 1920.0, 8192 },                     // back
        { 1.20 * 1920.0, 1 },                        // three below: the bottom of the range
        { 1.21 * 1920.0, 8192 },  { noteOff, 8192 }, // centred once after the last note
    };
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_NEAR(got[i].first, expected[i].first, 0.5) << i;
        EXPECT_EQ(got[i].second, expected[i].second) << i;
    }
}

TEST(MidiExport, AllTracksGetTheirOwnChannelAndOnlyTheFirstTheTempo)
{
    std::vector<NamedMidiTrack> tracks;
    for (int i = 0; i < 17; ++i)
    {
        MidiTrackSource source;
        source.result = take({ note(0.5 * i, 0.25, 60 + i) });
        tracks.push_back({ "Track " + juce::String(i + 1), midiTrack(source) });
    }
    const auto f = writtenAndRead(mergedMidiFile(tracks));
    ASSERT_EQ(f.getNumTracks(), 17);
    const int channels[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 1, 2 };
    for (int t = 0; t < 17; ++t)
    {
        SCOPED_TRACE(t);
        const auto& first = f.getTrack(t)->getEventPointer(0)->message;
        ASSERT_TRUE(first.isTextMetaEvent());
        EXPECT_EQ(first.getMetaEventType(), 3);
        EXPECT_EQ(first.getTextFromTextMetaEvent(), "Track " + juce::String(t + 1));
        const auto on = noteOns(f, t);
        ASSERT_EQ(on.size(), 1u);
        EXPECT_EQ(on[0].message.getChannel(), channels[t]);
        EXPECT_EQ(noteOffs(f, t)[0].message.getChannel(), channels[t]);
        EXPECT_EQ(tempos(f, t).size(), t == 0 ? 1u : 0u);
    }

    // The first track's mapping times a later track's notes.
    MidiTrackSource first, second;
    first.result = take({ note(1.0, 0.5, 60) });
    first.tempo.tempoSource = 2;
    first.tempo.grid = { true, 0.0, 1.0, 4, {} }; // 60 bpm
    second.result = take({ note(1.0, 0.5, 60) });
    TimeMapping shared;
    midiTrack(first, nullptr, &shared);
    ASSERT_TRUE(shared);
    const auto laidOn = midiTrack(second, &shared);
    double on = -1.0;
    for (const auto* e : laidOn)
        if (e->message.isNoteOn())
            on = e->message.getTimeStamp();
    EXPECT_EQ(on, 960.0);
}
