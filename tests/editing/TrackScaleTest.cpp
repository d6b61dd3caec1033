// The track's scale as values: its names, which codes are scales, the notes
// that follow a change, the take's-key offer and the one-note summary, and
// the other instances' scales read from their files.
#include "editing/TrackScale.h"

#include <gtest/gtest.h>

using namespace trackscale;

namespace
{
// The low twelve bits hold the notes that are In, the next twelve the Left ones, and kCustomBit
// sits above both. Nothing is masked, so a value wider than twelve bits would spill into the
// neighbouring field.
constexpr int custom(int in, int left = 0)
{
    return kCustomBit | (left << 12) | in;
}
} // namespace

// Codes 0 to 11 are the majors upwards from C and 12 to 23 the minors, so 21 is 12 + 9, A minor. A
// custom scale gets the name of the first key with the same In notes, and the number of Left notes
// is added after it.
TEST(TrackScale, Names)
{
    const int cMajor = keyPitchClasses(0);
    const struct
    {
        int code;
        const char* name;
    } cases[] = {
        { -1, "Chromatic" },
        { -12345, "Chromatic" },
        { 0, "C major" },
        { 9, "A major" },
        { 6, "F# major" },
        { 15, "Eb minor" },
        { 21, "A minor" },
        { 22, "Bb minor" },
        { custom(cMajor), "C major" },
        { custom(keyPitchClasses(21)), "C major" },       // A minor's notes: the majors come first
        { custom(keyPitchClasses(14)), "F major" },       // D minor's notes are F major's
        { custom(kAllPitchClasses), "Chromatic" },        // every note In
        { custom(0b1, 0b111000), "Custom +3 left" },      // matches no key
        { custom(cMajor, 0b1000010), "C major +2 left" }, // the left notes play no part in the match
        { custom(0), "Custom" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaleName(c.code), c.name) << c.code;
}

// Valid are negative 32-bit values, 0 to 23, and codes with the custom bit and nothing above it.
// The check takes 64 bits so that a wide number is refused before it is narrowed: 1 << 40 cut to
// 32 bits would be 0 and pass as C major.
TEST(TrackScale, OnlyScalesAreValidCodes)
{
    const struct
    {
        int64_t code;
        bool valid;
    } cases[] = {
        { -1, true },
        { INT32_MIN, true },
        { 0, true },
        { 23, true },
        { 24, false },
        { 100, false },
        { kCustomBit, true },
        { 0x1FFFFFF, true },
        { 0xFFFFFF, false },
        { 0x2000000, false },
        { 0x3000000, false },
        { int64_t { 1 } << 40, false },
        { int64_t { INT32_MIN } - 1, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidScaleCode(c.code), c.valid) << c.code;
}

// A record follows when it carries the old scale and has Correction or Hard tune on. The changed
// records come back in a new map, and the input keeps its stamps.
TEST(TrackScale, OnlyNotesTunedUnderTheOldScaleFollowIt)
{
    constexpr int dMajor = 2, eMajor = 4;
    std::map<int, NoteEdit> edits;
    edits[0].correction = 0.5;
    edits[0].scale = dMajor; // follows
    edits[1].hardTune = true;
    edits[1].scale = dMajor; // follows
    edits[2].cents = 30;
    edits[2].scale = dMajor; // no Correction, no Hard tune: keeps its stamp
    edits[3].correction = 1.0;
    edits[3].scale = custom(0b101); // tuned under another scale
    int changed = -1;
    const auto out = followScale(edits, dMajor, eMajor, changed);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(out.at(0).scale, eMajor);
    EXPECT_EQ(out.at(1).scale, eMajor);
    EXPECT_EQ(out.at(2).scale, dMajor);
    EXPECT_EQ(out.at(3).scale, custom(0b101));

    // Works on the original map again, where nothing is stamped E major. The count is set anew on
    // each call, not added to, so the earlier 2 becomes 0.
    followScale(edits, eMajor, dMajor, changed);
    EXPECT_EQ(changed, 0);
}

TEST(TrackScale, TakeKeyOfferAndOneNoteSummary)
{
    AnalysisResult r;
    voice::Note n;
    n.start = 0.0;
    n.length = 0.35;
    n.pitch = 69.0;
    r.notes = { n };
    // Tonic 9 with the minor flag set gives the code 12 + 9 = 21. The key alone offers nothing
    // until keyFound is set as well.
    r.key = { 9, true };
    EXPECT_EQ(takeKeyOffer(&r, -1), "") << "no key found";
    r.keyFound = true;
    EXPECT_EQ(takeKeyCode(&r), 21);
    EXPECT_EQ(takeKeyOffer(&r, -1), "Use A minor (the take's key)");
    EXPECT_EQ(takeKeyOffer(&r, 21), "") << "the track is in the take's key";
    r.notes.clear();
    EXPECT_EQ(takeKeyOffer(&r, -1), "") << "no notes";

    // A juce::String built from a plain char literal expects ASCII, so characters beyond that must
    // go through fromUTF8.
    const auto minus = juce::String::fromUTF8("\xe2\x88\x92");
    const auto dot = juce::String::fromUTF8("  \xc2\xb7  ");
    NoteEdit e;
    e.cents = 30;
    EXPECT_EQ(noteSummary(n, e), "A4  +30 c" + dot + "350 ms");
    e.cents = -130;
    // 69 - 1.30 is 67.70. The nearest semitone is 68, G#4, and the remainder of -0.30 is shown as
    // 30 cents below it.
    EXPECT_EQ(noteSummary(n, e), "G#4  " + minus + "30 c" + dot + "350 ms");
    e.cents = 30;
    e.correction = 1.0;
    e.scale = 0;
    EXPECT_EQ(noteSummary(n, e), "A4  +0 c" + dot + "350 ms") << "the corrected pitch";
    n.pitch = 10.0;
    // The octave is the pitch divided by 12, rounded down, less one: 10 falls in octave -1, as 69
    // falls in 4.
    EXPECT_EQ(noteSummary(n, NoteEdit {}), "A#-1  +0 c" + dot + "350 ms");

    // Only exactly one selected note of the take is summed up.
    r.notes = { n, n };
    // Only the second note has a record. Its 30 cents raise 10 to 10.3, and full correction onto C
    // major picks 11, which is 0.7 away, over 9, which is 1.3 away: B-1.
    std::map<int, NoteEdit> edits { { 1, e } };
    EXPECT_EQ(selectionSummary(&r, { 0 }, edits), "A#-1  +0 c" + dot + "350 ms") << "a default record";
    EXPECT_EQ(selectionSummary(&r, { 1 }, edits), "B-1  +0 c" + dot + "350 ms") << "its record: onto C major";
    EXPECT_EQ(selectionSummary(&r, { 0, 1 }, edits), "");
    EXPECT_EQ(selectionSummary(&r, {}, edits), "");
    EXPECT_EQ(selectionSummary(&r, { 2 }, edits), "");
    EXPECT_EQ(selectionSummary(nullptr, { 0 }, edits), "");
}

TEST(TrackScale, OtherInstancesScales)
{
    constexpr int64_t now = 1'800'000'000'000;
    // Times are in milliseconds, and the default age of one second is well within the six seconds
    // for which a file counts.
    const auto file = [](std::string name, std::string text, int64_t age = 1000) {
        return InstanceFile { std::move(name), now - age, std::move(text) };
    };
    const auto scales = [](const std::vector<OtherScale>& v) {
        std::vector<int32_t> s;
        for (const auto& o : v)
            s.push_back(o.scale);
        return s;
    };
    constexpr int cMinor = 12, dMajor = 2;

    // Two in C minor and one in D major, the track in D major: one item,
    // the first C-minor instance.
    auto v = otherScales({ file("a.json", R"({"name":"Lead","scale":12})"),
                           file("b.json", R"({"name":"Double","scale":12})"),
                           file("c.json", R"({"name":"Low","scale":2})") },
                         "own.json", now, dMajor);
    // The D major instance is left out because the track already has that scale, and the two in C
    // minor share one item that keeps the first one's name.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].name, "Lead");
    EXPECT_EQ(v[0].scale, cMinor);

    // Each row is offered as the only file, so one bad file must simply give an empty list. The
    // age limit includes its end: 6000 ms is listed, 6001 is not.
    const struct
    {
        const char* why;
        InstanceFile f;
        bool listed = false;
    } skipped[] = {
        { "own file", file("own.json", R"({"scale":5})") },
        { "6 s old: still listed", file("a.json", R"({"scale":5})", 6000), true },
        { "a millisecond over 6 s old", file("a.json", R"({"scale":5})", 6001) },
        { "7 s old", file("a.json", R"({"scale":5})", 7000) },
        { "time unknown", InstanceFile { "a.json", std::nullopt, std::string(R"({"scale":5})") } },
        { "unreadable", InstanceFile { "a.json", now, std::nullopt } },
        { "not json", file("a.json", "{scale:") },
        { "not an object", file("a.json", "[5]") },
        { "no scale", file("a.json", R"({"name":"x"})") },
        { "negative", file("a.json", R"({"scale":-1})") },
        { "24", file("a.json", R"({"scale":24})") },
        { "a bit above 24", file("a.json", R"({"scale":50331648})") },
        { "not whole", file("a.json", R"({"scale":5.5})") },
        { "a text", file("a.json", R"({"scale":"5"})") },
        { "huge", file("a.json", R"({"scale":1e30})") },
        { "not *.json", file("a.txt", R"({"scale":5})") },
    };
    // The track's own scale is -1 here, so a file with scale 5 cannot drop out for matching the
    // track.
    for (const auto& s : skipped)
        EXPECT_EQ(otherScales({ s.f }, "own.json", now, -1).size(), s.listed ? 1u : 0u) << s.why;

    // A custom scale and a nameless instance are listed.
    v = otherScales({ file("a.json", R"({"scale":16777221})") }, "own.json", now, -1);
    ASSERT_EQ(v.size(), 1u);
    // 16777221 is 16777216, the custom bit, plus 5, which is 0b101 in the In notes.
    EXPECT_EQ(v[0].scale, custom(0b101));
    EXPECT_EQ(v[0].name, "");

    // Sixteen instances, sixteen scales: fifteen items, in file order.
    std::vector<InstanceFile> sixteen;
    std::vector<int32_t> want;
    // Codes 0 to 15 are all valid, distinct and unlike the track's -1, so only the limit of
    // fifteen can remove one, and it is the last. The order is that of the list passed in, not of
    // the names, where "10.json" would sort before "2.json".
    for (int k = 0; k < 16; ++k)
    {
        sixteen.push_back(file(std::to_string(k) + ".json", R"({"scale":)" + std::to_string(k) + "}"));
        if (k < 15)
            want.push_back(k);
    }
    EXPECT_EQ(scales(otherScales(sixteen, "own.json", now, -1)), want);
}
