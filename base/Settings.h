#pragma once

#include "base/UserProcessLock.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/*
    The user's preferences, one XML file per user shared by every instance in
    every process: ~/.config/Sorvane Voriz/Sorvane Voriz.xml
    (JUCE's properties format: a root "PROPERTIES" with one "VALUE" element per
    key, attributes "name" and "val"; every value stored as text, booleans as
    "1" and "0").

    Reading: through `file`'s getters with the key and its default, e.g.
        Settings::instance().file->getBoolValue ("words", true)
    The getters read memory only, under the property set's lock; every reload
    holds that lock throughout, so a reader sees either the old or the new
    values and never a half-loaded store.

    Writing: only through set(). A write takes the inter-process lock
    "Sorvane Voriz settings", reloads the file (so other processes' changes are
    kept), stores the key, saves at once and broadcasts a change. A write that
    cannot be saved returns false and the store is reloaded from the file, so
    memory never claims a value the file does not hold. A write that finds the
    file there but unreadable (the process out of file descriptors, its
    permissions changed) keeps the values held, writes nothing over the
    file, and returns false: what the file holds is not known, so neither
    is what a write would lose.

    Changes by other processes: checkFile() compares the file's text with the
    text this process last read or wrote and reloads and broadcasts when it
    differs; every processor's timer calls it every 2 seconds, and the first
    one to see a change broadcasts it to all of them.

    Keys and defaults (the default applies while the key is absent):
        "words" true, "language" "auto", "outputDevice" "", "midiSnap" false,
        "midiBend" false, "midiVelocity" true, "midiTempoMap" true,
        "newSpectrum" false, "newFollow" true, "newScaleFromKey" false,
        "auditionHold" true, "auditionDb" 0.0, "allLanes" false,
        "embedTake" true, "learnProfile" true, "checkUpdates" true,
        "renderAllCores" true, "spectrumTone" false, "skippedUpdate" "",
        "appTracksBehind" "" (the app's other tracks drawn behind the shown
        one: "shown", "every" or none),
        "appLastFile" "" (the file the app's own track has open; the app
        writes it, and opens it again at start).

    Following changes: objects that come and go on any thread (the
    processors, which a host may build and destroy off the message thread)
    follow the store through addFollower and removeFollower rather than as
    change listeners: JUCE's listener list may only be changed on the
    message thread. Followers are told on the message thread, under a mutex
    that removeFollower also takes, so a follower is never called once its
    removal has returned.

    What lies at the settings path is not trusted: a pipe or a device
    there, or a file over maxFileBytes (a settings file holds a few
    kilobytes; one of megabytes would be parsed again on every change), is
    set aside under the name "<name>.set-aside" (or a numbered sibling of
    it) with a line in the log, never opened, and the store starts from the
    defaults. So is a file whose XML declares a document type or entities,
    or holds a value that does (JUCE's XML reader expands declared entities
    and opens files a declaration names; a settings file never holds one),
    and a file that is no XML the reader can read (a closing tag missing, a
    bare "&") or no settings document: the next save would otherwise write
    the few values of its run over everything the file held. The values are
    read from the file's checked text alone, never by a reader that opens
    the file again or any file it names. Where it cannot be moved, the store
    keeps the defaults in memory and saves nothing. An empty file holds no
    values and is simply replaced.

    A value is text, written as the "val" attribute whatever it looks like
    (JUCE's own save wrote a value that parsed as XML as nested elements,
    which its load turned back into text, indented anew at every save: 9,000
    nested elements in 63 KB grew to 162 MB at the first save). Elements
    inside a VALUE are no value: they are dropped as the file is read, with
    a line in the log, and the next save leaves the key out. A save that
    would write more than maxFileBytes writes nothing and fails, so what the
    store writes is always what it reads back.

    The store's lines go to JUCE's logger (stderr, or a test's) and to the
    log handed to setLog, the product's log, which lies above this folder.

    Threads: set() and checkFile() are [[ message_thread ]] (they may also be
    called from another thread: writers exclude each other); the getters of
    `file`, addFollower and removeFollower are [[ any_thread ]]. Change
    messages arrive on the message thread, several sent before delivery as
    one.
*/
class Settings : public juce::ChangeBroadcaster
{
public:
    /** [[ any_thread ]] The process's store, built on first use on the
        settings file in configFolder(). */
    static Settings& instance();

    /** A store on the given settings file; its lock file lies beside it.
        instance() uses this; tests make their own on a temporary file. */
    explicit Settings(const juce::File& settingsFile);
    ~Settings() override;

    /** [[ message_thread ]] Stores one key (the value as text) and saves at
        once; an unchanged value writes nothing. Sends a change message in
        every case. Returns false when the value could not be saved (the
        lock could not be taken, the file not read or not written); the
        store then holds what the file holds, or, where it could not be
        read, the values it held. An empty key only reloads. */
    bool set(const juce::String& key, const juce::var& value);

    /** [[ message_thread ]] "midiSnap", "midiBend", "midiVelocity", in that
        order, through set(). False when any of them failed. */
    bool setMidiDefaults(bool snap, bool bend, bool velocity);

    /** [[ message_thread ]] Reloads and sends a change message when the
        file's text differs from the one this process last read or wrote. */
    void checkFile();

    /** The file's whole text as this process last read or wrote it. */
    juce::String getLastText() const;

    /** [[ any_thread ]] Where the store's lines go besides JUCE's logger:
        the product's log (the plug-in hands in its writer before its first
        use of the store). Lines said before one is set are kept, up to
        maxEarlyLines, and written to it when it is; an empty function
        stops the writing and forgets the lines kept. */
    static void setLog(std::function<void(const juce::String&)> write);
    static constexpr int maxEarlyLines = 16;

    /** [[ any_thread ]] A line to JUCE's logger and to the log of setLog:
        the product's log, for the floors below the plug-in that write files
        (a voice profile that could not be saved). */
    static void say(const juce::String& line);

    /** [[ any_thread ]] What of the user's settings this store set aside
        (why its file could not be read, where it went, that the defaults
        apply), for the window's notice, until acknowledgeSetAside; empty
        while nothing was. */
    juce::String setAsideNote() const;
    /** [[ any_thread ]] The user has seen the settings as they are now (the
        settings sheet opened): the note goes. */
    void acknowledgeSetAside();

    /** [[ any_thread ]] Why the last change could not be saved (the file,
        the system's reason: a full disk, or a folder that takes no new
        files, where not even the lock file can be made), for the window's
        notice; empty once a save succeeds again. The file keeps what it
        held before. */
    juce::String notSavedNote() const;

    /** [[ any_thread ]] Has `follower` told of every change from now on, on
        the message thread, as changeListenerCallback(this). It must not add
        or remove followers from that call. */
    void addFollower(juce::ChangeListener* follower);

    /** [[ any_thread ]] No more calls once this returns (it waits for a call
        in progress on the message thread). */
    void removeFollower(juce::ChangeListener* follower);

    const juce::File settingsFile;

    /** The largest settings file that is read. */
    static constexpr juce::int64 maxFileBytes = 64 * 1024;

    /** The range of "auditionDb" (dB) the settings sheet offers; a reader
        takes a hand-edited value outside it as the nearest end. */
    static constexpr double auditionMinDb = -24.0;
    static constexpr double auditionMaxDb = 6.0;

    /** Named "Sorvane Voriz settings"; beside the settings file. */
    UserProcessLock lock;

private:
    mutable std::mutex textMutex;
    juce::String lastText;    // guarded by textMutex
    juce::String setAsideWhy; // guarded by textMutex
    juce::String notSavedWhy; // guarded by textMutex

    /** Hands each change message on to the followers. */
    class Relay : public juce::ChangeListener
    {
    public:
        explicit Relay(Settings& owner) : settings(owner) {}
        void changeListenerCallback(juce::ChangeBroadcaster*) override;

    private:
        Settings& settings;
    };
    std::mutex followersMutex;
    std::vector<juce::ChangeListener*> followers; // guarded by followersMutex
    Relay relay { *this };

public:
    /** The values, in memory only (built on no file: its getFile() is
        none, the path is settingsFile). Read through its getters only;
        write through set(). */
    std::unique_ptr<juce::PropertiesFile> file;

private:
    /** False when what lay at the path at start could not be moved aside:
        then nothing is read or written there. */
    bool ownsFile = true;

private:
    /** Replaces the values in memory by the file's, under the property set's
        lock so readers never see a partly loaded store. Returns why the
        file could not be read (the system's reason), empty when it was read
        or there is none; a file that could not be read leaves the values
        held as they were. Call under `lock`. */
    juce::String reloadFromDisk();
    /** The file's text; empty when it is missing or unreadable, nothing
        when something that may not be read lies at the path. */
    std::optional<juce::String> readText() const;
    /** The values the file holds (none when the path holds nothing), after
        moving what lies at the path aside when it may not be read or is no
        settings document. Nothing when it had to be moved and could not be.
        A file that is there but cannot be read now (this process out of
        file descriptors, permissions that refuse it) stays where it is:
        `unreadable` becomes the system's reason and no values are given.
        Call under `lock`. */
    std::optional<juce::StringPairArray> usableValues(juce::String& unreadable);
    /** Writes every value to the settings file (see above). False, writing
        nothing, when the text would be over maxFileBytes or the store has
        no file of its own; false when the write fails. Call under `lock`. */
    bool save();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Settings)
};
