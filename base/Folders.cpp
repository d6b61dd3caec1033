#include "base/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const productName = "Sorvane Voriz";
const char* const oldProductName = "Tavro Voice";
const char* const settingsFileName = "Sorvane Voriz.xml";
const char* const settingsLockName = "Sorvane Voriz settings.lock";

/** One base directory: the variable when it holds an absolute path, else
    `fallback` under home. */
juce::File baseFolder(const juce::File& home, const char* variable, const char* fallback)
{
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/')
        return juce::File(juce::CharPointer_UTF8(value));
    return home.getChildFile(fallback);
}

juce::File configBase(const juce::File& home)
{
    return baseFolder(home, "XDG_CONFIG_HOME", ".config");
}
juce::File dataBase(const juce::File& home)
{
    return baseFolder(home, "XDG_DATA_HOME", ".local/share");
}
juce::File cacheBase(const juce::File& home)
{
    return baseFolder(home, "XDG_CACHE_HOME", ".cache");
}
juce::File stateBase(const juce::File& home)
{
    return baseFolder(home, "XDG_STATE_HOME", ".local/state");
}

juce::File productFolder(juce::File (*base)(const juce::File&))
{
    migrateOldFolders();
    return base(homeFolder()).getChildFile(productName);
}
} // namespace

juce::File homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return juce::File(juce::CharPointer_UTF8(home));

    if (const auto* account = ::getpwuid(::getuid()); account != nullptr && account->pw_dir != nullptr)
        return juce::File(juce::CharPointer_UTF8(account->pw_dir));

    return juce::File("/");
}

juce::File configFolder()
{
    return productFolder(configBase);
}
juce::File supportFolder()
{
    return productFolder(dataBase);
}
juce::File cachesFolder()
{
    return productFolder(cacheBase);
}
juce::File logFolder()
{
    return productFolder(stateBase);
}

DragFolder dragFolder()
{
    DragFolder drags { cachesFolder().getChildFile(juce::String(productName) + " drags"), {} };
    drags.failure = ownFolder(drags.folder);
    return drags;
}

juce::String ownFolder(const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (!createFolder(folder.getParentDirectory()))
        return folder.getParentDirectory().getFullPathName() + " cannot be made";

    // mkdir never follows a link in the last place, and 0700 holds from the
    // first moment: there is no window in which the folder is open.
    if (::mkdir(path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return path + " cannot be made: " + juce::String(std::strerror(errno));

    struct stat info
    {};
    if (::lstat(path.toRawUTF8(), &info) != 0)
        return path + " cannot be read: " + juce::String(std::strerror(errno));
    if (S_ISLNK(info.st_mode))
        return path + " is a link";
    if (!S_ISDIR(info.st_mode))
        return path + " is not a folder";
    if (info.st_uid != ::geteuid())
        return path + " belongs to another user";
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return path + " is open to other users";
    return {};
}

juce::File systemSupportFolder()
{
    return juce::File("/usr/local/share").getChildFile(productName);
}
juce::File systemModelsFolder()
{
    return systemSupportFolder().getChildFile("Models");
}

juce::File modelsFolder()
{
    const auto user = supportFolder().getChildFile("Models");
    if (user.getChildFile("ctx.onnx").existsAsFile())
        return user;
    const auto system = systemModelsFolder();
    return chooseModelsFolder(user, system, system.isDirectory() && isTrustedSystemFolder(system));
}

juce::File chooseModelsFolder(const juce::File& userModels, const juce::File& systemModels, bool systemTrusted)
{
    if (userModels.getChildFile("ctx.onnx").existsAsFile())
        return userModels;
    if (systemTrusted && systemModels.getChildFile("ctx.onnx").existsAsFile())
        return systemModels;
    return userModels;
}

bool isTrustedSystemFolder(const juce::File& folder)
{
    // Every folder from the root down must be root's and closed to others;
    // a link counts as its own entry (root's, in a folder closed to others)
    // and then by where it leads, so neither can be swapped by another user.
    const auto chainTrusted = [](std::string path, bool followLinks) {
        for (;;)
        {
            struct stat info
            {};
            if ((followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0 || info.st_uid != 0)
                return false;
            if (!S_ISLNK(info.st_mode) && (!S_ISDIR(info.st_mode) || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0))
                return false;
            if (path == "/")
                return true;
            const auto slash = path.find_last_of('/');
            path = slash == 0 ? std::string("/") : path.substr(0, slash);
        }
    };

    const std::string literal = folder.getFullPathName().toStdString();
    if (literal.empty() || literal.front() != '/' || !chainTrusted(literal, false))
        return false;

    char* resolved = ::realpath(literal.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    const std::string target(resolved);
    std::free(resolved);
    return chainTrusted(target, true);
}

bool createFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();
    if (parent == folder || !createFolder(parent))
        return false;

    return ::mkdir(folder.getFullPathName().toRawUTF8(), 0777) == 0 || folder.isDirectory();
}

void useHomeFolder(const juce::File& home)
{
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        ::unsetenv(name);
}

void migrateOldFolders()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A folder that cannot be listed halfway through is one more failed
        // move: the folder functions still answer.
        try
        {
            moveOldFolders(homeFolder());
        }
        catch (const std::exception&)
        {}
    });
}

namespace
{
namespace fs = std::filesystem;

bool anythingAt(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

/** Moves `from` to `to` when `to` does not exist, without following links
    and without ever replacing what another process put there meanwhile. */
bool moveNew(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL && !anythingAt(to)) // a file system without the no-replace rename
        return ::rename(from.c_str(), to.c_str()) == 0;
    if (errno != EXDEV)
        return false;

    // Another file system: copy without replacing anything, then remove the
    // original (a folder's entries one by one, by moveEntry).
    std::error_code error;
    const auto status = fs::symlink_status(from, error);
    if (error)
        return false;
    if (fs::is_symlink(status))
    {
        const auto target = fs::read_symlink(from, error);
        return !error && ::symlink(target.c_str(), to.c_str()) == 0 && fs::remove(from, error);
    }
    if (fs::is_regular_file(status))
    {
        if (!fs::copy_file(from, to, fs::copy_options::none, error))
            return false;
        fs::permissions(to, status.permissions(), error);
        return fs::remove(from, error);
    }
    return false;
}

/** Moves `from` to `to`: whole when `to` is free; entry by entry when both
    are real folders; not at all when `to` holds something else (it is the
    newer one). The emptied folder is removed. */
void moveEntry(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    const auto source = fs::symlink_status(from, error);
    if (error || !fs::exists(source))
        return;

    const bool sourceIsFolder = fs::is_directory(source);
    if (!anythingAt(to))
    {
        if (moveNew(from, to) || !sourceIsFolder)
            return;
        // A folder across file systems: made, then filled. (When another
        // process made `to` meanwhile, the two are merged.)
        if (!anythingAt(to) && ::mkdir(to.c_str(), 0700) != 0)
            return;
        fs::permissions(to, source.permissions(), error);
    }
    if (!sourceIsFolder || !fs::is_directory(fs::symlink_status(to, error)))
        return;

    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(from, error))
        entries.push_back(entry.path().filename());
    for (const auto& name : entries)
        moveEntry(from / name, to / name);
    ::rmdir(from.c_str()); // only when empty
}

/** An earlier build's file or folder `from` to `to`, as moveEntry does. */
void moveOld(const juce::File& from, const juce::File& to)
{
    struct stat info
    {};
    if (from == to || ::lstat(from.getFullPathName().toRawUTF8(), &info) != 0 || !createFolder(to.getParentDirectory()))
        return;
    moveEntry(from.getFullPathName().toStdString(), to.getFullPathName().toStdString());
}

void renameOldProduct(const juce::File& library)
{
    for (const char* kind : { "Application Support", "Logs", "Caches" })
    {
        const auto parent = library.getChildFile(kind);
        const auto oldFolder = parent.getChildFile(oldProductName);
        const auto newFolder = parent.getChildFile(productName);

        if (oldFolder.isDirectory() && !newFolder.exists())
            oldFolder.moveFileTo(newFolder);

        const auto oldSettings = newFolder.getChildFile(juce::String(oldProductName) + ".xml");

        if (oldSettings.existsAsFile())
            oldSettings.moveFileTo(newFolder.getChildFile(settingsFileName));
    }
}
} // namespace

void moveOldFolders(const juce::File& home)
{
    const auto library = home.getChildFile("Library");
    if (!library.isDirectory())
        return;

    renameOldProduct(library);

    const auto support = library.getChildFile("Application Support").getChildFile(productName);
    const auto config = configBase(home).getChildFile(productName);
    for (const char* name : { settingsFileName, settingsLockName })
        moveOld(support.getChildFile(name), config.getChildFile(name));
    moveOld(support, dataBase(home).getChildFile(productName));
    moveOld(library.getChildFile("Caches").getChildFile(productName), cacheBase(home).getChildFile(productName));
    moveOld(library.getChildFile("Logs").getChildFile(productName), stateBase(home).getChildFile(productName));

    // The Library folders exist on this system only because earlier builds
    // made them; once empty they go too (rmdir leaves a folder with anything
    // in it).
    for (const char* kind : { "Application Support", "Caches", "Logs" })
        ::rmdir(library.getChildFile(kind).getFullPathName().toRawUTF8());
    ::rmdir(library.getFullPathName().toRawUTF8());
}
