// The companion's clip list: which lists are used, and how each clip becomes
// a stretch of timeline.
#include "plugin/LinkClipList.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
using Status = LinkClipList::Status;

// Stands in for the disk: a path counts as present only if it is listed here. The rows using
// /takes/gone.wav and /takes/x.wav rely on those names being absent.
const std::set<std::string> existing = { "/takes/a.wav", "/takes/b.wav" };

// Runs the parser with a lookup in the set above as its file check, so no test here needs real
// audio files.
LinkClipList parse(const std::string& text)
{
    return parseLinkClipList(text, [](const std::string& p) { return existing.count(p) > 0; });
}

// Builds a list of count clips at tempo 120, clip i covering beats i to i + 1. With 10,000 clips
// the last one ends at beat 10,000, which is 5,000 s, so the 10,800 s cut never touches them and
// only the number of clips is tested.
std::string clipsOf(int count)
{
    std::string text = "{\"tempo\":120,\"clips\":[";
    for (int i = 0; i < count; ++i)
        text += std::string(i > 0 ? "," : "") + "{\"path\":\"/takes/a.wav\",\"start\":" + std::to_string(i) +
                ",\"end\":" + std::to_string(i + 1) + "}";
    return text + "]}";
}

TEST(LinkClipList, WhichListsAreUsed)
{
    struct Case
    {
        const char* name;
        std::string text;
        Status status;
        // Compared only when the text parsed as an object; the 120 in notAnObject rows is just a
        // filler.
        double tempo;
    };
    // Limits come in pairs, one value on each side: tempo 10 passes and 9.9 fails, 1000 passes and
    // 1000.5 fails, 10,000 clips pass and 10,001 fail. A numeric tempo out of range is still
    // reported as read, while a tempo given as text is reported as 120.
    const Case cases[] = {
        { "empty (being written)", "", Status::notAnObject, 120 },
        { "cut short", "{\"tempo\":120,\"clips\":[{\"pa", Status::notAnObject, 120 },
        { "an array", "[1,2]", Status::notAnObject, 120 },
        { "not JSON", "tempo=120", Status::notAnObject, 120 },
        { "nested past the reader's limit", std::string(100000, '[') + std::string(100000, ']'),
          Status::notAnObject, 120 },
        { "no clips", "{\"tempo\":120}", Status::unusable, 120 },
        { "clips not an array", "{\"clips\":{}}", Status::unusable, 120 },
        { "tempo 9.9", "{\"tempo\":9.9,\"clips\":[]}", Status::unusable, 9.9 },
        { "tempo 1000.5", "{\"tempo\":1000.5,\"clips\":[]}", Status::unusable, 1000.5 },
        { "tempo as text", "{\"tempo\":\"120\",\"clips\":[]}", Status::unusable, 120 },
        { "tempo 10", "{\"tempo\":10,\"clips\":[]}", Status::usable, 10 },
        { "tempo 1000", "{\"tempo\":1000,\"clips\":[]}", Status::usable, 1000 },
        { "tempo missing: 120", "{\"clips\":[]}", Status::usable, 120 },
        { "10,000 clips", clipsOf(10000), Status::usable, 120 },
        { "10,001 clips", clipsOf(10001), Status::unusable, 120 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto list = parse(c.text);
        EXPECT_EQ(list.status, c.status);
        if (c.status != Status::notAnObject)
        {
            EXPECT_EQ(list.tempo, c.tempo);
        }
        if (c.status != Status::usable)
        {
            // A refused list yields no clips at all: 10,001 clips give none, not the first 10,000.
            EXPECT_TRUE(list.clips.empty());
        }
    }
    EXPECT_EQ(parse(clipsOf(10000)).clips.size(), 10000u);
}

TEST(LinkClipList, ClipsOnTheTimeline)
{
    struct Case
    {
        const char* name;
        std::string clip; // one element of "clips", at tempo 120 (0.5 s per beat)
        bool kept;
        // Seconds, and checked only when kept is true; rows for dropped clips fill them with 0.
        double start, end, marker;
        int warped, missing;
    };
    // At 0.5 s per beat, beat 21598 is 10799 s and beat 21700 is 10850 s, cut to 10800; a start at
    // beat 21602 is already 10801 s, so that clip is dropped. Muting is decided before the path
    // and warping are counted, and a missing file is not counted as warped.
    const Case cases[] = {
        { "beats 4 to 8 lie at 2 to 4 s", R"({"path":"/takes/a.wav","start":4,"end":8})", true, 2, 4, 0, 0, 0 },
        { "unwarped marker in seconds", R"({"path":"/takes/a.wav","start":0,"end":2,"marker":1.5})", true, 0, 1,
          1.5, 0, 0 },
        { "warped marker in beats x 60/tempo",
          R"({"path":"/takes/a.wav","start":0,"end":2,"marker":1.5,"warping":true})", true, 0, 1, 0.75, 1, 0 },
        { "warping as a number", R"({"path":"/takes/a.wav","start":0,"end":2,"marker":2,"warping":1})", true, 0, 1,
          1, 1, 0 },
        { "before 0 starts at 0", R"({"path":"/takes/a.wav","start":-4,"end":2})", true, 0, 1, 0, 0, 0 },
        { "after 10,800 s is cut there", R"({"path":"/takes/a.wav","start":21598,"end":21700})", true, 10799,
          10800, 0, 0, 0 },
        { "start = end", R"({"path":"/takes/a.wav","start":3,"end":3})", false, 0, 0, 0, 0, 0 },
        { "start > end", R"({"path":"/takes/a.wav","start":5,"end":3})", false, 0, 0, 0, 0, 0 },
        { "wholly past 10,800 s", R"({"path":"/takes/a.wav","start":21602,"end":21700})", false, 0, 0, 0, 0, 0 },
        { "negative marker", R"({"path":"/takes/a.wav","start":0,"end":2,"marker":-0.1})", false, 0, 0, 0, 0, 0 },
        { "marker as text", R"({"path":"/takes/a.wav","start":0,"end":2,"marker":"1"})", false, 0, 0, 0, 0, 0 },
        { "warped and left out still counts as warped",
          R"({"path":"/takes/a.wav","start":0,"end":2,"marker":-1,"warping":true})", false, 0, 0, 0, 1, 0 },
        { "missing file", R"({"path":"/takes/gone.wav","start":0,"end":2,"warping":true})", false, 0, 0, 0, 0, 1 },
        { "no path", R"({"start":0,"end":2})", false, 0, 0, 0, 0, 1 },
        { "not an object", R"(7)", false, 0, 0, 0, 0, 1 },
        { "muted: not counted at all", R"({"path":"/takes/gone.wav","muted":true,"warping":true})", false, 0, 0,
          0, 0, 0 },
        { "muted as a number", R"({"path":"/takes/a.wav","start":0,"end":2,"muted":1})", false, 0, 0, 0, 0, 0 },
        { "members missing: 0 to 0", R"({"path":"/takes/a.wav"})", false, 0, 0, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto list = parse("{\"tempo\":120,\"clips\":[" + c.clip + "]}");
        // Dropping the only clip does not make the list itself unusable.
        ASSERT_EQ(list.status, Status::usable);
        EXPECT_EQ(list.warped, c.warped);
        EXPECT_EQ(list.missing, c.missing);
        // Has to stop the test on a mismatch, since clips[0] is read below.
        ASSERT_EQ(list.clips.size(), c.kept ? 1u : 0u);
        if (c.kept)
        {
            EXPECT_EQ(list.clips[0].path, "/takes/a.wav");
            EXPECT_DOUBLE_EQ(list.clips[0].start, c.start);
            EXPECT_DOUBLE_EQ(list.clips[0].end, c.end);
            EXPECT_DOUBLE_EQ(list.clips[0].marker, c.marker);
        }
    }

    // Beats that overflow into seconds (6 s per beat at tempo 10) leave the clip out.
    const auto huge = parse(R"({"tempo":10,"clips":[{"path":"/takes/a.wav","start":0,"end":1e308}]})");
    // 1e308 beats x 6 s is beyond the largest double, about 1.8e308. Such a clip is dropped, not
    // cut at 10,800 s like one with a finite end.
    ASSERT_EQ(huge.status, Status::usable);
    EXPECT_TRUE(huge.clips.empty());
}

TEST(LinkClipList, KeepsTheListsOrderAndCountsEachKind)
{
    // The first clip starts later than the last one, so sorting by start would show. At tempo 90 a
    // beat lasts 2/3 s, which puts the end at beat 6 at 4 s.
    const auto list = parse(R"({"tempo":90,"clips":[
        {"path":"/takes/b.wav","start":8,"end":12,"warping":true,"marker":2},
        {"path":"/takes/x.wav","start":0,"end":4},
        {"path":"/takes/a.wav","start":0,"end":4,"muted":true},
        {"path":"/takes/a.wav","start":0,"end":6}]})");
    ASSERT_EQ(list.status, Status::usable);
    ASSERT_EQ(list.clips.size(), 2u);
    EXPECT_EQ(list.clips[0].path, "/takes/b.wav");
    EXPECT_DOUBLE_EQ(list.clips[0].start, 8 * 60.0 / 90);
    EXPECT_DOUBLE_EQ(list.clips[0].marker, 2 * 60.0 / 90);
    EXPECT_EQ(list.clips[1].path, "/takes/a.wav");
    EXPECT_DOUBLE_EQ(list.clips[1].end, 4.0);
    EXPECT_EQ(list.warped, 1);
    // Only x.wav counts; the muted clip adds to neither total.
    EXPECT_EQ(list.missing, 1);
}

} // namespace
