#include "base/Folders.h"

#include <cstdlib>
#include <string>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const productName = "Sorvane Voriz";
const char* const oldProductName = "Tavro Voice";

juce::File libraryFolder(const char* kind)
{
    migrateOldFolders();
    return homeFolder().getChildFile("Library").getChildFile(kind).getChildFile(productName);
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

juce::File supportFolder()
{
    return libraryFolder("Application Support");
}
juce::File cachesFolder()
{
    return libraryFolder("Caches");
}
juce::File logFolder()
{
    return libraryFolder("Logs");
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

void migrateOldFolders()
{
    static std::once_flag once;
    std::call_once(once, [] { moveOldFolders(homeFolder()); });
}

void moveOldFolders(const juce::File& home)
{
    const auto library = home.getChildFile("Library");

    for (const char* kind : { "Application Support", "Logs", "Caches" })
    {
        const auto parent = library.getChildFile(kind);
        const auto oldFolder = parent.getChildFile(oldProductName);
        const auto newFolder = parent.getChildFile(productName);

        if (oldFolder.isDirectory() && !newFolder.exists())
            oldFolder.moveFileTo(newFolder);

        const auto oldSettings = newFolder.getChildFile(juce::String(oldProductName) + ".xml");

        if (oldSettings.existsAsFile())
            oldSettings.moveFileTo(newFolder.getChildFile(juce::String(productName) + ".xml"));
    }
}
