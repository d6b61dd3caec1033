/*
 * Builds the per-user folder paths from the home folder, which is looked up anew on each call. The
 * three public folder functions go through libraryFolder, which runs the once-only move of the old
 * folders before it forms a path, so no answer is given ahead of that attempt. Creating a folder
 * is a separate step left to the caller.
 */
#include "project/Folders.h"

#include <cstdlib>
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

bool createFolder(const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();
    // The root is its own parent, so the recursion ends there at the latest.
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
    // Paths are built from home here because libraryFolder would re-enter migrateOldFolders while
    // its call_once is still running, and deadlock.
    const auto library = home.getChildFile("Library");

    for (const char* kind : { "Application Support", "Logs", "Caches" })
    {
        const auto parent = library.getChildFile(kind);
        const auto oldFolder = parent.getChildFile(oldProductName);
        const auto newFolder = parent.getChildFile(productName);

        if (oldFolder.isDirectory() && !newFolder.exists())
            oldFolder.moveFileTo(newFolder);

        // Looked up after the folder move, so a settings file that has just arrived with its
        // folder is renamed too.
        const auto oldSettings = newFolder.getChildFile(juce::String(oldProductName) + ".xml");

        if (oldSettings.existsAsFile())
            oldSettings.moveFileTo(newFolder.getChildFile(juce::String(productName) + ".xml"));
    }
}
