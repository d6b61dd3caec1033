#pragma once

#include <juce_core/juce_core.h>

/*
    The per-user folders of the plug-in, after the XDG base directories:

        $XDG_CONFIG_HOME/Sorvane Voriz  (~/.config/Sorvane Voriz)       the settings file
        $XDG_DATA_HOME/Sorvane Voriz    (~/.local/share/Sorvane Voriz)  models, voice profile, take cache
        $XDG_CACHE_HOME/Sorvane Voriz   (~/.cache/Sorvane Voriz)        update stamp, downloaded installers,
                                                                          compiled models, dragged-out files
        $XDG_STATE_HOME/Sorvane Voriz   (~/.local/state/Sorvane Voriz)  "ara.log"

    A variable counts only when it holds an absolute path: a relative one is
    ignored, as the base-directory convention says, since it would name a
    different folder for every working directory a host happens to have.

    The home folder and the variables are looked up on every call, so tests
    point them at a temporary folder by setting HOME and the XDG variables.
    None of these functions creates its folder (ownFolder excepted): the
    writer of a file creates the folder it writes into.

    The first answer in a process runs migrateOldFolders(), which moves the
    files of earlier builds (the product's earlier name, then the folders
    under ~/Library) to the current ones.

    Threads: [[ any_thread ]] throughout.
*/

/** HOME when it is an absolute path, else the account's home folder. */
juce::File homeFolder();

/** $XDG_CONFIG_HOME/Sorvane Voriz (not created): the settings file. */
juce::File configFolder();

/** $XDG_DATA_HOME/Sorvane Voriz (not created): the models, the voice profile
    and the take cache's files. */
juce::File supportFolder();

/** $XDG_CACHE_HOME/Sorvane Voriz (not created). */
juce::File cachesFolder();

/** $XDG_STATE_HOME/Sorvane Voriz (not created): the log. */
juce::File logFolder();

/** The folder files dragged out to a host are written into, and left in for
    the drop target to read: "Sorvane Voriz drags" in the caches folder,
    made ready by ownFolder. `failure` says why it may not be used when it is
    not empty (then `folder` must not be written into). */
struct DragFolder
{
    juce::File folder;
    juce::String failure;

    bool usable() const { return failure.isEmpty(); }
};
DragFolder dragFolder();

/** Makes `folder` (and its missing parents) a folder of this user's own that
    no other local user can reach: created with mode 0700 when missing, and
    refused when it is a link (never followed), not a folder, owned by
    another user or open to others in any way. The text says what was found
    ("…/x is a link"); empty when the folder is fit. Dragged files are read
    by the DAW from their path long after we wrote them, so a folder someone
    else could enter (the shared temporary folder, say) would let them plant
    a link where our next file goes, or read or swap what the DAW picks up. */
juce::String ownFolder(const juce::File& folder);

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

/** For tools and benchmarks that lend the process a home folder of their
    own: HOME becomes `home` and the XDG variables are unset, so every folder
    above lies in it and none in the real user's. It changes the process's
    environment: call it before other threads start. */
void useHomeFolder(const juce::File& home);

/** Runs moveOldFolders on the current home folder once per process; later
    calls return at once. Every folder function and the settings store call it
    before their first answer. */
void migrateOldFolders();

/** The migration itself, in two steps.

    First the product's earlier name, for each of Library/Application Support,
    Library/Logs and Library/Caches under home, in that order: a folder
    "Tavro Voice" becomes "Sorvane Voriz" when no "Sorvane Voriz" exists; then
    a file "Tavro Voice.xml" inside "Sorvane Voriz" becomes "Sorvane Voriz.xml",
    replacing one that is there.

    Then the earlier builds' folders under ~/Library move to the XDG ones of
    `home` (the variables as the folder functions read them):
    "Sorvane Voriz.xml" and its lock file from Library/Application Support's
    folder to the config folder, the rest of that folder to the support
    folder, Library/Caches' to the caches folder, Library/Logs' to the log
    folder. Each entry is moved (renamed, or copied and removed across file
    systems), never copied and kept, so it is moved once: a second run finds
    nothing left to move. An entry whose name the destination already has is
    left where it was (the destination's is the newer one); folders present
    on both sides are merged entry by entry. Links are moved as links, never
    followed. Old folders left empty are removed.

    Failed moves are ignored: the old entry stays where it was. */
void moveOldFolders(const juce::File& home);
