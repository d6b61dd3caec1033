// Commands for the companion and the instance file: their bytes, the
// companion's liveness by the age of its "alive" file, and a write that
// failed reported as failed.
#include "plugin/LinkCommands.h"

#include "base/Clock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

// Returns the file's exact bytes. A file that cannot be opened gives an empty string, so the
// comparisons below fail rather than throw.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Each test gets its own temporary directory with a ready link folder inside. Times are passed to
// the calls or set on the file, so no test has to sleep.
class LinkCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sv-cmd-XXXXXX").string();
        // mkdtemp fills in the X's in place, so pattern holds the real path only after this call
        // and base must be taken from it afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        folder = LinkFolder((base / "link").string());
        ASSERT_TRUE(folder.create());
    }
    void TearDown() override
    {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    /** The companion touched "alive" at `ms` (ms since 1970). */
    void touchAlive(int64_t ms)
    {
        const auto path = base / "link" / "alive";
        // Append mode creates the file if it is missing. The temporary stream closes at the end of
        // this statement, before the time is set, so closing cannot disturb the stamp.
        std::ofstream(path, std::ios::binary | std::ios::app).flush();
        // Splits ms into seconds and nanoseconds: 1717171717171 becomes 1717171717 s and 171000000
        // ns. ms must not be negative, or the nanoseconds could fall out of range.
        const struct timespec times[2] = { { ms / 1000, (ms % 1000) * 1000000 }, { ms / 1000, (ms % 1000) * 1000000 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    fs::path base;
    LinkFolder folder { "", ::geteuid() };
    ManualClock clock;
};

TEST(LinkCommandsText, OneLineWithoutABreak)
{
    EXPECT_EQ(LinkCommands::commandText(1717171717171, 0, 12.5), "1717171717171 seek 12.500000");
    EXPECT_EQ(LinkCommands::commandText(5, 0, 0.0), "5 seek 0.000000");
    // Six decimals are kept, so the 0.0000004 is rounded away.
    EXPECT_EQ(LinkCommands::commandText(5, 0, 3.0000004), "5 seek 3.000000");
    // Play and stop drop the position: the 7.0 does not reach the text.
    EXPECT_EQ(LinkCommands::commandText(5, 1, 7.0), "5 play");
    EXPECT_EQ(LinkCommands::commandText(5, 2, 7.0), "5 stop");
    // A code outside 0 to 2 gives a stop, not a failure.
    EXPECT_EQ(LinkCommands::commandText(5, -1, 7.0), "5 stop");
}

TEST_F(LinkCommandsTest, TheCompanionRunsWhileAliveIsYoungerThanThreeSeconds)
{
    const int64_t now = clock.epochMillis();
    EXPECT_FALSE(LinkCommands::companionRunning(folder, now)) << "no alive file";
    struct Case
    {
        const char* name;
        int64_t age; // ms
        bool running;
    };
    const Case cases[] = {
        { "just touched", 0, true },
        { "2999 ms old", 2999, true },
        { "exactly 3 s old", 3000, false },
        { "3001 ms old", 3001, false },
        { "from the future", -60000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Every case stamps the same file anew, so none depends on the one before. An age of
        // -60000 puts the stamp a minute ahead of the clock.
        touchAlive(now - c.age);
        EXPECT_EQ(LinkCommands::companionRunning(folder, clock.epochMillis()), c.running);
    }

    // The clock moving on ages the same file.
    touchAlive(now);
    // 2999 ms still counts as running; the single millisecond added next reaches the 3000 limit.
    clock.advance(2999);
    EXPECT_TRUE(LinkCommands::companionRunning(folder, clock.epochMillis()));
    clock.advance(1);
    EXPECT_FALSE(LinkCommands::companionRunning(folder, clock.epochMillis()));

    // An "alive" that is a link is not the companion's.
    fs::remove(base / "link" / "alive");
    std::ofstream(base / "elsewhere").flush();
    fs::create_symlink(base / "elsewhere", base / "link" / "alive");
    EXPECT_FALSE(LinkCommands::companionRunning(folder, clock.epochMillis()));
}

TEST_F(LinkCommandsTest, ACommandIsWrittenOnlyWhileTheCompanionRuns)
{
    const int64_t now = clock.epochMillis();
    EXPECT_FALSE(LinkCommands::write(folder, 12, 0, 12.5, now));
    EXPECT_FALSE(fs::exists(base / "link" / "12.cmd")) << "nothing written while it is gone";

    touchAlive(now - 100);
    // "alive" is only 100 ms old here, so the number 0 alone causes the refusal.
    EXPECT_FALSE(LinkCommands::write(folder, 0, 1, 0.0, now)) << "no pairing number";
    ASSERT_TRUE(LinkCommands::write(folder, 12, 0, 12.5, now));
    EXPECT_EQ(slurp(base / "link" / "12.cmd"), std::to_string(now) + " seek 12.500000");
    ASSERT_TRUE(LinkCommands::write(folder, 12, 1, 0.0, now + 1));
    EXPECT_EQ(slurp(base / "link" / "12.cmd"), std::to_string(now + 1) + " play") << "replaced whole";

    // The write itself failing (a folder stands where the file goes) is a
    // failure, so the caller falls back to the own transport.
    fs::create_directory(base / "link" / "13.cmd");
    // "alive" is still fresh at this time, so the failure comes from the directory and not from
    // the liveness check.
    EXPECT_FALSE(LinkCommands::write(folder, 13, 1, 0.0, now));
}

TEST_F(LinkCommandsTest, TheInstanceFile)
{
    EXPECT_EQ(LinkCommands::instanceText("Lead \"A\"", 12), "{\"name\": \"Lead \\\"A\\\"\", \"scale\": 12}");
    const auto file = base / "link" / "instances" / "0123456789abcdef0123456789abcdef.json";
    // The test never makes "instances" itself: this call has to create it, with the mode checked
    // below.
    ASSERT_TRUE(LinkCommands::writeInstance(folder, "0123456789abcdef0123456789abcdef", "Lead", 12));
    EXPECT_EQ(slurp(file), "{\"name\": \"Lead\", \"scale\": 12}");
    struct stat st {};
    ASSERT_EQ(::lstat((base / "link" / "instances").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // 16777216 + 1453 = 16778669, which must appear in the file as a plain decimal number.
    const int custom = (1 << 24) | 0x5ad;
    ASSERT_TRUE(LinkCommands::writeInstance(folder, "0123456789abcdef0123456789abcdef", "", custom));
    EXPECT_EQ(slurp(file), "{\"name\": \"\", \"scale\": " + std::to_string(custom) + "}");

    EXPECT_TRUE(LinkCommands::writeInstance(folder, "0123456789abcdef0123456789abcdef", "Lead", -1));
    EXPECT_FALSE(fs::exists(file)) << "no scale to offer: deleted";
    // Deleting again when the file is already gone still counts as success.
    EXPECT_TRUE(LinkCommands::writeInstance(folder, "0123456789abcdef0123456789abcdef", "Lead", -1));
}

} // namespace
