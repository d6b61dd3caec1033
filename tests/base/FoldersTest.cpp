#include "base/Folders.h"
#include "base/Settings.h"

#include "tests/support/juce/TestHome.h"

#include <sys/stat.h>
#include <unistd.h>

using FoldersTest = TemporaryHomeTest;

TEST_F(FoldersTest, FollowHomeAndAreNotCreated)
{
    const auto library = home.getChildFile("Library");
    EXPECT_EQ(homeFolder(), home);
    EXPECT_EQ(supportFolder(), library.getChildFile("Application Support/Sorvane Voriz"));
    EXPECT_EQ(cachesFolder(), library.getChildFile("Caches/Sorvane Voriz"));
    EXPECT_EQ(logFolder(), library.getChildFile("Logs/Sorvane Voriz"));
    EXPECT_FALSE(library.exists());
}

TEST_F(FoldersTest, RelativeHomeFallsBackToTheAccount)
{
    ::setenv("HOME", "relative/home", 1);
    EXPECT_TRUE(homeFolder().getFullPathName().startsWithChar('/'));
    EXPECT_NE(homeFolder().getFullPathName(), "relative/home");
}

namespace
{
// What lies under one Library sub-folder before and after the migration.
// Paths are relative to that sub-folder; a trailing "/" marks a folder.
struct MigrationCase
{
    const char* name;
    std::vector<std::string> before;
    std::vector<std::string> after;
    std::vector<std::string> gone;
};

void make(const juce::File& root, const std::string& path, const juce::String& text)
{
    const auto f = root.getChildFile(path);
    if (path.back() == '/')
        ASSERT_TRUE(f.createDirectory());
    else
    {
        ASSERT_TRUE(f.getParentDirectory().createDirectory());
        ASSERT_TRUE(f.replaceWithText(text));
    }
}
} // namespace

TEST_F(FoldersTest, MigrationTable)
{
    const MigrationCase cases[] = {
        { "old folder only: renamed, settings file renamed",
          { "Tavro Voice/Tavro Voice.xml", "Tavro Voice/takes/a.bin" },
          { "Sorvane Voriz/Sorvane Voriz.xml", "Sorvane Voriz/takes/a.bin" },
          { "Tavro Voice/", "Sorvane Voriz/Tavro Voice.xml" } },
        { "both folders: nothing moved",
          { "Tavro Voice/x.txt", "Sorvane Voriz/y.txt" },
          { "Tavro Voice/x.txt", "Sorvane Voriz/y.txt" },
          { "Sorvane Voriz/x.txt" } },
        { "old settings file inside the new folder replaces the new one",
          { "Sorvane Voriz/Tavro Voice.xml", "Sorvane Voriz/Sorvane Voriz.xml" },
          { "Sorvane Voriz/Sorvane Voriz.xml" },
          { "Sorvane Voriz/Tavro Voice.xml" } },
        { "old name is a file, not a folder: left alone", { "Tavro Voice" }, { "Tavro Voice" }, { "Sorvane Voriz/" } },
        { "old settings name is a folder: left alone",
          { "Sorvane Voriz/Tavro Voice.xml/" },
          { "Sorvane Voriz/Tavro Voice.xml/" },
          { "Sorvane Voriz/Sorvane Voriz.xml" } },
        { "nothing there: nothing made", {}, {}, { "Sorvane Voriz/", "Tavro Voice/" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);

        for (const char* kind : { "Application Support", "Logs", "Caches" })
        {
            SCOPED_TRACE(kind);
            const auto caseHome = home.getChildFile("case");
            ASSERT_TRUE(caseHome.createDirectory());
            const auto root = caseHome.getChildFile("Library").getChildFile(kind);
            ASSERT_TRUE(root.createDirectory());

            for (const auto& path : c.before)
                make(root, path, juce::String(path));

            moveOldFolders(caseHome);

            for (const auto& path : c.after)
                EXPECT_TRUE(root.getChildFile(path).exists()) << path;
            for (const auto& path : c.gone)
                EXPECT_FALSE(root.getChildFile(path).exists()) << path;

            ASSERT_TRUE(caseHome.deleteRecursively());
        }
    }

    // The replaced settings file carries the old one's text.
    const auto support = home.getChildFile("Library/Application Support");
    make(support, "Sorvane Voriz/Tavro Voice.xml", "old");
    make(support, "Sorvane Voriz/Sorvane Voriz.xml", "new");
    moveOldFolders(home);
    EXPECT_EQ(support.getChildFile("Sorvane Voriz/Sorvane Voriz.xml").loadFileAsString(), "old");
}

TEST_F(FoldersTest, SettingsReadFromTheMigratedFile)
{
    const auto oldFile = home.getChildFile("Library/Application Support/Tavro Voice/Tavro Voice.xml");
    ASSERT_TRUE(oldFile.getParentDirectory().createDirectory());
    ASSERT_TRUE(oldFile.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<PROPERTIES><VALUE name=\"language\" val=\"fr\"/></PROPERTIES>\n"));

    moveOldFolders(home);
    const Settings settings(supportFolder().getChildFile("Sorvane Voriz.xml"));

    EXPECT_EQ(settings.file->getValue("language", "auto"), "fr");
    EXPECT_FALSE(oldFile.getParentDirectory().exists());
}

TEST_F(FoldersTest, CreateFolderMakesParentsAndReportsAFileInTheWay)
{
    const auto deep = home.getChildFile("a/b/c");
    EXPECT_TRUE(createFolder(deep));
    EXPECT_TRUE(deep.isDirectory());
    EXPECT_TRUE(createFolder(deep)); // already there

    ASSERT_TRUE(home.getChildFile("file").replaceWithText("x"));
    EXPECT_FALSE(createFolder(home.getChildFile("file/sub")));
}

TEST_F(FoldersTest, ModelsFolderPrefersTheUsersThenATrustedSystemFolder)
{
    const auto user = home.getChildFile("user/Models");
    const auto system = home.getChildFile("system/Models");
    struct Case
    {
        const char* name;
        bool userHasCtx, systemHasCtx, systemTrusted;
        bool expectSystem;
    };
    const Case cases[] = {
        { "neither: the user's folder is named", false, false, true, false },
        { "only the system's: taken", false, true, true, true },
        { "both: the user's own wins", true, true, true, false },
        { "only an untrusted system folder: never read", false, true, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        user.deleteRecursively();
        system.deleteRecursively();
        ASSERT_TRUE(user.createDirectory() && system.createDirectory());
        if (c.userHasCtx)
        {
            ASSERT_TRUE(user.getChildFile("ctx.onnx").replaceWithText("x"));
        }
        if (c.systemHasCtx)
        {
            ASSERT_TRUE(system.getChildFile("ctx.onnx").replaceWithText("x"));
        }
        EXPECT_EQ(chooseModelsFolder(user, system, c.systemTrusted), c.expectSystem ? system : user);
    }

    // Without models anywhere, the user's "Models" in the support folder.
    EXPECT_EQ(modelsFolder(), supportFolder().getChildFile("Models"));
    ASSERT_TRUE(supportFolder().getChildFile("Models/ctx.onnx").create().wasOk());
    EXPECT_EQ(modelsFolder(), supportFolder().getChildFile("Models"));
    EXPECT_EQ(systemModelsFolder(), juce::File("/usr/local/share/Sorvane Voriz/Models"));
}

TEST_F(FoldersTest, OnlyFoldersNoOneButTheAdministratorCanChangeAreTrusted)
{
    // /usr/share belongs to root on every Debian system and nobody else may
    // write it; a folder under the home or /tmp (anyone may create there)
    // or one that is writable by all is never trusted.
    EXPECT_TRUE(isTrustedSystemFolder(juce::File("/usr/share")));
    EXPECT_FALSE(isTrustedSystemFolder(juce::File("/tmp")));
    EXPECT_FALSE(isTrustedSystemFolder(home));
    EXPECT_FALSE(isTrustedSystemFolder(home.getChildFile("missing")));

    const auto open = home.getChildFile("open");
    ASSERT_TRUE(open.createDirectory());
    ASSERT_EQ(::chmod(open.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_FALSE(isTrustedSystemFolder(open));

    // A link that others could re-point is not trusted, wherever it leads.
    const auto link = home.getChildFile("link");
    ASSERT_EQ(::symlink("/usr/share", link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE(isTrustedSystemFolder(link));
}
