/*
 * Checks where the program puts its settings, data, caches, logs, models and drag files, and how
 * files from an older folder layout are brought over. The tests run on the fixture's temporary
 * home folder: they change the HOME and XDG environment variables, plant files, call the folder
 * functions and look at what is on disk afterwards. The folder functions follow the variables as
 * they are at the time of the call, so a test sets them before it calls. The migration tests share
 * make(), which plants files, folders and links, and then run moveOldFolders() on the folder they
 * planted. The later tests cover which folders are accepted for drags and for models, and which
 * are refused.
 */
#include "base/Folders.h"
#include "base/Settings.h"

#include "tests/support/juce/TestHome.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using FoldersTest = TemporaryHomeTest;

namespace
{
// setXdg() gives these four one value together, so that no folder function still sees the
// fixture's value while the defaults are tested.
const char* const xdgVariables[] = { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" };

/** Sets every XDG variable to `value` (null: unset). */
void setXdg(const char* value)
{
    // An empty string is set as an empty value, which is a different state from unset; the caller
    // tests both.
    for (const char* name : xdgVariables)
        if (value == nullptr)
            ::unsetenv(name);
        else
            ::setenv(name, value, 1);
}
} // namespace

// Each function appends the product's folder name to the value of its own variable. The fixture
// gives the four variables different folders, so two functions that swapped variables would show
// up here.
TEST_F(FoldersTest, FollowTheXdgVariablesAndAreNotCreated)
{
    EXPECT_EQ(homeFolder(), home);
    EXPECT_EQ(configFolder(), xdg("config").getChildFile("Sorvane Voriz"));
    EXPECT_EQ(supportFolder(), xdg("data").getChildFile("Sorvane Voriz"));
    EXPECT_EQ(cachesFolder(), xdg("cache").getChildFile("Sorvane Voriz"));
    EXPECT_EQ(logFolder(), xdg("state").getChildFile("Sorvane Voriz"));
    // With no models planted, the answer is the "Models" folder inside the data folder.
    EXPECT_EQ(modelsFolder(), xdg("data").getChildFile("Sorvane Voriz/Models"));

    // Unset, empty or relative: the defaults under the home folder.
    for (const char* value : { (const char*)nullptr, "", "relative/folder" })
    {
        // The null value is named "unset" here because a null pointer cannot be printed as text.
        SCOPED_TRACE(value == nullptr ? "unset" : value);
        // The variables change within one running process, so the expectations below hold only if
        // the folder functions read the environment anew instead of keeping an earlier answer.
        setXdg(value);
        EXPECT_EQ(configFolder(), home.getChildFile(".config/Sorvane Voriz"));
        EXPECT_EQ(supportFolder(), home.getChildFile(".local/share/Sorvane Voriz"));
        EXPECT_EQ(cachesFolder(), home.getChildFile(".cache/Sorvane Voriz"));
        EXPECT_EQ(logFolder(), home.getChildFile(".local/state/Sorvane Voriz"));
    }
    // Asking for a path must not make the folder. This count skips hidden entries, so a ".config"
    // made by mistake would not show in it; the next line looks for that one by name.
    EXPECT_EQ(home.getNumberOfChildFiles(juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles), 0);
    EXPECT_FALSE(home.getChildFile(".config").exists());
}

TEST_F(FoldersTest, RelativeHomeFallsBackToTheAccount)
{
    ::setenv("HOME", "relative/home", 1);
    // The fallback folder depends on the account running the test, so the check is only that the
    // path is absolute and is not the relative value.
    EXPECT_TRUE(homeFolder().getFullPathName().startsWithChar('/'));
    EXPECT_NE(homeFolder().getFullPathName(), "relative/home");
}

namespace
{
// What lies under the home folder before and after the migration. A trailing
// "/" marks a folder, a trailing "@" a link to the folder "elsewhere" (its
// name without the "@"). Every file holds its own path as text.
struct MigrationCase
{
    // Shown as the trace of a failure; the start of the name also selects the extra link checks in
    // MigrationTable.
    const char* name;
    std::vector<std::string> before;
    // Paths that must be regular files afterwards. One that is also listed in `before` must still
    // hold its own path as text, which shows that nothing was written over it.
    std::vector<std::string> after;
    // Paths where neither a file nor a folder may exist afterwards.
    std::vector<std::string> gone;
    const char* xdg = "in home"; ///< the XDG variables: "in home" as the fixture sets them, else this value
};

// Plants one entry under `root`; the last character of `path` chooses the kind, so `path` must not
// be empty. It returns void because the ASSERT macros leave the enclosing function with a plain
// return; that ends make(), not the test that called it.
void make(const juce::File& root, const std::string& path, const juce::String& text)
{
    if (path.back() == '@')
    {
        // "x/Models@" makes the link "x/Models", with the marker cut off.
        const auto link = root.getChildFile(path.substr(0, path.size() - 1));
        ASSERT_TRUE(link.getParentDirectory().createDirectory());
        ASSERT_TRUE(root.getChildFile("elsewhere").createDirectory());
        // This file gives the link's target some content, so a test can tell whether the migration
        // emptied or moved the target. It holds "kept", not its path, and `text` is not used for
        // links.
        ASSERT_TRUE(root.getChildFile("elsewhere/kept").replaceWithText("kept"));
        // Called on the target, with the link to create as the argument; `true` replaces a link
        // that is already there.
        ASSERT_TRUE(root.getChildFile("elsewhere").createSymbolicLink(link, true));
        return;
    }
    const auto f = root.getChildFile(path);
    if (path.back() == '/')
        ASSERT_TRUE(f.createDirectory());
    else
    {
        // Parents are made first, so a case can list a deep file without listing its folders.
        ASSERT_TRUE(f.getParentDirectory().createDirectory());
        ASSERT_TRUE(f.replaceWithText(text));
    }
}

// The three old parent folders, relative to the home. They are std::string so that `support +
// "..."` in the tables joins text.
const std::string support = "Library/Application Support/";
const std::string caches = "Library/Caches/";
const std::string logs = "Library/Logs/";
} // namespace

TEST_F(FoldersTest, MigrationTable)
{
    // The old support folder is split in two: the settings file and its lock go to the config
    // folder, and the models, the voice profile and the takes go to the data folder. Old caches go
    // to the cache folder and old logs to the state folder. Emptied old folders are removed up to
    // "Library", which is why most cases list it as gone; where a destination already had the
    // file, the old copy and its folders remain.
    const MigrationCase cases[] = {
        { "old layout: every file into its XDG folder, the Library folders removed",
          { support + "Sorvane Voriz/Sorvane Voriz.xml", support + "Sorvane Voriz/Sorvane Voriz settings.lock",
            support + "Sorvane Voriz/Models/ctx.onnx", support + "Sorvane Voriz/voice-profile.json",
            support + "Sorvane Voriz/takes/a.bin", caches + "Sorvane Voriz/update-checked",
            caches + "Sorvane Voriz/CoreML/m.bin", logs + "Sorvane Voriz/ara.log", logs + "Sorvane Voriz/ara.old.log" },
          { "xdg-config/Sorvane Voriz/Sorvane Voriz.xml", "xdg-config/Sorvane Voriz/Sorvane Voriz settings.lock",
            "xdg-data/Sorvane Voriz/Models/ctx.onnx", "xdg-data/Sorvane Voriz/voice-profile.json",
            "xdg-data/Sorvane Voriz/takes/a.bin", "xdg-cache/Sorvane Voriz/update-checked",
            "xdg-cache/Sorvane Voriz/CoreML/m.bin", "xdg-state/Sorvane Voriz/ara.log",
            "xdg-state/Sorvane Voriz/ara.old.log" },
          { "Library/", "xdg-data/Sorvane Voriz/Sorvane Voriz.xml" } },
        { "the earlier name in the old layout: renamed, then moved",
          { support + "Tavro Voice/Tavro Voice.xml", support + "Tavro Voice/takes/a.bin", logs + "Tavro Voice/ara.log",
            caches + "Tavro Voice/update-checked" },
          { "xdg-config/Sorvane Voriz/Sorvane Voriz.xml", "xdg-data/Sorvane Voriz/takes/a.bin",
            "xdg-state/Sorvane Voriz/ara.log", "xdg-cache/Sorvane Voriz/update-checked" },
          { "Library/", "xdg-config/Sorvane Voriz/Tavro Voice.xml" } },
        { "both names: the earlier name's folder stays behind",
          { logs + "Tavro Voice/x.txt", logs + "Sorvane Voriz/y.txt" },
          { logs + "Tavro Voice/x.txt", "xdg-state/Sorvane Voriz/y.txt" },
          { "xdg-state/Sorvane Voriz/x.txt", logs + "Sorvane Voriz/" } },
        { "an old settings file inside the new folder replaces the new one, then moves",
          { support + "Sorvane Voriz/Tavro Voice.xml", support + "Sorvane Voriz/Sorvane Voriz.xml" },
          { "xdg-config/Sorvane Voriz/Sorvane Voriz.xml" },
          { "Library/", "xdg-data/Sorvane Voriz/Tavro Voice.xml", "xdg-data/Sorvane Voriz/Sorvane Voriz.xml" } },
        { "a destination that already has the file keeps it; folders are merged",
          { support + "Sorvane Voriz/Models/ctx.onnx", support + "Sorvane Voriz/Models/whisper.bin",
            "xdg-data/Sorvane Voriz/Models/ctx.onnx", logs + "Sorvane Voriz/ara.log",
            "xdg-state/Sorvane Voriz/ara.log" },
          { "xdg-data/Sorvane Voriz/Models/ctx.onnx", "xdg-data/Sorvane Voriz/Models/whisper.bin",
            support + "Sorvane Voriz/Models/ctx.onnx", "xdg-state/Sorvane Voriz/ara.log",
            logs + "Sorvane Voriz/ara.log" },
          { support + "Sorvane Voriz/Models/whisper.bin" } },
        { "a linked models folder moves as a link, its target untouched",
          { support + "Sorvane Voriz/Models@" },
          { "elsewhere/kept" },
          { "Library/", "elsewhere/Models" } },
        { "relative XDG values: the default folders under the home",
          { support + "Sorvane Voriz/Sorvane Voriz.xml", caches + "Sorvane Voriz/update-checked",
            logs + "Sorvane Voriz/ara.log", support + "Sorvane Voriz/voice-profile.json" },
          { ".config/Sorvane Voriz/Sorvane Voriz.xml", ".cache/Sorvane Voriz/update-checked",
            ".local/state/Sorvane Voriz/ara.log", ".local/share/Sorvane Voriz/voice-profile.json" },
          { "Library/", "relative/" },
          "relative" },
        { "the earlier name is a file, not a folder: left alone",
          { logs + "Tavro Voice" },
          { logs + "Tavro Voice" },
          { "xdg-state/", logs + "Sorvane Voriz/" } },
        { "nothing there: nothing made",
          {},
          {},
          { "Library/", "xdg-config/", "xdg-data/", "xdg-cache/", "xdg-state/", ".config/", ".local/" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets its own home inside the fixture's, deleted at the end of the round, so
        // leftovers of one case cannot satisfy or break the next.
        const auto caseHome = home.getChildFile("case");
        ASSERT_TRUE(caseHome.createDirectory());
        // Points HOME and the XDG folders into the case's home. It has to come before setXdg(),
        // and it also undoes the relative values that an earlier case left in the environment.
        pointHomeVariablesAt(caseHome.getFullPathName().toStdString());
        if (std::string(c.xdg) != "in home")
            setXdg(c.xdg);

        // Each file's text is its own path, so a file's content tells where it came from.
        for (const auto& path : c.before)
            make(caseHome, path, juce::String(path));

        // The argument is where the old layout is looked for; the destinations come from the
        // environment set above.
        moveOldFolders(caseHome);

        for (const auto& path : c.after)
        {
            const auto f = caseHome.getChildFile(path);
            EXPECT_TRUE(f.existsAsFile()) << path;
            // A file that was there before the migration keeps its text.
            if (std::find(c.before.begin(), c.before.end(), path) != c.before.end())
            {
                // Example: ctx.onnx is planted in both the old and the new models folder. The new
                // one must still read "xdg-data/...", while "Library/..." would mean that the old
                // file replaced it.
                EXPECT_EQ(f.loadFileAsString(), juce::String(path));
            }
        }
        for (const auto& path : c.gone)
            EXPECT_FALSE(caseHome.getChildFile(path).exists()) << path;

        // Found by the beginning of the case's name: if that case is renamed, these checks no
        // longer run.
        if (std::string(c.name).starts_with("a linked"))
        {
            const auto link = caseHome.getChildFile("xdg-data/Sorvane Voriz/Models");
            EXPECT_TRUE(link.isSymbolicLink());
            // The link must still lead to the same folder after the move, so it was moved as a
            // link and not replaced by a copy of the folder's contents.
            EXPECT_EQ(link.getLinkedTarget(), caseHome.getChildFile("elsewhere"));
        }
        ASSERT_TRUE(caseHome.deleteRecursively());
    }
    // The case with relative values looked under its home; this makes sure they were not resolved
    // against the current working folder either.
    EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("relative/Sorvane Voriz").exists());

    // The earlier name's settings file replaced the newer one: its text moved.
    pointHomeVariablesAt(home.getFullPathName().toStdString());
    // The table compares text only for paths listed both before and after, and the settings file's
    // new path is not listed before. Two different texts show here which of the files won.
    make(home, support + "Sorvane Voriz/Tavro Voice.xml", "old");
    make(home, support + "Sorvane Voriz/Sorvane Voriz.xml", "new");
    moveOldFolders(home);
    EXPECT_EQ(xdg("config").getChildFile("Sorvane Voriz/Sorvane Voriz.xml").loadFileAsString(), "old");
}

// Starts the migration twice, as two program starts would. The first run leaves one old file
// behind, the model whose destination was taken, so the second run meets an old layout that is not
// empty.
TEST_F(FoldersTest, TheOldLayoutIsMovedOnceAndNotAgain)
{
    make(home, support + "Sorvane Voriz/Sorvane Voriz.xml", "old settings");
    make(home, support + "Sorvane Voriz/voice-profile.json", "old profile");
    make(home, support + "Sorvane Voriz/Models/ctx.onnx", "old model");
    make(home, "xdg-data/Sorvane Voriz/Models/ctx.onnx", "new model");
    moveOldFolders(home);

    const auto settings = xdg("config").getChildFile("Sorvane Voriz/Sorvane Voriz.xml");
    const auto profile = xdg("data").getChildFile("Sorvane Voriz/voice-profile.json");
    const auto model = xdg("data").getChildFile("Sorvane Voriz/Models/ctx.onnx");
    EXPECT_EQ(settings.loadFileAsString(), "old settings");
    EXPECT_EQ(profile.loadFileAsString(), "old profile");
    EXPECT_EQ(model.loadFileAsString(), "new model");

    // The user changes the settings and forgets the voice profile; a later
    // start brings back neither, and never overwrites the newer model.
    ASSERT_TRUE(settings.replaceWithText("changed"));
    // The old profile was moved, not copied, so no source is left from which the second run could
    // restore it.
    ASSERT_TRUE(profile.deleteFile());
    moveOldFolders(home);
    EXPECT_EQ(settings.loadFileAsString(), "changed");
    EXPECT_FALSE(profile.exists());
    EXPECT_EQ(model.loadFileAsString(), "new model");
    // The refused old model survives both runs with its text unchanged: it is neither deleted nor
    // moved over the newer one.
    EXPECT_EQ(home.getChildFile(support + "Sorvane Voriz/Models/ctx.onnx").loadFileAsString(), "old model");
}

TEST_F(FoldersTest, AcrossFileSystemsFilesAreCopiedThenRemovedNeverOverANewerOne)
{
    // The data folder on another file system (a rename cannot reach it).
    struct stat homeInfo
    {
    }, shmInfo {};
    // Equal device numbers mean one file system, where a plain rename would work and the copying
    // would go untested, so the test is skipped.
    if (::stat(home.getFullPathName().toRawUTF8(), &homeInfo) != 0 || ::stat("/dev/shm", &shmInfo) != 0 ||
        homeInfo.st_dev == shmInfo.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    std::string pattern = "/dev/shm/sv-folders-XXXXXX";
    // mkdtemp() writes the chosen name over the X's in `pattern`, so the string may be used as a
    // path only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const juce::File data(pattern);
    ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);

    make(home, support + "Sorvane Voriz/takes/a.bin", "take");
    make(home, support + "Sorvane Voriz/Models/ctx.onnx", "old model");
    make(home, support + "Sorvane Voriz/Models/whisper.bin", "words");
    // Makes "linked" a link to "elsewhere" under the home, so a link has to cross the file systems
    // too.
    make(home, support + "Sorvane Voriz/Models/linked@", "");
    // A mode narrower than the usual one for new files, so that a copy made with default
    // permissions would be noticed below.
    ASSERT_EQ(::chmod(home.getChildFile(support + "Sorvane Voriz/takes/a.bin").getFullPathName().toRawUTF8(), 0600), 0);
    // Planted on the destination side, so one of the four old entries has its place taken.
    make(data, "Sorvane Voriz/Models/ctx.onnx", "new model");

    moveOldFolders(home);

    const auto moved = data.getChildFile("Sorvane Voriz");
    EXPECT_EQ(moved.getChildFile("takes/a.bin").loadFileAsString(), "take");
    EXPECT_EQ(moved.getChildFile("Models/whisper.bin").loadFileAsString(), "words");
    EXPECT_EQ(moved.getChildFile("Models/ctx.onnx").loadFileAsString(), "new model");
    EXPECT_TRUE(moved.getChildFile("Models/linked").isSymbolicLink());
    struct stat info
    {};
    ASSERT_EQ(::stat(moved.getChildFile("takes/a.bin").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the copy keeps the file's mode";

    // Only the file the destination already had stays behind.
    const auto old = home.getChildFile(support + "Sorvane Voriz");
    EXPECT_EQ(old.getChildFile("Models/ctx.onnx").loadFileAsString(), "old model");
    // The count is recursive: "takes", whisper.bin and the link must be gone from the old folder,
    // and so must any temporary file of the copying.
    EXPECT_EQ(old.findChildFiles(juce::File::findFilesAndDirectories, true).size(), 2); // Models, its ctx.onnx
    EXPECT_TRUE(home.getChildFile("elsewhere/kept").existsAsFile()) << "a link's target is never copied or moved";
    // This folder lies outside the temporary home, so the test removes it itself.
    data.deleteRecursively();
}

// Takes one settings file through the whole path: the folder and the file lose the earlier name,
// the file moves to the config folder, and Settings then reads it there.
TEST_F(FoldersTest, SettingsReadFromTheMigratedFile)
{
    const auto oldFile = home.getChildFile(support + "Tavro Voice/Tavro Voice.xml");
    ASSERT_TRUE(oldFile.getParentDirectory().createDirectory());
    ASSERT_TRUE(oldFile.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                        "<PROPERTIES><VALUE name=\"language\" val=\"fr\"/></PROPERTIES>\n"));

    moveOldFolders(home);
    const Settings settings(configFolder().getChildFile("Sorvane Voriz.xml"));

    // "auto" is the value returned when the entry is missing, so "fr" can only have come from the
    // migrated file.
    EXPECT_EQ(settings.file->getValue("language", "auto"), "fr");
    EXPECT_FALSE(home.getChildFile("Library").exists());
}

TEST_F(FoldersTest, TheDragFolderIsTheUsersOwnOrRefusedWithTheReason)
{
    const auto drags = dragFolder();
    EXPECT_EQ(drags.folder, xdg("cache").getChildFile("Sorvane Voriz/Sorvane Voriz drags"));
    EXPECT_TRUE(drags.usable()) << drags.failure;

    const auto folder = home.getChildFile("own");
    const auto path = folder.getFullPathName();
    // The permission bits of whatever is at `path`, or -1 when nothing is there. lstat() does not
    // follow a link, so for a link these are the link's own bits and a dangling link still counts
    // as present.
    const auto modeOf = [&] {
        struct stat info
        {};
        return ::lstat(path.toRawUTF8(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
    };
    const auto theirs = home.getChildFile("theirs");
    ASSERT_TRUE(theirs.createDirectory());
    // The link's target is private to the user, so the link case is refused for being a link and
    // not for what it leads to.
    ASSERT_EQ(::chmod(theirs.getFullPathName().toRawUTF8(), 0700), 0);

    struct Case
    {
        const char* name;
        std::function<void()> plant;
        juce::String failure; ///< after the path; empty: fit
    };
    // The last two cases call chmod() after mkdir() because the umask takes bits away from mkdir's
    // mode: with a umask of 022, a folder asked for as 0770 would come out as 0750, not writable
    // by the group.
    const Case cases[] = {
        { "missing: made 0700", [] {}, {} },
        { "already the user's own", [&] { ASSERT_EQ(::mkdir(path.toRawUTF8(), 0700), 0); }, {} },
        { "a link to a private folder", [&] { ASSERT_TRUE(theirs.createSymbolicLink(folder, true)); }, " is a link" },
        { "a dangling link", [&] { ASSERT_EQ(::symlink("/nowhere", path.toRawUTF8()), 0); }, " is a link" },
        { "a file", [&] { ASSERT_TRUE(folder.replaceWithText("x")); }, " is not a folder" },
        { "readable by others", [&] { ASSERT_EQ(::mkdir(path.toRawUTF8(), 0755), 0); ASSERT_EQ(::chmod(path.toRawUTF8(), 0755), 0); },
          " is open to other users" },
        { "writable by the group", [&] { ASSERT_EQ(::mkdir(path.toRawUTF8(), 0700), 0); ASSERT_EQ(::chmod(path.toRawUTF8(), 0770), 0); },
          " is open to other users" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Removes a planted link itself without following it, so the folder "theirs" survives from
        // case to case.
        std::filesystem::remove_all(path.toStdString());
        c.plant();
        // Taken after planting and before ownFolder(), for the comparison below. In the "missing"
        // case it is -1, and the folder must then appear with 0700.
        const auto mode = modeOf();
        // An empty string means the folder is fit for use; otherwise the message is the path
        // followed directly by the reason, such as "/…/own is a link".
        EXPECT_EQ(ownFolder(folder), c.failure.isEmpty() ? juce::String() : path + c.failure);
        if (c.failure.isEmpty())
            EXPECT_EQ(modeOf(), 0700);
        else
            EXPECT_EQ(modeOf(), mode) << "a refused folder is left as it was";
    }
    // Nothing may have been created through the link in the folder it leads to.
    EXPECT_EQ(theirs.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);

    // The drag folder itself swapped for a link: the reason names it.
    ASSERT_TRUE(drags.folder.deleteRecursively());
    ASSERT_TRUE(theirs.createSymbolicLink(drags.folder, true));
    EXPECT_EQ(dragFolder().failure, drags.folder.getFullPathName() + " is a link");

    // Owned by someone else (only the administrator can hand a folder over).
    ASSERT_EQ(::mkdir((path + "2").toRawUTF8(), 0700), 0);
    // Without the right to change owners, this last check is skipped; the expectations above have
    // already run. The mode is 0700, so the owner is the one thing that can be refused.
    if (::chown((path + "2").toRawUTF8(), 65534, 65534) != 0)
        GTEST_SKIP() << "cannot give a folder to another user here";
    EXPECT_EQ(ownFolder(juce::File(path + "2")), path + "2 belongs to another user");
}

TEST_F(FoldersTest, CreateFolderMakesParentsAndReportsAFileInTheWay)
{
    const auto deep = home.getChildFile("a/b/c");
    EXPECT_TRUE(createFolder(deep));
    EXPECT_TRUE(deep.isDirectory());
    // A folder that already exists counts as success, so callers need not look first.
    EXPECT_TRUE(createFolder(deep)); // already there

    ASSERT_TRUE(home.getChildFile("file").replaceWithText("x"));
    // "file" is a regular file, so no folder can be made below it, and the result is false.
    EXPECT_FALSE(createFolder(home.getChildFile("file/sub")));
}

// The system's folder is taken when it has the model, is trusted and the user's folder has no
// model. In the other cases the user's folder is named, even when it is empty.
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
        // Both folders exist in each case, so the choice depends on whether ctx.onnx is inside and
        // not on whether the folder is there.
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
    // Creating the file also makes its missing parent folders.
    ASSERT_TRUE(supportFolder().getChildFile("Models/ctx.onnx").create().wasOk());
    EXPECT_EQ(modelsFolder(), supportFolder().getChildFile("Models"));
    // A fixed path, which does not move with the test's HOME or XDG values.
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
    // A folder that does not exist is refused too, so a caller need not check for it first.
    EXPECT_FALSE(isTrustedSystemFolder(home.getChildFile("missing")));

    const auto open = home.getChildFile("open");
    ASSERT_TRUE(open.createDirectory());
    // Set by chmod() because the umask would take the write bits of the others away from a newly
    // made folder.
    ASSERT_EQ(::chmod(open.getFullPathName().toRawUTF8(), 0777), 0);
    EXPECT_FALSE(isTrustedSystemFolder(open));

    // A link that others could re-point is not trusted, wherever it leads.
    const auto link = home.getChildFile("link");
    ASSERT_EQ(::symlink("/usr/share", link.getFullPathName().toRawUTF8()), 0);
    // The target, /usr/share, was accepted on its own at the top of this test, so the refusal
    // comes from the link's side.
    EXPECT_FALSE(isTrustedSystemFolder(link));
}
