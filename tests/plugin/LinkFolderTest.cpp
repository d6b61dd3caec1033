// The link folder's safe use: a folder or file another user could have
// planted (a link, another owner, a folder others can write) is refused and
// reported once; nothing is read through a link or written through one.
#include "plugin/LinkFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace link_folder_test
{

namespace
{
namespace fs = std::filesystem;

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void spit(const fs::path& p, const std::string& text)
{
    std::ofstream(p, std::ios::binary) << text;
}

class LinkFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sv-link-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        base = pattern;
        linkPath = base / "tavro-link";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }

    LinkFolder folder(uid_t owner = ::geteuid())
    {
        LinkFolder f(linkPath.string(), owner);
        f.setReport([this](const std::string& line) { reports.push_back(line); });
        return f;
    }

    fs::path base, linkPath;
    std::vector<std::string> reports;
};

TEST_F(LinkFolderTest, MadeWithModeSevenHundredAndUsed)
{
    auto f = folder();
    EXPECT_EQ(f.status("1.json").kind, LinkFolder::Kind::missing) << "a missing folder is not an error";
    ASSERT_TRUE(f.create());
    struct stat st {};
    ASSERT_EQ(::lstat(linkPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(f.replace("1.json", "{\"tempo\":120}"));
    EXPECT_EQ(slurp(linkPath / "1.json"), "{\"tempo\":120}");
    struct stat file {};
    ASSERT_EQ(::lstat((linkPath / "1.json").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    const auto entry = f.status("1.json");
    EXPECT_EQ(entry.kind, LinkFolder::Kind::file);
    EXPECT_EQ(entry.size, 13);
    EXPECT_EQ(f.read("1.json", 100).value_or("?"), "{\"tempo\":120}");
    EXPECT_FALSE(f.read("1.json", 12).has_value()) << "over the limit";

    // Subfolders follow the same rules and are made 0700 too.
    auto instances = f.subfolder("instances");
    ASSERT_TRUE(instances.create());
    ASSERT_EQ(::lstat((linkPath / "instances").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(instances.replace("a.json", "x"));
    EXPECT_TRUE(instances.remove("a.json"));
    EXPECT_TRUE(instances.remove("a.json")) << "already gone";
    EXPECT_FALSE(fs::exists(linkPath / "instances" / "a.json"));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(f.status("instances").kind, LinkFolder::Kind::folder);
}

// A folder someone else prepared in the shared /tmp must never be used:
// another owner, a link to a folder of theirs, a folder anyone can write.
TEST_F(LinkFolderTest, PlantedFoldersAreRefusedAndReportedOnce)
{
    const fs::path elsewhere = base / "attacker";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    spit(elsewhere / "1.json", "{\"clips\":[]}");

    struct Case
    {
        const char* name;
        std::function<void()> plant;
        uid_t owner;
        const char* says;
    };
    const uid_t me = ::geteuid();
    const std::vector<Case> cases = {
        { "a link to another folder", [&] { fs::create_directory_symlink(elsewhere, linkPath); }, me,
          "is a link, not a folder" },
        { "a file", [&] { spit(linkPath, "x"); }, me, "is not a folder" },
        { "another user's folder", [&] {
              fs::create_directory(linkPath);
              ::chmod(linkPath.c_str(), 0700);
          },
          me + 1, "belongs to another user" },
        { "a folder others can write", [&] {
              fs::create_directory(linkPath);
              ::chmod(linkPath.c_str(), 0777);
          },
          me, "can be written by other users (mode 777)" },
        { "a folder its group can write", [&] {
              fs::create_directory(linkPath);
              ::chmod(linkPath.c_str(), 0770);
          },
          me, "can be written by other users (mode 770)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(linkPath, ignored);
        reports.clear();
        c.plant();
        auto f = folder(c.owner);
        EXPECT_FALSE(f.create());
        EXPECT_EQ(f.status("1.json").kind, LinkFolder::Kind::refused);
        EXPECT_FALSE(f.read("1.json", 1000).has_value());
        EXPECT_FALSE(f.replace("2.cmd", "1 play"));
        EXPECT_FALSE(f.subfolder("instances").create());
        ASSERT_EQ(reports.size(), 1u) << "one report however often it is tried";
        EXPECT_NE(reports[0].find(c.says), std::string::npos) << reports[0];
        EXPECT_EQ(reports[0].rfind("Sorvane Link: " + linkPath.string(), 0), 0u) << reports[0];
    }
    EXPECT_FALSE(fs::exists(elsewhere / "2.cmd")) << "nothing written through the link";
    EXPECT_FALSE(fs::exists(elsewhere / "instances"));
}

// Inside our own folder a file must be a regular file of ours, reached
// without following a link: a planted link never makes the plug-in read (and
// then decode what it names) a file of the attacker's choice.
TEST_F(LinkFolderTest, PlantedFilesAreRefused)
{
    auto f = folder();
    ASSERT_TRUE(f.create());
    const fs::path target = base / "theirs.json";
    spit(target, "{\"tempo\":120,\"clips\":[]}");

    fs::create_symlink(target, linkPath / "1.json");
    EXPECT_EQ(f.status("1.json").kind, LinkFolder::Kind::refused);
    EXPECT_FALSE(f.read("1.json", 1000).has_value());

    ASSERT_EQ(::mkfifo((linkPath / "2.json").c_str(), 0600), 0);
    EXPECT_EQ(f.status("2.json").kind, LinkFolder::Kind::refused);
    EXPECT_FALSE(f.read("2.json", 1000).has_value()) << "and the read does not wait for a writer";

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("1.json is a link: ignored"), std::string::npos) << reports[0];
    EXPECT_NE(reports[1].find("2.json is not a regular file: ignored"), std::string::npos) << reports[1];

    // A command written where a link was planted replaces the link; the
    // file it pointed to is untouched.
    fs::create_symlink(target, linkPath / "3.cmd");
    ASSERT_TRUE(f.replace("3.cmd", "1 stop"));
    EXPECT_EQ(slurp(target), "{\"tempo\":120,\"clips\":[]}");
    EXPECT_FALSE(fs::is_symlink(linkPath / "3.cmd"));
    EXPECT_EQ(slurp(linkPath / "3.cmd"), "1 stop");

    // Once the planted link is replaced by a real file, it is used, and a
    // later planting is reported again.
    fs::remove(linkPath / "1.json");
    spit(linkPath / "1.json", "{}");
    EXPECT_EQ(f.status("1.json").kind, LinkFolder::Kind::file);
    fs::remove(linkPath / "1.json");
    fs::create_symlink(target, linkPath / "1.json");
    EXPECT_EQ(f.status("1.json").kind, LinkFolder::Kind::refused);
    EXPECT_EQ(reports.size(), 3u);

    // A listing (the editors' look at the other instances) holds only regular
    // files of this user.
    EXPECT_EQ(f.files(), (std::vector<std::string> { "3.cmd" }));

    // A failed replacement (a folder stands where the file goes) says so and
    // leaves no temporary file behind.
    fs::create_directory(linkPath / "4.cmd");
    EXPECT_FALSE(f.replace("4.cmd", "1 play"));
    for (const auto& entry : fs::directory_iterator(linkPath))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// Another user's file in our folder (only root can put one there, or a
// folder that was once shared): refused. The real owner check, on a file
// given to another uid; this needs root, and the owner-injection case of the
// folder test covers the rule without it.
TEST_F(LinkFolderTest, AnotherUsersFileIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    auto f = folder();
    ASSERT_TRUE(f.create());
    spit(linkPath / "alive", "");
    spit(linkPath / "1.json", "{}");
    ASSERT_EQ(::chown((linkPath / "1.json").c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chown((linkPath / "alive").c_str(), 4242, 4242), 0);
    EXPECT_EQ(f.status("1.json").kind, LinkFolder::Kind::refused);
    EXPECT_FALSE(f.read("1.json", 100).has_value());
    EXPECT_EQ(f.status("alive").kind, LinkFolder::Kind::refused);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("belongs to another user (uid 4242)"), std::string::npos) << reports[0];

    // A whole folder given to another user is refused the same way.
    ASSERT_EQ(::chown(linkPath.c_str(), 4242, 4242), 0);
    EXPECT_FALSE(folder().create());
    EXPECT_NE(reports.back().find("tavro-link belongs to another user (uid 4242)"), std::string::npos)
        << reports.back();
}

} // namespace

} // namespace link_folder_test
