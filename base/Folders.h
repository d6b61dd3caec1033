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

/** Where the learned models are read from (not created): "Models" in the
    support folder when it holds "ctx.onnx"; else the system-wide models
    folder when it holds "ctx.onnx" and is trusted (see
    isTrustedSystemFolder); else the support folder's "Models" again, so a
    load reports what is missing there. */
juce::File modelsFolder();

/** The system-wide models folder, "Models" in systemSupportFolder. */
juce::File systemModelsFolder();

/** The folder every user of the machine shares, installed by the
    administrator: "/usr/local/share/Sorvane Voriz". */
juce::File systemSupportFolder();

/** True when `folder` is a folder that only the administrator can change:
    it and every folder above it (links resolved) belong to root and are
    writable by neither their group nor others. A folder that any user can
    write (or a parent such as /tmp) could hand every user of the machine a
    model of someone else's choosing, so models are never read from there. */
bool isTrustedSystemFolder(const juce::File& folder);

/** The choice modelsFolder makes, from the two candidates and whether the
    system-wide one is trusted. */
juce::File chooseModelsFolder(const juce::File& userModels, const juce::File& systemModels, bool systemTrusted);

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
