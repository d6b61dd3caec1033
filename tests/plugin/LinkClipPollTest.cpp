// Polling the clip list: each version (modification time) is dealt with once;
// a version caught while being written is read again on up to five polls.
#include "plugin/LinkClipPoll.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

class LinkClipPollTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sv-poll-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        folder = LinkFolder((base / "link").string());
        ASSERT_TRUE(folder.create());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    /** Writes 7.json with the given modification time (ms since 1970). */
    void write(const std::string& text, int64_t ms)
    {
        const auto path = base / "link" / "7.json";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        const struct timespec times[2] = { { ms / 1000, (ms % 1000) * 1000000 }, { ms / 1000, (ms % 1000) * 1000000 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    std::optional<LinkClipList> poll(double rate = 48000.0)
    {
        return clipPoll.poll(folder, "7.json", rate, [](const std::string&) { return true; });
    }

    fs::path base;
    LinkFolder folder { "", ::geteuid() };
    LinkClipPoll clipPoll;
};

const char* kList = R"({"tempo":120,"clips":[{"path":"/a.wav","start":0,"end":4}]})";

TEST_F(LinkClipPollTest, EachVersionOnce)
{
    EXPECT_FALSE(poll().has_value()) << "no file yet";
    write(kList, 1700000000123);
    auto list = poll();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->clips.size(), 1u);
    EXPECT_EQ(clipPoll.linkFileTime, 1700000000123);

    write(R"({"tempo":120,"clips":[]})", 1700000000123);
    EXPECT_FALSE(poll().has_value()) << "the same modification time is the same version";
    write(kList, 1700000000124);
    EXPECT_TRUE(poll().has_value()) << "a millisecond later is a new one";

    clipPoll.linkFileTime = 0;
    EXPECT_TRUE(poll().has_value()) << "forgetting the version reads it again";

    // Versions dealt with without a list to lay: unusable, and no project rate yet.
    write(R"({"tempo":9.9,"clips":[]})", 1700000000200);
    EXPECT_FALSE(poll().has_value());
    EXPECT_EQ(clipPoll.linkFileTime, 1700000000200);
    write(kList, 1700000000300);
    EXPECT_FALSE(poll(0.0).has_value());
    EXPECT_EQ(clipPoll.linkFileTime, 1700000000300);
    EXPECT_FALSE(poll().has_value()) << "not read again once the rate is there";

    // A folder where the list goes is not a version.
    fs::remove(base / "link" / "7.json");
    fs::create_directory(base / "link" / "7.json");
    EXPECT_FALSE(poll().has_value());
    EXPECT_EQ(clipPoll.linkFileTime, 1700000000300);
}

TEST_F(LinkClipPollTest, AVersionBeingWrittenIsReadUpToFiveTimes)
{
    // Completed on the third poll: read then.
    write("", 1000);
    EXPECT_FALSE(poll().has_value());
    write("{\"tempo\":120,", 1000);
    EXPECT_FALSE(poll().has_value());
    EXPECT_EQ(clipPoll.linkParseFailures, 2);
    EXPECT_EQ(clipPoll.linkFileTime, 0);
    write(kList, 1000);
    EXPECT_TRUE(poll().has_value());
    EXPECT_EQ(clipPoll.linkParseFailures, 0);

    // Never completed: given up after the fifth failed poll.
    write("{", 2000);
    for (int i = 1; i <= 4; ++i)
    {
        EXPECT_FALSE(poll().has_value());
        EXPECT_EQ(clipPoll.linkParseFailures, i);
        EXPECT_EQ(clipPoll.linkFileTime, 1000);
    }
    EXPECT_FALSE(poll().has_value());
    EXPECT_EQ(clipPoll.linkParseFailures, 0);
    EXPECT_EQ(clipPoll.linkFileTime, 2000);
    write(kList, 2000);
    EXPECT_FALSE(poll().has_value()) << "the given-up version is not read again";
    write(kList, 2001);
    EXPECT_TRUE(poll().has_value());
}

TEST_F(LinkClipPollTest, AFileOverFourMebibytesIsNeverRead)
{
    std::string big = kList;
    big += std::string(LinkClipLimits::maxFileBytes + 1 - big.size(), ' ');
    write(big, 5000);
    EXPECT_FALSE(poll().has_value());
    EXPECT_EQ(clipPoll.linkFileTime, 5000);
    EXPECT_EQ(clipPoll.linkParseFailures, 0);

    big.pop_back(); // exactly 4 MiB: read
    write(big, 6000);
    EXPECT_TRUE(poll().has_value());
}

} // namespace
