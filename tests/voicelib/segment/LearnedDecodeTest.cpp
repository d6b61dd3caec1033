/*
 * Checks how per-frame onset, offset and inside probabilities, together with a pitch and level
 * line, become notes. Curves draws both inputs by hand at 100 frames a second, decode hands them
 * to decodeLearned, and expectNotes compares start, length and kind. The last tests cover the
 * sensitivity scaling and the reading of the settings from JSON. One test changes an environment
 * variable of the whole process and has to clear it again, or pitch steps would stay off for later
 * decodes.
 */
#include "voicelib/segment/LearnedDecode.h"

#include "voicelib/notes/Units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace
{

using voice::LearnedDecode;
using voice::Note;

// Hand-built curves over a line of `frames` frames, voiced at 60 by default.
struct Curves
{
    explicit Curves(size_t frames) : onset(frames), offset(frames), inside(frames), midi(frames, 60.0), rms(frames, 0.1)
    {}

    // The vector must be one of this object's own curves. Returning the object lets a test chain
    // its peaks and spans.
    Curves& peak(std::vector<float>& v, size_t at, float height)
    {
        v[at] = height;
        return *this;
    }
    // The end frame is left out, so insideOver(10, 50) makes the note end at 0.50 s.
    Curves& insideOver(size_t from, size_t to, float value = 1.0f)
    {
        for (size_t k = from; k < to; ++k)
            inside[k] = value;
        return *this;
    }

    // Interleaves the curves as onset, offset, inside for each frame, the order decodeLearned
    // expects, so the result holds three values per frame.
    std::vector<float> probs() const
    {
        std::vector<float> p;
        for (size_t k = 0; k < onset.size(); ++k)
            p.insert(p.end(), { onset[k], offset[k], inside[k] });
        return p;
    }

    voice::Line line() const
    {
        voice::Line l;
        for (size_t k = 0; k < midi.size(); ++k)
        {
            voice::LineFrame f;
            f.time = static_cast<double>(k) * 0.01;
            // A NaN pitch stands for an unvoiced frame, which the line expresses as zero f0 and
            // zero confidence.
            f.f0 = std::isnan(midi[k]) ? 0.0 : voice::midiToHz(midi[k]);
            f.confidence = std::isnan(midi[k]) ? 0.0 : 0.9;
            f.rms = rms[k];
            l.frames.push_back(f);
        }
        return l;
    }

    std::vector<float> onset, offset, inside;
    std::vector<double> midi, rms;
};

// At 0.01 s a frame, min_note and min_gap are both 5 frames. With settle at 0, a note's pitch is
// taken from its first frame on.
LearnedDecode plainDecode()
{
    LearnedDecode d;
    d.onset = 0.5;
    d.inside = 0.5;
    d.offset = 0.5;
    d.min_note = 0.05;
    d.settle = 0.0;
    d.min_gap = 0.05;
    return d;
}

std::vector<Note> decode(const Curves& c, const LearnedDecode& d = plainDecode())
{
    return voice::decodeLearned(c.probs(), c.line(), d);
}

struct NoteSpan
{
    double start, length;
    // As the cases below show, 4 is a start from an onset peak, 1 a start from a rise of the
    // inside curve and 2 a start at a pitch step.
    int kind;
};

void expectNotes(const std::vector<Note>& notes, const std::vector<NoteSpan>& spans)
{
    // Stops this helper before the loop can index past the shorter vector. The calling test itself
    // goes on.
    ASSERT_EQ(notes.size(), spans.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(notes[i].start, spans[i].start, 1e-9);
        EXPECT_NEAR(notes[i].length, spans[i].length, 1e-9);
        EXPECT_EQ(notes[i].kind, spans[i].kind);
    }
}

TEST(DecodeLearned, StartsAndEnds)
{
    {
        SCOPED_TRACE("onset peak, inside falls");
        Curves c(100);
        c.peak(c.onset, 10, 0.9f).insideOver(10, 50);
        expectNotes(decode(c), { { 0.10, 0.40, 4 } });
    }
    {
        SCOPED_TRACE("offset peak ends the note early");
        Curves c(100);
        c.peak(c.onset, 10, 0.9f).peak(c.offset, 30, 0.8f).insideOver(10, 50);
        expectNotes(decode(c), { { 0.10, 0.20, 4 } });
    }
    {
        SCOPED_TRACE("an inside rise 2 frames after an onset peak is too close");
        Curves c(100);
        // The rise at frame 12 lies within min_gap of the peak at 10, so it starts no second note.
        // The first note also survives the two frames before inside rises.
        c.peak(c.onset, 10, 0.9f).insideOver(12, 50);
        expectNotes(decode(c), { { 0.10, 0.40, 4 } });
    }
    {
        SCOPED_TRACE("inside rise alone, then the next start ends the note");
        Curves c(100);
        c.insideOver(20, 90).peak(c.onset, 60, 0.9f);
        expectNotes(decode(c), { { 0.20, 0.40, 1 }, { 0.60, 0.30, 4 } });
    }
    {
        SCOPED_TRACE("min_gap 0.004 counts as one frame");
        Curves c(100);
        c.peak(c.onset, 10, 0.9f).peak(c.onset, 12, 0.9f).insideOver(10, 30);
        LearnedDecode d = plainDecode();
        // 0.004 s is 0.4 of a frame and would round to 0. Peaks two frames apart both start a
        // note, and min_note has to come down to 0.02 for the two-frame note to be kept.
        d.min_gap = 0.004;
        d.min_note = 0.02;
        expectNotes(decode(c, d), { { 0.10, 0.02, 4 }, { 0.12, 0.18, 4 } });
    }
    {
        SCOPED_TRACE("unvoiced notes and notes under min_note are dropped");
        Curves c(100);
        // The first note has no voiced frame, and the second lasts 4 frames where min_note asks
        // for 5.
        c.peak(c.onset, 10, 0.9f).insideOver(10, 40).peak(c.onset, 60, 0.9f).insideOver(60, 64);
        for (size_t k = 10; k < 40; ++k)
            c.midi[k] = std::nan("");
        EXPECT_TRUE(decode(c).empty());
    }
}

TEST(DecodeLearned, AdaptiveThreshold)
{
    // Five weak onset peaks of 0.1..0.3 under the fixed threshold 0.5.
    Curves c(300);
    const float heights[] = { 0.1f, 0.15f, 0.2f, 0.25f, 0.3f };
    for (size_t i = 0; i < 5; ++i)
        c.peak(c.onset, 20 + 50 * i, heights[i]);
    // Inside is high from frame 0 and so never rises, which leaves the onset peaks as the only
    // possible starts.
    c.insideOver(0, 300); // notes end at the next start
    LearnedDecode d = plainDecode();
    EXPECT_TRUE(decode(c, d).empty());

    d.adaptive = true;
    d.quantile = 0.5; // the median peak 0.2; x alpha 1 = 0.2
    d.alpha = 1.0;
    d.lo = 0.05;
    // The peak of exactly 0.2 counts as reaching the threshold. It is the third one, at frame 20 +
    // 50 * 2 = 120, hence the first start at 1.20 s.
    const auto notes = decode(c, d);
    ASSERT_EQ(notes.size(), 3u); // 0.2, 0.25 and 0.3
    EXPECT_NEAR(notes[0].start, 1.20, 1e-9);

    d.lo = 0.26; // the lower bound wins
    EXPECT_EQ(decode(c, d).size(), 1u);

    Curves four(300); // four peaks: the fixed threshold holds
    four.insideOver(0, 300);
    // These are the peaks 0.15 to 0.3. A median threshold would let some of them through, so the
    // empty result shows that four peaks are too few for the adaptive rule.
    for (size_t i = 0; i < 4; ++i)
        four.peak(four.onset, 20 + 50 * i, heights[i + 1]);
    d.lo = 0.05;
    EXPECT_TRUE(decode(four, d).empty());
}

TEST(DecodeLearned, PitchLeavesOutTheSettleTime)
{
    struct Case
    {
        size_t frames;
        double pitch;
    };
    // The first 4 frames sing 55, the rest 60: with settle 0.05 an 8-frame note
    // is pitched from frame s + 5, a 7-frame note from s (only 2 would remain).
    const Case cases[] = { { 8, 60.0 }, { 7, 55.0 } };
    for (const auto& cs : cases)
    {
        SCOPED_TRACE(cs.frames);
        Curves c(40);
        c.peak(c.onset, 10, 0.9f).insideOver(10, 10 + cs.frames);
        for (size_t k = 10; k < 14; ++k)
            c.midi[k] = 55.0;
        LearnedDecode d = plainDecode();
        d.settle = 0.05;
        // The 8-frame note keeps frames 15..17 after the settle time, all at 60. The 7-frame note
        // falls back to all its frames, four at 55 and three at 60. The expected 55 is the value
        // of the majority; a mean would be about 57.1.
        const auto notes = decode(c, d);
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NEAR(notes[0].pitch, cs.pitch, 1e-4);
    }
}

TEST(DecodeLearned, KeyRoundsToEvenAndVelocityFollowsLevel)
{
    Curves c(200);
    c.peak(c.onset, 10, 0.9f).insideOver(10, 50).peak(c.onset, 60, 0.9f).insideOver(60, 100);
    c.peak(c.onset, 110, 0.9f).insideOver(110, 150);
    for (size_t k = 0; k < 200; ++k)
    {
        // The changes at frames 55 and 105 fall in the pauses between the notes, so each note has
        // a single pitch and level.
        c.midi[k] = k < 55 ? 60.5 : k < 105 ? 61.5 : 62.25;
        c.rms[k] = k < 55 ? 0.01 : k < 105 ? std::pow(10.0, -30.0 / 20) : std::pow(10.0, -85.0 / 20);
    }
    const auto notes = decode(c);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].key, 60); // 60.5 to even
    EXPECT_EQ(notes[1].key, 62); // 61.5 to even
    EXPECT_EQ(notes[2].key, 62);
    // Levels -40, -30, -85 dB; the 95th percentile of three is the middle one.
    EXPECT_EQ(notes[0].velocity, 110);
    // The reference level of -40 dB maps to 110. A note 10 dB above it stops at the upper limit of
    // 127, and one 45 dB below it stops at the lower limit of 20.
    EXPECT_EQ(notes[1].velocity, 127);
    EXPECT_EQ(notes[2].velocity, 20);
}

TEST(DecodeLearned, PitchStepsUnlessSwitchedOff)
{
    // One held note: 60 then 62 from frame 80, a weak onset peak at the step.
    const auto held = [] {
        Curves c(160);
        // The peak of 0.3 is under the onset threshold of 0.5, so it can't start a note by itself.
        // It takes the change of pitch at the same frame to split the note there.
        c.peak(c.onset, 5, 0.9f).peak(c.onset, 80, 0.3f).insideOver(5, 150);
        for (size_t k = 80; k < 160; ++k)
            c.midi[k] = 62.0;
        return c;
    };
    Curves c = held();

    ::unsetenv("SORVANE_NO_PITCH_STEPS");
    const auto split = decode(c);
    expectNotes(split, { { 0.05, 0.75, 4 }, { 0.80, 0.70, 2 } });
    EXPECT_EQ(split[1].key, 62);

    ::setenv("SORVANE_NO_PITCH_STEPS", "", 1);
    // An empty value switches the steps off too: it counts that the variable is set, not what it
    // holds. The change works between two calls, so the variable isn't read just once per process.
    expectNotes(decode(c), { { 0.05, 1.45, 4 } });
    ::unsetenv("SORVANE_NO_PITCH_STEPS");

    // A step of half a semitone is no step.
    for (size_t k = 80; k < 160; ++k)
        c.midi[k] = 60.5;
    EXPECT_EQ(decode(c).size(), 1u);

    // The rules of a step at their figures, each changed from the held note
    // at the figure and just past it: the weak peak at frame 80 starts a
    // pitch-step note or none.
    const auto sing = [](Curves& x, size_t from, size_t to, double midi) {
        for (size_t k = from; k < to; ++k)
            x.midi[k] = midi;
    };
    // Moves the strong peak that starts the note. Inside still rises at frame 5, so a note of kind
    // 1 begins there and ends at the moved peak, and the distance to the step counts from that
    // peak.
    const auto movePeak = [](Curves& x, size_t from, size_t to) {
        x.onset[from] = 0.0f;
        x.onset[to] = 0.9f;
    };
    // Clears both signals, because a frame that is still inside or still voiced counts as held.
    const auto letGo = [](Curves& x, size_t at) {
        x.inside[at] = 0.0f;
        x.midi[at] = std::nan("");
    };
    // Rows come in pairs around a limit. With 4 of 20 frames off, the first 16 sorted deviations
    // are 0 and the step stands; with 5, only 15 are 0 and the 16th is 0.41, over the limit of
    // 0.4. Unvoicing frames 90..101 leaves 102..109, which is 8 voiced frames, and one more leaves
    // 7.
    const struct
    {
        const char* what;
        std::function<void(Curves&)> change;
        bool step;
    } rows[] = {
        { "a step of 0.81 semitone", [&](Curves& x) { sing(x, 80, 160, 60.81); }, true },
        { "a step of 0.79 semitone", [&](Curves& x) { sing(x, 80, 160, 60.79); }, false },
        { "the note started 25 frames before", [&](Curves& x) { movePeak(x, 5, 55); }, true },
        { "the note started 24 frames before", [&](Curves& x) { movePeak(x, 5, 56); }, false },
        { "the next start 30 frames after", [](Curves& x) { x.onset[110] = 0.9f; }, true },
        { "the next start 29 frames after", [](Curves& x) { x.onset[109] = 0.9f; }, false },
        // Before the step (frames 55..74), 20 frames on 60: the frame at 80 %
        // of their sorted deviations must lie within 0.4 semitone.
        { "6 of 20 frames 0.39 off before the step", [&](Curves& x) { sing(x, 55, 61, 60.39); }, true },
        { "4 of 20 frames 0.41 off before the step", [&](Curves& x) { sing(x, 55, 59, 60.41); }, true },
        { "5 of 20 frames 0.41 off before the step", [&](Curves& x) { sing(x, 55, 60, 60.41); }, false },
        // After the step (frames 90..109): at least 8 voiced frames.
        { "8 voiced frames after the step", [&](Curves& x) { sing(x, 90, 102, std::nan("")); }, true },
        { "7 voiced frames after the step", [&](Curves& x) { sing(x, 90, 103, std::nan("")); }, false },
        // Held from 25 frames before to 29 after: inside or voiced throughout.
        { "let go 29 frames after the step", [&](Curves& x) { letGo(x, 109); }, false },
        { "let go 30 frames after the step", [&](Curves& x) { letGo(x, 110); }, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Each row starts from a new held note, so the changes don't add up. The curves in c no
        // longer serve, as their second half is now at 60.5.
        Curves x = held();
        row.change(x);
        // Rows that move or add a strong peak also change the other notes, so only the notes of
        // kind 2 are gathered.
        std::vector<double> stepStarts;
        for (const auto& note : decode(x))
            if (note.kind == 2)
                stepStarts.push_back(note.start);
        ASSERT_EQ(stepStarts.size(), row.step ? 1u : 0u);
        if (row.step)
        {
            EXPECT_NEAR(stepStarts[0], 0.80, 1e-9);
        }
    }
}

TEST(DecodeLearned, ProbabilitiesMustMatchTheLine)
{
    Curves c(10);
    auto probs = c.probs();
    // Leaves 29 values for 10 frames, where three per frame are required.
    probs.pop_back();
    try
    {
        voice::decodeLearned(probs, c.line(), plainDecode());
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "decodeLearned: the probabilities and the line differ in frames");
    }
}

TEST(WithSensitivity, ScalesThresholds)
{
    struct Case
    {
        double sensitivity, onset, alpha, lo;
    };
    // The factor is 4 at sensitivity 0, 1 at 0.5 and 0.25 at 1, and values outside 0..1 act like
    // the nearer end. At 0 the onset would be 0.3 * 4 = 1.2 but is held at 0.95, while alpha and
    // lo take the full factor.
    const Case cases[] = {
        { 0.5, 0.3, 1.0, 0.1 },  { 1.0, 0.075, 0.25, 0.025 }, { 2.0, 0.075, 0.25, 0.025 },
        { 0.0, 0.95, 4.0, 0.4 }, { -1.0, 0.95, 4.0, 0.4 },
    };
    LearnedDecode d;
    d.onset = 0.3;
    d.alpha = 1.0;
    d.lo = 0.1;
    d.inside = 0.42;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sensitivity);
        const auto s = voice::withSensitivity(d, c.sensitivity);
        EXPECT_NEAR(s.onset, c.onset, 1e-12);
        EXPECT_NEAR(s.alpha, c.alpha, 1e-12);
        EXPECT_NEAR(s.lo, c.lo, 1e-12);
        EXPECT_EQ(s.inside, 0.42);
    }
}

TEST(ReadLearnedDecode, Table)
{
    const std::string full = R"({"decode": {"onset": 0.4, "inside": 0.6, "offset": 0.35, "min_note": 0.06,
        "settle": 0.04, "min_gap": 0.05}, "adaptive": {"alpha": 0.8, "quantile": 0.7, "lo": 0.12}})";
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        // The values expected after the call, also when it fails.
        double onset, settle, quantile, lo;
        bool adaptive;
    };
    // The adaptive block is accepted beside decode or within it, and its presence turns the
    // adaptive threshold on. A failed read can leave new values behind: the quantile of 1.5 and
    // the settle of -0.01 are stored although they are refused, and a missing settle ends up as 0.
    // A caller must therefore check the result before using the settings. Without a decode block,
    // or with text that can't be parsed, the checked fields stay as they were.
    const Case cases[] = {
        { "full", full, true, 0.4, 0.04, 0.7, 0.12, true },
        { "no adaptive", R"({"decode": {"onset": 0.4, "inside": 0.6, "offset": 0.35, "min_note": 0.06,
            "settle": 0.04, "min_gap": 0.05}})",
          true, 0.4, 0.04, -1, -1, false },
        { "adaptive without lo", R"({"decode": {"onset": 0.4, "inside": 0.6, "offset": 0.35, "min_note": 0.06,
            "settle": 0.04, "min_gap": 0.05, "adaptive": {"alpha": 1, "quantile": 0.5}}})",
          true, 0.4, 0.04, 0.5, -1, true },
        { "missing settle", R"({"decode": {"onset": 0.4, "inside": 0.6, "offset": 0.35, "min_note": 0.06,
            "min_gap": 0.05}})",
          false, 0.4, 0.0, -1, -1, false },
        { "no decode", R"({"split": {"gpu": 1, "cpu": 1}})", false, -1, -1, -1, -1, false },
        { "quantile above 1", R"({"decode": {"onset": 0.4, "inside": 0.6, "offset": 0.35, "min_note": 0.06,
            "settle": 0.04, "min_gap": 0.05}, "adaptive": {"alpha": 1, "quantile": 1.5}})",
          false, 0.4, 0.04, 1.5, -1, true },
        { "negative settle", R"({"decode": {"onset": 0.4, "inside": 0.6, "offset": 0.35, "min_note": 0.06,
            "settle": -0.01, "min_gap": 0.05}})",
          false, 0.4, -0.01, -1, -1, false },
        { "min_gap beyond an int of frames", R"({"decode": {"onset": 0.4, "inside": 0.6, "offset": 0.35,
            "min_note": 0.06, "settle": 0.04, "min_gap": 1e300}})",
          false, 0.4, 0.04, -1, -1, false },
        { "a number beyond double range makes the file unreadable", R"({"decode": {"onset": 1e999, "inside": 0.6,
            "offset": 0.35, "min_note": 0.06, "settle": 0.04, "min_gap": 0.05}})",
          false, -1, -1, -1, -1, false },
        { "not JSON", R"({"decode": {"onset": 0.4, "inside": 0.6 "offset": 0.35}})", false, -1, -1, -1, -1, false },
    };
    const std::string path = ::testing::TempDir() + "segmenter.json";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::ofstream(path) << c.text;
        LearnedDecode d;
        // A field that still holds -1 afterwards was not written by the read, as with lo when the
        // adaptive block leaves it out.
        d.onset = d.settle = d.quantile = d.lo = -1;
        d.adaptive = false;
        EXPECT_EQ(voice::readLearnedDecode(path, d), c.ok);
        EXPECT_EQ(d.onset, c.onset);
        EXPECT_EQ(d.settle, c.settle);
        EXPECT_EQ(d.quantile, c.quantile);
        EXPECT_EQ(d.lo, c.lo);
        EXPECT_EQ(d.adaptive, c.adaptive);
    }
}

} // namespace
