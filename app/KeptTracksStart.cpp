#include "app/KeptTracksStart.h"

#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "base/ShortenedText.h"
#include "project/ProjectStateReader.h"
#include "ui/ShortcutText.h"

#include <cstring>
#include <unordered_map>

namespace
{
/** The keys of Open a session, in this system's key names. */
juce::String openSessionKeys()
{
    return shortcutText(juce::String::charToString(0x2318) + juce::String::charToString(0x21e7) + "O");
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

/** What the start says of an index over its limit. */
juce::String indexTooLarge(const KeptTracksFile::IndexRead& read, const juce::File& state)
{
    return "The list of tracks kept beside it, " + state.getFileName() + ".index, is " + juce::String(read.size) +
           " bytes, more than is read (" + juce::String(KeptTracksFile::maxIndexBytes) + "): it was not used, and " +
           (read.setAside != juce::File() ? "is kept as it is, as " + read.setAside.getFileName()
                                          : juce::String("is left as it is"));
}

/** The start's reading of one state file: each decision a function of its
    own, filling one outcome. */
class Reading
{
public:
    Reading(const KeptTracksFile& file, KeptTracksStart& out) : kept(file), out(out) {}

    void run()
    {
        // What an earlier run's quit could not keep in the file (a track
        // two apps changed at once) is said once, now.
        out.unsaid = kept.takeUnsaid(&out.unsaidTooLarge);
        auto state = readStateFile();
        if (state.getSize() == 0)
            return;
        out.bytes = state;
        readState(state);
    }

private:
    const KeptTracksFile& kept;
    KeptTracksStart& out;

    juce::String path() const { return kept.file.getFullPathName(); }

    /** The state file's bytes, when it is a regular file within the limit
        (empty otherwise; what may not be read is set aside). */
    juce::MemoryBlock readStateFile()
    {
        // Opened without blocking: a pipe there would hold the message
        // thread (the window drawn, nothing more) until something wrote
        // into it.
        auto read = readRegularFile(kept.file, KeptTracksStart::maxStateFileBytes);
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
            if (kept.file.isDirectory())
            {
                out.logLines.add("App: the project state " + path() + " is a folder; the app starts without it");
                out.note = "The file the app keeps its tracks in, " + path() +
                           ", is a folder: the app started without kept tracks, and keeps none at quit until the "
                           "folder is moved away";
                return {};
            }
            problem = "not a file";
            break;
        case OutsideRead::Outcome::tooLarge:
            problem = juce::String(read.size) + " bytes (at most " +
                      juce::String(KeptTracksStart::maxStateFileBytes) + " are read)";
            break;
        }
        setAside(problem);
        return {};
    }

    /** Puts back a session, a project state, or sets the file aside. */
    void readState(const juce::MemoryBlock& state)
    {
        auto contents = readSessionContents(state.getData(), state.getSize());
        if (!contents.session)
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
                keepAsideOrLeave(state, setAside("no kept tracks this Sorvane Voriz can read (its first bytes are "
                                                 "damaged, or it is another program's file)",
                                                 false, byHand));
                return;
            }
            // (Its damage the track says itself; the quit writes it as a
            // session, so the file as it came stays beside it.)
            if (single.damage.isNotEmpty())
                out.logLines.add("App: the project state " + path() + " was damaged: " + keepAsItCame(state));
            out.put = KeptTracksStart::Put::projectState;
            return;
        }
        if (!contents.valid)
        {
            // Nothing of it could be put back, and the save at quit would
            // replace it. (A version field damaged past one byte reads as a
            // newer one's; the copy opened by hand then reads as far as it
            // goes, and the words say so.)
            const bool byHand = readDamagedSessionContents(state.getData(), state.getSize()).valid;
            keepAsideOrLeave(state, setAside(contents.cutHeader ? juce::String("cut short inside its header")
                                                                : "the tracks of a newer Sorvane Voriz (version " +
                                                                      juce::String(contents.version) + ")",
                                             contents.newer && !byHand, byHand));
            return;
        }
        bool recordDamaged = false;
        for (const auto& r : contents.records)
            recordDamaged = recordDamaged || r.damage.isNotEmpty();
        // Not read whole: the quit rewrites it from what was read, so the
        // file as it came is kept beside it first, and what may have been
        // lost is named track by track.
        if (contents.checkFailed || recordDamaged || contents.headerDamaged || contents.keepAsItCame ||
            !contents.problems.isEmpty())
            out.damage = notReadWhole(contents, state);
        out.put = KeptTracksStart::Put::session;
        out.contents = std::move(contents);
    }

    /** Sets the state file aside, saying why in the log and over the roll
        (`newer`: a newer app's, which that app opens; `byHand`: opening it
        as a session reads tracks of it, said as the way to have them back);
        where it went (none when it could not be moved). */
    juce::File setAside(const juce::String& problem, bool newer = false, bool byHand = false)
    {
        juce::String refusal;
        const auto aside = kept.moveAside();
        if (aside == juce::File())
            refusal = kept.folderRefusal();
        const auto because = refusal.isNotEmpty() ? " (" + refusal + ")" : juce::String();
        out.logLines.add("App: the project state " + path() + " is " + problem +
                         (aside != juce::File()
                              ? "; set aside as " + aside.getFileName() + ", the app starts without it"
                              : "; it could not be moved aside" + because + ", and the app starts without it"));
        out.note = "The file the app keeps its tracks in, " + path() + ", is " + problem +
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

    /** Says the tracks of `state`, a file set aside whole as `aside`; where
        it could not be moved, the quit leaves it as it is unless a copy of
        it can be kept first. */
    void keepAsideOrLeave(const juce::MemoryBlock& state, const juce::File& aside)
    {
        sayTracksSetAside(state, aside);
        if (aside == juce::File())
            out.keepBeforeQuit = state;
    }

    /** Names over the roll and in the log each track the index beside the
        state file lists, for a file set aside whole (`state`, as read) as
        `aside` (none: it could not be moved), as far as the index is of
        that file. */
    void sayTracksSetAside(const juce::MemoryBlock& state, const juce::File& aside)
    {
        // What it held, as the last save listed it beside it: a file set
        // aside whole opens none of its tracks, and each is named; by an
        // index of another save (an earlier one), none: what it lists was
        // never this file's to say.
        const auto read = readIndex();
        juce::StringArray lines;
        if (read.tooLarge)
            lines.add(indexTooLarge(read, kept.file));
        const juce::String inFile = aside != juce::File() ? "the file set aside" : "that file";
        const auto of = read.index.of(state);
        if (of != KeptTracksFile::Index::Of::another)
            for (const auto& l : read.index.tracks)
                lines.add(listedTrack(l) + (of == KeptTracksFile::Index::Of::thisFile
                                                ? ", with its notes and edits, is in " + inFile + ", not open"
                                                : juce::String(": the list kept beside the file names it; the file's "
                                                               "end is gone, so nothing tells whether that list is of "
                                                               "this file: if it is, the track is in " +
                                                               inFile + ", not open")));
        if (!lines.isEmpty())
        {
            out.logLines.add("App: " + lines.joinIntoString("\nApp: "));
            out.note << ". " << KeptTracksStart::shownLines(lines).joinIntoString(". ");
        }
    }

    KeptTracksFile::IndexRead readIndex()
    {
        auto read = kept.readIndex();
        if (read.damaged)
            out.logLines.add("App: the index beside " + path() + " does not match its own checksum; it names nothing");
        return read;
    }

    /** What of a session not read whole may have been lost, a line each,
        the last saying where the file as it came is kept (it is kept there
        now). */
    juce::StringArray notReadWhole(const SessionContents& contents, const juce::MemoryBlock& state)
    {
        auto lines = contents.problems;
        for (size_t i = 0; i < contents.records.size(); ++i)
        {
            const auto& r = contents.records[i];
            if (r.cut)
                continue;
            const auto read = readProjectState(r.state.getData(), r.state.getSize(), ProjectValues {});
            if (read.damage.isNotEmpty())
                lines.add(trackName(r, i) + ": its notes and edits were damaged: " + read.damage);
        }
        // What the last save listed beside it and the file no longer holds
        // as it was.
        bool indexNamed = false;
        lines.addArray(differencesFromIndex(contents.records, state, indexNamed));
        // Where no index of it names what it held, the copies kept beside
        // it earlier name what they hold otherwise: a track gone with a cut
        // or damaged past reading, a name or level a damaged byte changed.
        if (!indexNamed)
            lines.addArray(namedByEarlierCopies(contents.records));
        // Where the change lies no check tells (the tracks' notes have
        // checks of their own): every track as it was read.
        lines.add(contents.checkFailed ? "Bytes of it changed where no check can tell: each track's name, level and "
                                         "file may not be as they were saved. As read:"
                                       : "The tracks as read:");
        for (size_t i = 0; i < contents.records.size(); ++i)
        {
            const auto& r = contents.records[i];
            if (!r.cut)
                lines.add(trackName(r, i) + ":" +
                          (r.name.isNotEmpty() ? " named \"" + shortenedText(r.name, shown::nameChars) + "\","
                                               : "") +
                          " at " + levelText(r.levelDb) + (r.quiet ? ", quiet" : "") +
                          (r.path.isNotEmpty() ? ", its file " + shortenedText(r.path, shown::pathChars)
                                               : juce::String()));
        }
        lines.add(keepAsItCame(state));
        return lines;
    }

    /** What the index beside the state file lists that `records` (read
        from `state`, a file not read whole) do not hold as listed, a line
        each: as fact by an index written with that file, as what may be
        where nothing tells, nothing by an index of another save. */
    juce::StringArray differencesFromIndex(const std::vector<SessionTrack>& records, const juce::MemoryBlock& state,
                                           bool& named)
    {
        juce::StringArray lines;
        const auto read = readIndex();
        if (read.tooLarge)
            lines.add(indexTooLarge(read, kept.file));
        // An index of another save names nothing of this file: its names
        // and levels may be older ones, its tracks ones this file never
        // held.
        const auto of = read.index.of(state);
        if (of == KeptTracksFile::Index::Of::another)
            return lines;
        named = !read.index.tracks.empty();
        // Each entry is matched to its own record: the n-th entry of a path
        // to the n-th record of it (a take held twice has two of each, in
        // the order the save wrote them).
        std::unordered_map<juce::String, std::vector<const SessionTrack*>> byPath;
        byPath.reserve(records.size());
        for (const auto& t : records)
            if (!t.cut)
                byPath[t.path].push_back(&t);
        std::unordered_map<juce::String, size_t> matched;
        for (const auto& l : read.index.tracks)
        {
            const auto found = byPath.find(l.path);
            const size_t nth = matched[l.path]++;
            if (found == byPath.end() || nth >= found->second.size())
            {
                lines.add(listedTrack(l) +
                          (of == KeptTracksFile::Index::Of::thisFile
                               ? ", with its notes and edits: kept at the last quit, and not in the file as read (its "
                                 "record, or its file's path in it, was damaged)"
                               : ", with its notes and edits: the list kept beside the file names it, and the file "
                                 "as read does not hold it; its end is gone, so nothing tells whether that list is "
                                 "of this file: if it is, the track was lost with the cut"));
                continue;
            }
            // (What differs is said only by an index of this very file.)
            if (of != KeptTracksFile::Index::Of::thisFile)
                continue;
            const auto* r = found->second[nth];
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

    /** What the copies kept beside the file earlier hold otherwise than
        `records` (the file as read), a line each: a track they hold that
        the file does not, and a name, level or quiet switch of a track
        they hold otherwise, said as what they hold (a copy is of an earlier
        save: nothing tells whether it was still so when the file was
        kept). The n-th record of a path is matched to a copy's n-th. */
    juce::StringArray namedByEarlierCopies(const std::vector<SessionTrack>& records)
    {
        juce::StringArray lines;
        std::unordered_map<juce::String, std::vector<const SessionTrack*>> held;
        for (const auto& r : records)
            if (!r.cut)
                held[r.path].push_back(&r);
        // (Each track said once, by the first copy that holds it.)
        std::unordered_map<juce::String, size_t> said;
        auto copies = kept.file.getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                                    kept.file.getFileName() + "*.set-aside");
        copies.sort();
        for (const auto& copy : copies)
        {
            const auto read = readRegularFile(copy, KeptTracksStart::maxStateFileBytes);
            if (read.outcome != OutsideRead::Outcome::read)
                continue;
            const auto earlier = readDamagedSessionContents(read.bytes.getData(), read.bytes.getSize());
            const auto inCopy = "a copy of the file kept beside it earlier, " + copy.getFileName() + ", ";
            std::unordered_map<juce::String, size_t> nth;
            for (const auto& r : earlier.records)
            {
                if (r.cut || r.path.isEmpty())
                    continue;
                const auto k = nth[r.path]++;
                if (k < said[r.path])
                    continue;
                said[r.path] = k + 1;
                KeptTracksFile::Listed l;
                l.path = r.path;
                l.name = r.name;
                l.levelDb = r.levelDb;
                l.quiet = r.quiet;
                const auto found = held.find(r.path);
                if (found == held.end() || k >= found->second.size())
                {
                    lines.add(listedTrack(l) + ": " + inCopy +
                              "holds it with its notes and edits, and the file as read does not; if it was still "
                              "kept, it was lost with the damage, and that copy has it");
                    continue;
                }
                const auto* now = found->second[k];
                if (now->name != r.name)
                    lines.add(listedName(l) + ": " +
                              (now->name.isNotEmpty() ? "named \"" + shortenedText(now->name, shown::nameChars) + "\""
                                                      : juce::String("without a name")) +
                              " as read; " + inCopy + "has it " +
                              (r.name.isNotEmpty() ? "named \"" + shortenedText(r.name, shown::nameChars) + "\""
                                                   : juce::String("without a name")));
                if (std::memcmp(&now->levelDb, &r.levelDb, sizeof(float)) != 0)
                    lines.add(listedName(l) + ": at " + levelText(now->levelDb) + " as read; " + inCopy +
                              "has its level at " + levelText(r.levelDb));
                if (now->quiet != r.quiet)
                    lines.add(listedName(l) + (now->quiet ? ": quiet as read; " : ": not quiet as read; ") + inCopy +
                              (r.quiet ? "has it quiet" : "has it not quiet"));
            }
        }
        return lines;
    }

    /** Keeps a copy of the state file as it came beside it; the sentence
        saying where (or why not: then the quit leaves the file as it is). */
    juce::String keepAsItCame(const juce::MemoryBlock& state)
    {
        juce::String why;
        const auto aside = kept.keepCopyAside(state, why);
        if (aside != juce::File())
            return "The file as it came is kept beside it as " + aside.getFileName();
        // Tried again at the quit, which writes nothing over it until it
        // is: what this run opens is not kept, said over the roll from the
        // start.
        out.keepBeforeQuit = state;
        out.cannotKeepWhy = "it was damaged, and could not be kept beside it as it came (" + why +
                            "): the app leaves it as it is at its quit";
        return "It could not be kept beside it as it came (" + why + "): the app leaves it as it is at its quit";
    }
};
} // namespace

KeptTracksStart KeptTracksStart::read(const KeptTracksFile& file)
{
    KeptTracksStart out;
    if (file.file == juce::File())
        return out;
    Reading(file, out).run();
    return out;
}

juce::StringArray KeptTracksStart::heldLines(const std::vector<SessionTrack>& held) const
{
    // The app's own track takes the first record (one that names a file it
    // can wait for); the file tracks after it open up to session::maxOpened.
    const auto& records = contents.records;
    const bool ownTaken = !records.empty() && !records[0].cut && records[0].pathBytes.getSize() == 0 &&
                          (records[0].path.isEmpty() || records[0].path.startsWithChar('/'));
    juce::StringArray lines;
    size_t at = 0;
    for (const auto& t : held)
    {
        // (Held in the records' order: each is the next record like it.)
        while (at < records.size() && !(records[at].path == t.path && records[at].cut == t.cut &&
                                        records[at].state.getSize() == t.state.getSize() &&
                                        records[at].pathBytes == t.pathBytes))
            ++at;
        const int openAtOnce = session::maxOpened + (ownTaken ? 1 : 0);
        lines.add(heldLine(t, at < records.size() && at >= static_cast<size_t>(openAtOnce) ? openAtOnce : 0));
        if (at < records.size())
            ++at;
    }
    return lines;
}

juce::String KeptTracksStart::heldLine(const SessionTrack& t, int pastThe)
{
    const auto name =
        t.path.isNotEmpty() ? shortenedText(t.path, shown::pathChars) : juce::String("(a track without a file)");
    return name + ": " + [&]() -> juce::String {
        if (t.cut)
            return "its record in the kept tracks was cut short before its notes; kept as it is";
        if (t.path.isEmpty())
            return "the kept tracks do not name its file";
        if (t.damage.isEmpty() && t.pathBytes.getSize() > 0)
            return "the kept tracks name its file by bytes that are not all UTF-8 (shown as " +
                   juce::String::charToString(0xfffd) + "), by which no file opens here; kept as it is";
        if (t.damage.isEmpty() && !t.path.startsWith("/"))
            return "the kept tracks name its file by a path that is not a full one, by which no file opens; kept "
                   "as it is";
        // A path the damage changed names no file: said as the damage, not
        // as a file that went (the file may well be there).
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
        if (pastThe > 0)
            return "it lies past the first " + juce::String(pastThe) +
                   " tracks of the kept tracks, the most that open at once; kept as it is";
        if (!file.hasReadAccess())
            return "its file cannot be read (no permission)";
        return "its file could not be opened as audio";
    }();
}

juce::StringArray KeptTracksStart::shownLines(const juce::StringArray& lines)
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
