#pragma once

#include <juce_core/juce_core.h>

/*
    The per-user folders of the plug-in, all under the user's home folder:

        Library/Application Support/Sorvane Voriz   settings, take cache, voice profile, models
        Library/Caches/Sorvane Voriz                update stamp, downloaded installers
        Library/Logs/Sorvane Voriz                  "ara.log"

    The home folder is looked up on every call (HOME when it holds an absolute
    path, else the password database), so tests point it at a temporary folder
    by setting HOME. None of these functions creates its folder: the writer of a
    file creates the folder it writes into.

    The first answer in a process runs migrateOldFolders(), which moves the
    folders of the product's earlier name to the current ones.

    Threads: [[ any_thread ]] throughout.
*/

/** HOME when it is an absolute path, else the account's home folder. */
juce::File homeFolder();

/** ~/Library/Application Support/Sorvane Voriz (not created). */
juce::File supportFolder();

/** ~/Library/Caches/Sorvane Voriz (not created). */
juce::File cachesFolder();

/** ~/Library/Logs/Sorvane Voriz (not created). */
juce::File logFolder();

/** Creates folder with its missing parents. True when it is a folder
    afterwards, also when another process made some of it at the same
    moment (juce::File::createDirectory fails in that race). */
bool createFolder(const juce::File& folder);

/** Runs moveOldFolders on the current home folder once per process; later
    calls return at once. Every folder function and the settings store call it
    before their first answer. */
void migrateOldFolders();

/** The migration itself, for each of Library/Application Support, Library/Logs
    and Library/Caches under home, in that order: a folder "Tavro Voice" becomes
    "Sorvane Voriz" when no "Sorvane Voriz" exists; then a file "Tavro Voice.xml"
    inside "Sorvane Voriz" becomes "Sorvane Voriz.xml", replacing one that is
    there. Failed moves are ignored: the old folder stays where it was. */
void moveOldFolders(const juce::File& home);
