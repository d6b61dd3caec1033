// The link's files as the companion's stand-in (tools/linkpeer) writes and
// reads them, run as a program of its own: its clip list is the one the
// plug-in reads, its "alive" counts, and it reads back the commands.
#include "plugin/LinkClipPoll.h"
#include "plugin/LinkCommands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace
{
namespace fs = std::filesystem;

class LinkPeerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sv-peer-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        folder = LinkFolder((base / "link").string());
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    /** Runs linkpeer on the folder; returns its exit code and output. */
    std::pair<int, std::string> peer(juce::StringArray args)
    {
        args.insert(0, SV_LINKPEER);
        args.insert(1, "--folder");
        args.insert(2, juce::String((base / "link").string()));
        juce::ChildProcess process;
        if (!process.start(args))
            return { -1, {} };
        const auto output = process.readAllProcessOutput().toStdString();
        process.waitForProcessToFinish(10000);
        return { static_cast<int>(process.getExitCode()), output };
    }

    fs::path base;
    LinkFolder folder { "", ::geteuid() };
};

TEST_F(LinkPeerTest, ItsFilesAreTheOnesThePluginReadsAndWrites)
{
    const auto take = (base / "take.wav").string();
    std::ofstream(take).flush();
    ASSERT_EQ(peer({ "clips", "7", "--tempo", "90", "--clip", juce::String(take), "4", "8", "2", "warped", "--clip",
                     "/nonexistent.wav", "0", "1", "0", "-", "--clip", juce::String(take), "0", "1", "0", "muted" })
                  .first,
              0);
    struct stat st {};
    ASSERT_EQ(::lstat((base / "link").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    LinkClipPoll poll;
    const auto list = poll.poll(folder, LinkClipPoll::fileName(7), 48000.0,
                                [](const std::string& p) { return fs::is_regular_file(p); });
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(list->tempo, 90.0);
    ASSERT_EQ(list->clips.size(), 1u);
    EXPECT_EQ(list->clips[0].path, take);
    EXPECT_DOUBLE_EQ(list->clips[0].start, 4 * 60.0 / 90);
    EXPECT_DOUBLE_EQ(list->clips[0].marker, 2 * 60.0 / 90);
    EXPECT_EQ(list->warped, 1);
    EXPECT_EQ(list->missing, 1);

    // No command before the companion is alive; afterwards the peer reads it.
    EXPECT_EQ(peer({ "command", "7" }).first, 1);
    ASSERT_EQ(peer({ "alive" }).first, 0);
    const auto alive = folder.status("alive");
    ASSERT_EQ(alive.kind, LinkFolder::Kind::file);
    ASSERT_TRUE(LinkCommands::write(folder, 7, 0, 12.5, alive.modifiedMs + 2999));
    const auto [code, command] = peer({ "command", "7" });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(command, std::to_string(alive.modifiedMs + 2999) + " seek 12.500000\n");
    EXPECT_FALSE(LinkCommands::companionRunning(folder, alive.modifiedMs + 3000));

    EXPECT_EQ(peer({ "clips" }).first, 2) << "usage";
}

} // namespace
