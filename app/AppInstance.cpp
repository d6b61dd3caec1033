#include "app/AppInstance.h"

#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "base/ShortenedText.h"
#include "editor/SorvaneVorizEditor.h"
#include "editor/StatusTexts.h"
#include "plugin/Log.h"
#include "plugin/StrandedXEvents.h"
#include "plugin/TrackDoor.h"
#include "project/ProjectStateReader.h"
#include "ui/ShortcutText.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

AppInstance::AppInstance(Options options_) : options(std::move(options_)), keptFile(options.stateFile)
{
    // Made as the Standalone wrapper makes it, so the instance knows it is
    // the app (file mode).
    if (options.makeProcessor)
        processor = options.makeProcessor();
    else
        processor = juce::createPluginFilterOfType(juce::AudioProcessor::wrapperType_Standalone);
    door = dynamic_cast<TrackDoor*>(processor.get());
    jassert(door != nullptr);

    appOutput = std::make_unique<AppOutput>(
        *processor,
        [this](const AppOutput::Report& report) {
        door->setNoOutput(report.open ? juce::String()
                                      : noOutputText(report.device, report.error, !report.outputs.isEmpty()));
        },
        options.deviceTypes);

    appWindow = std::make_unique<AppWindow>(*processor);
    strandedEvents = std::make_unique<StrandedXEvents>();
    appWindow->onClose = [this] {
        if (options.onClose)
            options.onClose();
    };
    appWindow->onFirstPaint = [this] { start(); };
}

AppInstance::~AppInstance()
{
    quit();
    appOutput.reset();
    appWindow.reset();
    strandedEvents.reset();
    processor.reset();
}

bool AppInstance::quit()
{
    if (quitDone)
        return keptAtQuit;
    quitDone = true;
    // Nothing a transcription or a render still running would bring is
    // kept: each is asked to stop first, and the tracks are kept as they
    // are now.
    door->stopWork();
    // Before the start the kept tracks were never read: a save would replace
    // them all with an empty window (a quit asked for while the window is
    // first drawn: a logout during the start).
    keptAtQuit = startDone && saveState();
    return keptAtQuit;
}

void AppInstance::start()
{
    appOutput->start();

    // What an earlier run's quit could not keep in the file (a track two
    // apps changed at once) is said once, now.
    if (options.stateFile != juce::File())
        told.unsaid = keptFile.takeUnsaid(&told.unsaidTooLarge);
    if (const auto state = readStateFile(); state.getSize() > 0)
    {
        readAtStart = state;
        restoreState(state);
    }
    openFiles();
    if (!handedFiles.isEmpty())
        openPaths(std::exchange(handedFiles, {}));
    // Said over the roll of every track for this run, as a settings file
    // set aside is.
    if (keptTracksNote.isNotEmpty())
        door->setKeptTracksNote(keptTracksNote);
    sayWhereTracksCannotBeKept();
    if (options.noOneAppLock.isNotEmpty())
        door->setNoOneAppLockNote(options.noOneAppLock);
    tellStart();
    startDone = true;
    if (options.onStarted)
        options.onStarted();
}

namespace
{
/** The same file, however its path was written ("a/../b", a link). */
bool sameFile(const juce::String& a, const juce::String& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    std::error_code ea, eb;
    const auto x = std::filesystem::weakly_canonical(a.toStdString(), ea);
    const auto y = std::filesystem::weakly_canonical(b.toStdString(), eb);
    return !ea && !eb ? x == y : a == b;
}
} // namespace

void AppInstance::openFiles()
{
    openPaths(commandLineFiles(options.files, juce::File::getCurrentWorkingDirectory()));
}

void AppInstance::openPaths(const juce::StringArray& paths)
{
    auto* editor = dynamic_cast<SorvaneVorizEditor*>(appWindow->editor());
    if (editor == nullptr || paths.isEmpty())
        return;
    juce::StringArray audio;
    TrackDoor* alreadyOpen = nullptr;
    for (const auto& path : paths)
    {
        // A file that is a track already (kept from the last run, or named
        // again) is that track, not another copy of it.
        const auto tracks = door->tracks();
        const auto open = std::find_if(tracks.begin(), tracks.end(),
                                       [&](TrackDoor* t) { return sameFile(t->openedFilePath(), path); });
        if (open != tracks.end())
        {
            alreadyOpen = *open;
            continue;
        }
        // The window takes only audio files, as a drop would; anything else
        // named on the command line was meant to open, so it is told.
        if (editor->isInterestedInFileDrag(juce::StringArray(path)))
            audio.add(path);
        else
            editor->dropArea().showCantOpen(path);
    }
    if (!audio.isEmpty())
        editor->filesDropped(audio, 0, 0);
    else if (alreadyOpen != nullptr)
        editor->trackArea().showTrack(alreadyOpen);
}

juce::MemoryBlock AppInstance::readStateFile()
{
    if (options.stateFile == juce::File())
        return {};
    // Opened without blocking: a pipe there would hold the message thread
    // (the window drawn, nothing more) until something wrote into it.
    auto read = readRegularFile(options.stateFile, maxStateFileBytes);
    const auto path = options.stateFile.getFullPathName();
    juce::String problem;
    switch (read.outcome)
    {
    case OutsideRead::Outcome::read: return std::move(read.bytes);
    case OutsideRead::Outcome::missing: return {};
    case OutsideRead::Outcome::unreadable:
        // Set aside all the same: the save at quit would replace it.
        problem = "not readable";
        break;
    case OutsideRead::Outcome::notAFile:
        // (A folder stays where it is: nothing reads it, and the save at
        // quit fails there as it should.)
        if (options.stateFile.isDirectory())
        {
            araLog("App: the project state " + path + " is a folder; the app starts without it");
            keptTracksNote = "The file the app keeps its tracks in, " + path +
                             ", is a folder: the app started without kept tracks, and keeps none at quit until the "
                             "folder is moved away";
            return {};
        }
        problem = "not a file";
        break;
    case OutsideRead::Outcome::tooLarge:
        problem = juce::String(read.size) + " bytes (at most " + juce::String(maxStateFileBytes) + " are read)";
        break;
    }
    setStateFileAside(problem);
    return {};
}

namespace
{
/** The keys of Open a session, in this system's key names. */
juce::String openSessionKeys()
{
    return shortcutText(juce::String::charToString(0x2318) + juce::String::charToString(0x21e7) + "O");
}
} // namespace

juce::File AppInstance::setStateFileAside(const juce::String& problem, bool newer, bool byHand)
{
    juce::String refusal;
    const auto aside = keptFile.moveAside();
    if (aside == juce::File())
        refusal = keptFile.folderRefusal();
    const auto because = refusal.isNotEmpty() ? " (" + refusal + ")" : juce::String();
    araLog("App: the project state " + options.stateFile.getFullPathName() + " is " + problem +
           (aside != juce::File() ? "; set aside as " + aside.getFileName() + ", the app starts without it"
                                  : "; it could not be moved aside" + because + ", and the app starts without it"));
    keptTracksNote = "The file the app keeps its tracks in, " + options.stateFile.getFullPathName() + ", is " +
                     problem +
                     (aside != juce::File()
                          ? ". It was kept beside it as " + aside.getFileName() +
                                ", and the app started without its tracks: nothing of it is lost" +
                                (newer    ? ", and a newer Sorvane Voriz (or a copy of the file from before) opens it"
                                 : byHand ? ". To have its tracks back, press " + openSessionKeys() +
                                                " (Open a session) and choose " + aside.getFullPathName() +
                                                ": what can be read of it opens, each repair said"
                                          : juce::String())
                          : ". It could not be moved aside" + because +
                                ": it stays where it is, and the app started without its tracks");
    return aside;
}

namespace
{
/** Why a kept track did not open, in the user's words. */
juce::String heldCause(const SessionTrack& t)
{
    if (t.cut)
        return "its record in the kept tracks was cut short before its notes; kept as it is";
    if (t.path.isEmpty())
        return "the kept tracks do not name its file";
    if (t.damage.isEmpty() && t.pathBytes.getSize() > 0)
        return "the kept tracks name its file by bytes that are not all UTF-8 (shown as " +
               juce::String::charToString(0xfffd) + "), by which no file opens here; kept as it is";
    if (t.damage.isEmpty() && !t.path.startsWith("/"))
        return "the kept tracks name its file by a path that is not a full one, by which no file opens; kept as "
               "it is";
    // A path the damage changed names no file: said as the damage, not as
    // a file that went (the file may well be there).
    const bool named = t.path.startsWith("/") && juce::File(t.path).exists();
    if (!named && t.damage.isNotEmpty())
        return "its record " + t.damage;
    const juce::File file(t.path);
    if (!named)
        return "its file is gone";
    if (file.isDirectory())
        return "a folder is where its file was";
    if (!isRegularFile(file))
        return "what is at its file's place is not a file";
    if (t.state.getSize() > session::maxOpenedState)
        return "its notes are larger than a track may hold";
    if (!file.hasReadAccess())
        return "its file cannot be read (no permission)";
    return "its file could not be opened as audio";
}

juce::String heldName(const SessionTrack& t)
{
    return t.path.isNotEmpty() ? shortenedText(t.path, shown::pathChars) : juce::String("(a track without a file)");
}

juce::String levelText(float db)
{
    return (db > 0.0f ? "+" : "") + juce::String(db, 1) + " dB";
}

/** A kept track as the user knows it: its file's name, or where it was. */
juce::String trackName(const SessionTrack& t, size_t index)
{
    if (t.path.isEmpty())
        return "Track " + juce::String(static_cast<int>(index) + 1) + " (without a file)";
    return shortenedText(juce::File::isAbsolutePath(t.path) ? juce::File(t.path).getFileName() : t.path,
                         shown::nameChars);
}

juce::String listedName(const KeptTracksFile::Listed& l)
{
    if (l.path.isEmpty())
        return "The track without a file";
    return shortenedText(juce::File::isAbsolutePath(l.path) ? juce::File(l.path).getFileName() : l.path,
                         shown::nameChars);
}

/** ", named "NAME"", or nothing for a track without a name of its own. */
juce::String namedText(const juce::String& name)
{
    return name.isNotEmpty() ? ", named \"" + name + "\"" : juce::String();
}

juce::String listedTrack(const KeptTracksFile::Listed& l)
{
    return listedName(l) + namedText(shortenedText(l.name, shown::nameChars)) + ", at " + levelText(l.levelDb) +
           (l.quiet ? ", quiet" : "") +
           (l.path.isNotEmpty() ? ", its file " + shortenedText(l.path, shown::pathChars) : juce::String());
}
} // namespace

namespace
{
/** The most lines of one kind the window shows; the log has every one. */
constexpr int mostLinesShown = 24;

/** `lines` as the window shows them: the first ones, then how many more
    the log holds. */
juce::StringArray shownLines(const juce::StringArray& lines)
{
    if (lines.size() <= mostLinesShown)
        return lines;
    juce::StringArray shown;
    for (int i = 0; i < mostLinesShown; ++i)
        shown.add(lines[i]);
    shown.add("And " + juce::String(lines.size() - mostLinesShown) + " more, each named in the log (" +
              logFolder().getChildFile("ara.log").getFullPathName() + ")");
    return shown;
}

/** What the start says of an index over its limit. */
juce::String indexTooLarge(const KeptTracksFile::IndexRead& read, const juce::File& state)
{
    return "The list of tracks kept beside it, " + state.getFileName() + ".index, is " + juce::String(read.size) +
           " bytes, more than is read (" + juce::String(KeptTracksFile::maxIndexBytes) + "): it was not used, and " +
           (read.setAside != juce::File() ? "is kept as it is, as " + read.setAside.getFileName()
                                          : juce::String("is left as it is"));
}
} // namespace

void AppInstance::sayTracksSetAside(const juce::MemoryBlock& state, const juce::File& aside)
{
    // What it held, as the last save listed it beside it: a file set aside
    // whole opens none of its tracks, and each is named; by an index of
    // another save (an earlier one), none: what it lists was never this
    // file's to say.
    const auto read = keptFile.readIndex();
    juce::StringArray lines;
    if (read.tooLarge)
        lines.add(indexTooLarge(read, options.stateFile));
    if (read.damaged)
        araLog("App: the index beside " + options.stateFile.getFullPathName() +
               " does not match its own checksum; it names nothing");
    const juce::String inFile = aside != juce::File() ? "the file set aside" : "that file";
    const auto of = read.index.of(state);
    if (of != KeptTracksFile::Index::Of::another)
        for (const auto& l : read.index.tracks)
            lines.add(listedTrack(l) + (of == KeptTracksFile::Index::Of::thisFile
                                            ? ", with its notes and edits, is in " + inFile + ", not open"
                                            : juce::String(": the list kept beside the file names it; the file's end "
                                                           "is gone, so nothing tells whether that list is of this "
                                                           "file: if it is, the track is in " +
                                                           inFile + ", not open")));
    if (!lines.isEmpty())
        araLog("App: " + lines.joinIntoString("\nApp: "));
    if (!lines.isEmpty())
        keptTracksNote << ". " << shownLines(lines).joinIntoString(". ");
}

void AppInstance::keepAsideOrLeave(const juce::MemoryBlock& state, const juce::File& aside)
{
    sayTracksSetAside(state, aside);
    // Not moved aside, it stays where it is: the quit keeps a copy of it
    // first, or writes nothing over it.
    if (aside == juce::File())
        unkeptInput = state;
}

void AppInstance::restoreState(const juce::MemoryBlock& state)
{
    const auto kept = readSessionContents(state.getData(), state.getSize());
    if (!kept.session)
    {
        // A project state alone: what the app kept before it kept every
        // track, put back where it reads. Anything else (a head damaged
        // beyond one byte, another program's file) is no kept tracks of
        // ours: read as a project it would be one track that cannot be
        // read, written over by the quit.
        const auto single = readProjectState(state.getData(), state.getSize(), ProjectValues {});
        if (single.outcome != ProjectStateRead::Outcome::read)
        {
            const bool byHand = readDamagedSessionContents(state.getData(), state.getSize()).valid;
            keepAsideOrLeave(state, setStateFileAside("no kept tracks this Sorvane Voriz can read (its first "
                                                      "bytes are damaged, or it is another program's file)",
                                                      false, byHand));
            return;
        }
        // (Its damage the track says itself; the quit writes it as a
        // session, so the file as it came stays beside it.)
        if (single.damage.isNotEmpty())
            araLog("App: the project state " + options.stateFile.getFullPathName() + " was damaged: " +
                   keepAsItCame(state));
        processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        return;
    }
    if (!kept.valid)
    {
        // Nothing of it could be put back, and the save at quit would
        // replace it. (A version field damaged past one byte reads as a
        // newer one's; the copy opened by hand then reads as far as it goes,
        // and the words say so.)
        const bool byHand = readDamagedSessionContents(state.getData(), state.getSize()).valid;
        keepAsideOrLeave(state, setStateFileAside(kept.cutHeader ? juce::String("cut short inside its header")
                                                                 : "the tracks of a newer Sorvane Voriz (version " +
                                                                       juce::String(kept.version) + ")",
                                                  kept.newer && !byHand, byHand));
        return;
    }
    const auto path = options.stateFile.getFullPathName();
    const bool checkFailed = kept.checkFailed;
    bool recordDamaged = false;
    for (const auto& r : kept.records)
        recordDamaged = recordDamaged || r.damage.isNotEmpty();
    // Not read whole: the quit rewrites it from what was read, so the file
    // as it came is kept beside it first, and what may have been lost is
    // named track by track.
    if (checkFailed || recordDamaged || kept.headerDamaged || kept.keepAsItCame || !kept.problems.isEmpty())
        told.damage = notReadWhole(kept, checkFailed, state);
    // (One write of every line: a line a write would take the start in
    // proportion to thousands of tracks named from an index.)
    if (!told.damage.isEmpty())
        araLog("App: the kept tracks " + path + ": " +
               told.damage.joinIntoString("\nApp: the kept tracks " + path + ": "));

    const auto held = door->restoreAppTracks(kept);
    for (const auto& t : held)
    {
        told.held.add(heldName(t) + ": " + heldCause(t));
        araLog("App: a track of " + path + " could not be opened: " + told.held[told.held.size() - 1] +
               "; kept for the next start");
    }
}

juce::StringArray AppInstance::notReadWhole(const SessionContents& kept, bool checkFailed,
                                           const juce::MemoryBlock& state)
{
    auto lines = kept.problems;
    for (size_t i = 0; i < kept.records.size(); ++i)
    {
        const auto& r = kept.records[i];
        if (r.cut)
            continue;
        const auto read = readProjectState(r.state.getData(), r.state.getSize(), ProjectValues {});
        if (read.damage.isNotEmpty())
            lines.add(trackName(r, i) + ": its notes and edits were damaged: " + read.damage);
    }
    // What the last save listed beside it and the file no longer holds as
    // it was.
    lines.addArray(differencesFromIndex(kept.records, state));
    // Where the change lies no check tells (the tracks' notes have checks
    // of their own): every track as it was read.
    lines.add(checkFailed ? "Bytes of it changed where no check can tell: each track's name, level and file may "
                            "not be as they were saved. As read:"
                          : "The tracks as read:");
    for (size_t i = 0; i < kept.records.size(); ++i)
    {
        const auto& r = kept.records[i];
        if (!r.cut)
            lines.add(trackName(r, i) + ":" +
                      (r.name.isNotEmpty() ? " named \"" + shortenedText(r.name, shown::nameChars) + "\"," : "") +
                      " at " + levelText(r.levelDb) + (r.quiet ? ", quiet" : "") +
                      (r.path.isNotEmpty() ? ", its file " + shortenedText(r.path, shown::pathChars) : juce::String()));
    }
    lines.add(keepAsItCame(state));
    return lines;
}

juce::StringArray AppInstance::differencesFromIndex(const std::vector<SessionTrack>& records,
                                                   const juce::MemoryBlock& state) const
{
    juce::StringArray lines;
    const auto read = keptFile.readIndex();
    if (read.tooLarge)
        lines.add(indexTooLarge(read, options.stateFile));
    if (read.damaged)
        araLog("App: the index beside " + options.stateFile.getFullPathName() +
               " does not match its own checksum; it names nothing");
    // An index of another save names nothing of this file: its names and
    // levels may be older ones, its tracks ones this file never held.
    const auto of = read.index.of(state);
    if (of == KeptTracksFile::Index::Of::another)
        return lines;
    std::unordered_map<juce::String, const SessionTrack*> byPath;
    byPath.reserve(records.size());
    for (const auto& t : records)
        if (!t.cut)
            byPath.emplace(t.path, &t);
    for (const auto& l : read.index.tracks)
    {
        const auto found = byPath.find(l.path);
        if (found == byPath.end())
        {
            lines.add(listedTrack(l) +
                      (of == KeptTracksFile::Index::Of::thisFile
                           ? ", with its notes and edits: kept at the last quit, and not in the file as read (its "
                             "record, or its file's path in it, was damaged)"
                           : ", with its notes and edits: the list kept beside the file names it, and the file as "
                             "read does not hold it; its end is gone, so nothing tells whether that list is of this "
                             "file: if it is, the track was lost with the cut"));
            continue;
        }
        // (What differs is said only by an index of this very file.)
        if (of != KeptTracksFile::Index::Of::thisFile)
            continue;
        const auto* r = found->second;
        if (r->name != l.name)
            lines.add(listedName(l) + ": named \"" + shortenedText(r->name, shown::nameChars) + "\" as read, \"" +
                      shortenedText(l.name, shown::nameChars) + "\" when it was kept");
        if (std::memcmp(&r->levelDb, &l.levelDb, sizeof(float)) != 0 &&
            session::saneLevel(l.levelDb) != r->levelDb)
            lines.add(listedName(l) + ": its level " + levelText(r->levelDb) + " as read, " +
                      levelText(l.levelDb) + " when it was kept");
        if (r->quiet != l.quiet)
            lines.add(listedName(l) + (r->quiet ? ": quiet as read, not when it was kept"
                                                : ": not quiet as read, quiet when it was kept"));
    }
    return lines;
}

juce::String AppInstance::keepAsItCame(const juce::MemoryBlock& state)
{
    juce::String why;
    const auto aside = keptFile.keepCopyAside(state, why);
    if (aside != juce::File())
        return "The file as it came is kept beside it as " + aside.getFileName();
    // Tried again at the quit, which writes nothing over it until it is:
    // what this run opens is not kept, said over the roll from the start.
    unkeptInput = state;
    cannotKeepWhy = "it was damaged, and could not be kept beside it as it came (" + why +
                    "): the app leaves it as it is at its quit";
    return "It could not be kept beside it as it came (" + why + "): the app leaves it as it is at its quit";
}

namespace
{
/** Lines, each ended as a sentence unless it leads into the next. */
juce::String sentences(const juce::StringArray& lines)
{
    juce::String out;
    for (const auto& line : lines)
        out << (out.isEmpty() ? "" : "\n") << line << (line.endsWithChar(':') || line.endsWithChar('.') ? "" : ".");
    return out;
}
} // namespace

void AppInstance::tellStart()
{
    if (told.held.isEmpty() && told.damage.isEmpty() && told.unsaid.isEmpty())
        return;
    juce::String message;
    const auto held = told.held.size();
    if (held > 0)
        message = shownLines(told.held).joinIntoString("\n") +
                  (held == 1 ? "\nThe track is kept: it opens again with its notes and edits when its file "
                               "is back."
                             : "\nThe tracks are kept: each opens again with its notes and edits when its "
                               "file is back.");
    if (!told.damage.isEmpty())
        message << (message.isEmpty() ? "" : "\n\n") << "The file the app keeps its tracks in was damaged:\n"
                << sentences(shownLines(told.damage));
    if (told.unsaid.isNotEmpty())
        message << (message.isEmpty() ? "" : "\n\n") << told.unsaid;
    const auto title = held > 1                 ? juce::String(held) + " tracks did not open"
                       : held == 1              ? juce::String("A track did not open")
                       : !told.damage.isEmpty() ? juce::String("Your kept tracks were damaged: every one that could "
                                                               "be read is open")
                       : told.unsaidTooLarge ? juce::String("What an earlier window left to say was not read")
                                             : juce::String("A track was changed in two windows at once");
    if (auto* editor = dynamic_cast<SorvaneVorizEditor*>(appWindow->editor()))
        editor->windowDialogs().tell(title, message, false);
}

void AppInstance::sayWhereTracksCannotBeKept()
{
    if (options.stateFile == juce::File())
        return;
    const auto save = shortcutText(juce::String::charToString(0x2318) + "S");
    if (cannotKeepWhy.isNotEmpty())
    {
        door->setTracksNotKeptNote("The file the app keeps its tracks in, " + options.stateFile.getFullPathName() +
                                   ": " + cannotKeepWhy +
                                   ". What this window opens and edits is not there at its next start. To keep "
                                   "it, save it as a session (" +
                                   save + ")");
        return;
    }
    const auto refusal = keptFile.folderRefusal();
    if (refusal.isEmpty())
        return;
    const auto folder = options.stateFile.getParentDirectory().getFullPathName();
    araLog("App: the folder the tracks are kept in, " + folder + ", takes no new files (" + refusal +
           "): the tracks of this run are not kept at its quit");
    door->setTracksNotKeptNote("The folder the app keeps its tracks in, " + folder + ", takes no new files (" +
                               refusal +
                               "): what this window opens and edits is not there at its next start. To keep it, "
                               "save it as a session (" +
                               save + ") in a folder that takes files");
}

void AppInstance::openHandedFiles(const juce::StringArray& paths)
{
    if (!startDone)
    {
        handedFiles.addArray(paths);
        return;
    }
    openPaths(paths);
    appWindow->toFront(true);
}

juce::MemoryBlock AppInstance::tracksToKeep()
{
    juce::MemoryOutputStream ours;
    door->writeAppTracks(ours);
    // Another app of this user may have kept its tracks here since this one
    // read the file (two apps at once, where the one-app lock could not be
    // had): a track this one left as it was takes the other's copy, and
    // where both changed one track the file as the other left it is kept
    // beside it, said at the next start.
    const auto now = readRegularFile(options.stateFile, maxStateFileBytes);
    if (now.outcome != OutsideRead::Outcome::read || now.bytes == readAtStart)
        return ours.getMemoryBlock();
    const auto path = options.stateFile.getFullPathName();
    const auto mine = readSessionContents(ours.getData(), ours.getDataSize());
    const auto theirs = readSessionContents(now.bytes.getData(), now.bytes.getSize());
    const auto before = readSessionContents(readAtStart.getData(), readAtStart.getSize());
    auto merged = KeptTracksFile::merge(before.valid ? before.records : std::vector<SessionTrack>(), mine.records,
                                        theirs.valid ? theirs.records : std::vector<SessionTrack>());
    araLog("App: " + path + " was changed by another Sorvane Voriz since this one started; the tracks this one "
           "left as they were take its copies");
    if (!theirs.valid || !merged.bothChanged.isEmpty())
    {
        juce::String why;
        const auto aside = keptFile.keepCopyAside(now.bytes, why);
        const auto where = aside != juce::File() ? "kept beside it as " + aside.getFileName()
                                                 : "lost: it could not be kept beside it (" + why + ")";
        juce::StringArray lines;
        if (!theirs.valid)
            lines.add("The file the app keeps its tracks in was rewritten by another program while this window "
                      "was open, as nothing this Sorvane Voriz can read: it is " +
                      where + ", and this window's tracks were kept");
        for (const auto& both : merged.bothChanged)
            lines.add(both + ": changed in two Sorvane Voriz windows at once. The one closed last is kept; the "
                             "other window's copy is " +
                      where);
        for (const auto& line : lines)
            araLog("App: " + line);
        if (!keptFile.addUnsaid(lines.joinIntoString("\n")))
            araLog("App: what is to be said at the next start could not be written beside " + path);
    }
    juce::MemoryOutputStream out;
    writeSessionContents(out, {}, merged.records);
    return out.getMemoryBlock();
}

bool AppInstance::saveState()
{
    if (options.stateFile == juce::File() || processor == nullptr)
        return false;
    // A file that was not read whole is kept as it came before anything is
    // written over it; where that cannot be, it stays as it is.
    if (!unkeptInput.isEmpty())
    {
        juce::String why;
        if (keptFile.keepCopyAside(unkeptInput, why) == juce::File())
        {
            araLog("App: the tracks are not kept in " + options.stateFile.getFullPathName() +
                   ": the file as it came could not be kept beside it (" + why + "), and is left as it is");
            return false;
        }
        unkeptInput.reset();
    }
    // Every track, through a sibling renamed over the file only once it was
    // written whole: a full disk or a crash leaves the last file as it was.
    const auto bytes = tracksToKeep();
    const auto saved = writeSessionFile(options.stateFile, [&bytes](juce::OutputStream& out) {
        out.write(bytes.getData(), bytes.getSize());
    });
    if (saved.failed())
    {
        araLog("App: the tracks could not be kept in " + options.stateFile.getFullPathName() + ": " +
               saved.getErrorMessage());
        return false;
    }
    if (!keptFile.writeIndex(readSessionContents(bytes.getData(), bytes.getSize()).records, bytes))
        araLog("App: the index of the kept tracks could not be written beside " +
               options.stateFile.getFullPathName());
    return true;
}

juce::File AppInstance::defaultStateFile()
{
    return configFolder().getChildFile("App.state");
}

juce::StringArray AppInstance::commandLineFiles(const juce::StringArray& arguments, const juce::File& folder)
{
    juce::StringArray files;
    bool optionsEnd = false;
    for (const auto& argument : arguments)
    {
        if (!optionsEnd && argument == "--")
        {
            optionsEnd = true;
            continue;
        }
        if (argument.isEmpty() || (!optionsEnd && argument.startsWith("-")))
            continue;
        files.add(folder.getChildFile(argument.unquoted()).getFullPathName());
    }
    return files;
}
