#include "base/Settings.h"

#include "base/FileReplace.h"
#include "base/Folders.h"
#include "base/OutsideFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{
juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Sorvane Voriz";
    options.filenameSuffix = ".xml";
    options.folderName = "Sorvane Voriz";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    // JUCE's store keeps the values in memory only: Settings reads and
    // writes the file itself, under Settings::lock (so no
    // juce::InterProcessLock either), and set() saves at once.
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

/** Whether XML text declares a document type or an entity. JUCE's XML
    reader expands the entities a document type declares (a few kilobytes
    of nested ones take minutes and gigabytes) and reads any file one names
    (/dev/zero without end, a pipe without return); a settings file never
    holds either. */
bool declaresDocumentType(const juce::String& text)
{
    return text.containsIgnoreCase("<!DOCTYPE") || text.containsIgnoreCase("<!ENTITY");
}

/** What a settings file's text holds. */
struct Reading
{
    juce::StringPairArray values { false };
    /** Why the text may not be read (then none of it is); empty when it
        was read, or held nothing. */
    juce::String problem;
    /** The keys whose value held elements rather than text: dropped. */
    juce::StringArray dropped;
};

/** `text` with the content of every element below the root's children
    left out (their start and end tags kept), and the names of those
    children that held elements there. A value is text, held in an
    attribute; elements inside one are no value of ours (JUCE's own store
    wrote a value that looked like XML as elements, and parsed them again
    at every load and save: 9,000 nested ones in a 63 KB file came back as
    162 MB). Cut here, before any XML reader sees them, they neither nest
    its recursion deeper than two elements nor cost a parse. The scan knows
    tags, comments, CDATA and processing instructions; whatever it cannot
    make sense of is left for the XML reader to refuse. */
juce::String withoutValueContent(const juce::String& text, juce::StringArray& holdingElements)
{
    const std::string s = text.toStdString();
    std::string out;
    out.reserve(s.size());
    int depth = 0;         // elements open at the scan's place
    std::string openValue; // the start tag of the root's child being cut inside
    bool valueHoldsElements = false;
    const auto nameOf = [](const std::string& tag) {
        // The tag as an element of its own, for its "name" attribute.
        auto closed = tag;
        closed.insert(closed.size() - 1, "/");
        const auto e = juce::parseXML(juce::String::fromUTF8(closed.data(), static_cast<int>(closed.size())));
        return e != nullptr ? e->getStringAttribute("name") : juce::String();
    };
    size_t i = 0;
    while (i < s.size())
    {
        if (s[i] != '<')
        {
            const auto next = std::min(s.find('<', i), s.size());
            if (depth <= 1)
                out.append(s, i, next - i);
            i = next;
            continue;
        }
        // Markup that is no element: kept or cut whole.
        const auto skipTo = [&](const char* end) {
            const auto at = s.find(end, i);
            return at == std::string::npos ? s.size() : at + std::strlen(end);
        };
        size_t end = 0;
        if (s.compare(i, 4, "<!--") == 0)
            end = skipTo("-->");
        else if (s.compare(i, 9, "<![CDATA[") == 0)
            end = skipTo("]]>");
        else if (s.compare(i, 2, "<?") == 0)
            end = skipTo("?>");
        else if (s.compare(i, 2, "<!") == 0)
            end = skipTo(">");
        if (end != 0)
        {
            if (depth <= 1)
                out.append(s, i, end - i);
            i = end;
            continue;
        }
        // A tag: its end is the first '>' outside quotes.
        char quote = 0;
        size_t at = i + 1;
        for (; at < s.size(); ++at)
        {
            if (quote != 0)
                quote = s[at] == quote ? 0 : quote;
            else if (s[at] == '"' || s[at] == '\'')
                quote = s[at];
            else if (s[at] == '>')
                break;
        }
        if (at >= s.size())
        {
            // Unended: the reader says what is wrong with it.
            if (depth <= 1)
                out.append(s, i, std::string::npos);
            break;
        }
        const auto tag = s.substr(i, at + 1 - i);
        i = at + 1;
        if (tag.compare(0, 2, "</") == 0)
        {
            depth = std::max(depth - 1, 0);
            if (depth <= 1)
            {
                if (depth == 1 && valueHoldsElements)
                    holdingElements.addIfNotAlreadyThere(nameOf(openValue));
                valueHoldsElements = false;
                out += tag;
            }
            continue;
        }
        const bool empty = tag.size() >= 2 && tag[tag.size() - 2] == '/';
        if (depth <= 1)
            out += tag;
        else
            valueHoldsElements = true;
        if (depth == 1 && !empty)
            openValue = tag;
        if (!empty)
            ++depth;
    }
    return juce::String::fromUTF8(out.data(), static_cast<int>(out.size()));
}

/** The values of a settings document (JUCE's properties format: the text
    of each in the "val" attribute of a "VALUE" element), parsed from the
    text alone, so the parser has no file to open for anything the text
    names. A text that declares a document type or holds a value that does
    is not read (a settings file never holds one), nor one that is no XML
    or no settings document: the file is then not the store's to replace. An
    empty text holds no values. */
Reading settingsValues(const juce::String& text)
{
    Reading reading;
    if (declaresDocumentType(text))
    {
        reading.problem = "an XML document that declares a document type or entities (none of it is read)";
        return reading;
    }
    // (JUCE's reader of a file skips a byte order mark; so does this one.)
    const auto body = text.startsWithChar(0xFEFF) ? text.substring(1) : text;
    if (body.trim().isEmpty())
        return reading;
    juce::XmlDocument document(withoutValueContent(body, reading.dropped));
    const auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        reading.problem =
            "not XML that can be read (" +
            (document.getLastParseError().isNotEmpty() ? document.getLastParseError() : juce::String("no element")) +
            "; none of it is read)";
        return reading;
    }
    if (!root->hasTagName("PROPERTIES"))
    {
        reading.problem = "no settings document (its outer element is " + root->getTagName() + ")";
        return reading;
    }
    for (auto* e : root->getChildWithTagNameIterator("VALUE"))
    {
        const auto name = e->getStringAttribute("name");
        if (name.isEmpty() || reading.dropped.contains(name))
            continue;
        const auto value = e->getStringAttribute("val");
        if (declaresDocumentType(value))
        {
            reading.values.clear();
            reading.problem = "an XML document that declares a document type or entities (none of it is read)";
            return reading;
        }
        reading.values.set(name, value);
    }
    return reading;
}
} // namespace

Settings& Settings::instance()
{
    static Settings store(configFolder().getChildFile("Sorvane Voriz.xml"));
    return store;
}

Settings::Settings(const juce::File& f) : settingsFile(f), lock(f.getParentDirectory(), "Sorvane Voriz settings")
{
    migrateOldFolders();

    // JUCE's store holds the values in memory only: built on no file, it
    // never reads one (its reader would parse the file again, following
    // what a document type names and nesting its recursion as deep as the
    // file's elements go) and never writes one; the file is read and
    // written here.
    file = std::make_unique<juce::PropertiesFile>(juce::File(), fileOptions());

    // A missing file needs no lock, and taking it would create the folder
    // and the lock file before anything is ever written. (exists(): a pipe
    // or a folder at the path is moved aside under the lock too.)
    if (settingsFile.exists())
    {
        const UserProcessLock::Scoped held(lock);
        // What could not be moved aside is never written over. (A file that
        // cannot be read now gives no values; every write reads it first.)
        juce::String unreadable;
        const auto values = usableValues(unreadable);
        if (unreadable.isNotEmpty())
            say("Settings: " + settingsFile.getFullPathName() + " could not be read: " + unreadable +
                "; the defaults apply until it can");
        ownsFile = values.has_value();
        {
            const juce::ScopedLock sl(file->getLock());
            file->getAllProperties() = values.value_or(juce::StringPairArray(false));
        }
        const std::scoped_lock text(textMutex);
        lastText = readText().value_or(juce::String());
    }
    // Nobody can broadcast on the store before its constructor returns, so
    // the relay may join the listener list from whatever thread builds it.
    addChangeListener(&relay);
}

Settings::~Settings()
{
    // The relay stays in the listener list it dies with: no change message
    // is delivered while the store is being destroyed.
    file.reset();
}

void Settings::addFollower(juce::ChangeListener* follower)
{
    const std::lock_guard<std::mutex> held(followersMutex);
    if (std::find(followers.begin(), followers.end(), follower) == followers.end())
        followers.push_back(follower);
}

void Settings::removeFollower(juce::ChangeListener* follower)
{
    const std::lock_guard<std::mutex> held(followersMutex);
    followers.erase(std::remove(followers.begin(), followers.end(), follower), followers.end());
}

void Settings::Relay::changeListenerCallback(juce::ChangeBroadcaster*)
{
    const std::lock_guard<std::mutex> held(settings.followersMutex);
    for (auto* follower : settings.followers)
        follower->changeListenerCallback(&settings);
}

bool Settings::set(const juce::String& key, const juce::var& value)
{
    bool saved = false;
    {
        const UserProcessLock::Scoped held(lock);

        if (held.isHeld())
        {
            const auto unreadable = reloadFromDisk();
            if (unreadable.isNotEmpty())
            {
                // The file is there but could not be read (this process out
                // of file descriptors, its permissions changed): what it
                // holds now is unknown. The values held stay, and nothing is
                // written over it: the values held and the new key are the
                // whole truth only where no other process wrote since, which
                // cannot be known without reading it, and a write would also
                // undo permissions its owner set. The change is not kept, as
                // after a failed save.
                if (key.isNotEmpty())
                {
                    say("Settings: not saved: " + settingsFile.getFullPathName() + " could not be read: " +
                        unreadable + "; nothing was written over it");
                    const std::scoped_lock text(textMutex);
                    notSavedWhy = settingsFile.getFileName() + " could not be read: " + unreadable +
                                  ". The change is not kept; the file keeps the settings it had";
                }
            }
            else
            {
                juce::StringPairArray before(false);
                {
                    const juce::ScopedLock sl(file->getLock());
                    before = file->getAllProperties();
                }

                if (key.isNotEmpty())
                    file->setValue(key, value); // marks the file for saving only when the text differs

                // (Saved by the store's own writer, never JUCE's.)
                saved = !file->needsToBeSaved() || save();
                file->setNeedsToBeSaved(false);

                // Memory never claims what the file does not hold: read
                // again, or where that fails, the values read just before.
                if (!saved && reloadFromDisk().isNotEmpty())
                {
                    const juce::ScopedLock sl(file->getLock());
                    file->getAllProperties() = before;
                }
            }

            const std::scoped_lock text(textMutex);
            lastText = readText().value_or(juce::String());
        }
        else if (key.isNotEmpty() && (!file->containsKey(key) || file->getValue(key) != value.toString()))
        {
            // Nothing is stored without the lock (its file cannot be made
            // in a folder that takes no new files): said as a failed save.
            say("Settings: not saved: " + settingsFile.getFullPathName() + " could not be written: " + held.why() +
                "; it keeps the settings it had");
            const std::scoped_lock text(textMutex);
            notSavedWhy = settingsFile.getFileName() + " could not be written: " + held.why() +
                          ". The change is not kept; the file keeps the settings it had";
        }
    }

    sendChangeMessage();
    return saved;
}

bool Settings::setMidiDefaults(bool snap, bool bend, bool velocity)
{
    const bool a = set("midiSnap", snap);
    const bool b = set("midiBend", bend);
    const bool c = set("midiVelocity", velocity);
    return a && b && c;
}

void Settings::checkFile()
{
    {
        // (Something that may not be read at the path is a change: the
        // reload below sets it aside.)
        const auto text = readText();
        const std::scoped_lock guard(textMutex);
        if (text.has_value() && *text == lastText)
            return;
    }

    {
        const UserProcessLock::Scoped held(lock);
        // (A file that cannot be read leaves the values held; the text
        // remembered is then empty, so this is said once and the file is
        // read again once it reads as anything else.)
        const auto unreadable = reloadFromDisk();
        if (unreadable.isNotEmpty())
            say("Settings: " + settingsFile.getFullPathName() + " could not be read: " + unreadable +
                "; the settings held are kept");
        // Read again under the lock, so the remembered text is the one loaded.
        const auto text = readText();
        const std::scoped_lock guard(textMutex);
        lastText = text.value_or(juce::String());
    }

    sendChangeMessage();
}

juce::String Settings::getLastText() const
{
    const std::scoped_lock guard(textMutex);
    return lastText;
}

juce::String Settings::reloadFromDisk()
{
    // The values are read here, not by juce::PropertiesFile::reload, which
    // would open the file again after the look, parse it with a reader that
    // follows what a document type names, and only add the keys it finds.
    // They replace the held ones under the property set's lock, so readers
    // see either the old set or the new one, never a half-loaded set.
    juce::String unreadable;
    std::optional<juce::StringPairArray> values;
    if (ownsFile)
        values = usableValues(unreadable);
    if (unreadable.isNotEmpty())
        return unreadable;
    const juce::ScopedLock sl(file->getLock());
    file->getAllProperties() = values.value_or(juce::StringPairArray(false));
    return {};
}

std::optional<juce::String> Settings::readText() const
{
    const auto read = readRegularFile(settingsFile, maxFileBytes);
    switch (read.outcome)
    {
    case OutsideRead::Outcome::read:
        return juce::String::fromUTF8(static_cast<const char*>(read.bytes.getData()),
                                      static_cast<int>(read.bytes.getSize()));
    case OutsideRead::Outcome::notAFile:
        if (settingsFile.isDirectory())
            break; // unreadable, as a file this process may not open
        return std::nullopt;
    case OutsideRead::Outcome::tooLarge: return std::nullopt;
    case OutsideRead::Outcome::missing:
    case OutsideRead::Outcome::unreadable: break;
    }
    return juce::String();
}

std::optional<juce::StringPairArray> Settings::usableValues(juce::String& unreadable)
{
    // (strerror_r, not std::generic_category(): a reason is wanted most
    // where the process is out of file descriptors, and there the
    // undefined-behaviour sanitizer's check of a virtual call, which needs
    // a descriptor of its own, fails on the category object.)
    const auto reason = [](int error) {
        char text[256] = {};
        return juce::String(::strerror_r(error, text, sizeof text));
    };
    const auto missing = [](int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; };
    // lstat: a link is moved itself, whatever it points at.
    struct stat link {};
    if (::lstat(settingsFile.getFullPathName().toRawUTF8(), &link) != 0)
    {
        if (!missing(errno))
            unreadable = reason(errno); // a folder on the way that may not be searched
        return juce::StringPairArray(false); // nothing there
    }
    struct stat info {};
    if (::stat(settingsFile.getFullPathName().toRawUTF8(), &info) != 0)
    {
        if (!missing(errno))
            unreadable = reason(errno);
        return juce::StringPairArray(false); // a dangling link: reads as a missing file
    }
    // (A folder is left where it is: nothing reads it, and a save fails
    // there as it should.)
    if (S_ISDIR(info.st_mode))
        return juce::StringPairArray(false);
    juce::String problem;
    std::optional<juce::StringPairArray> values;
    if (!S_ISREG(info.st_mode))
        problem = S_ISFIFO(info.st_mode) ? "a named pipe" : "not a file";
    else if (info.st_size > maxFileBytes)
        problem = juce::String(static_cast<juce::int64>(info.st_size)) + " bytes (at most " +
                  juce::String(maxFileBytes) + " are read)";
    else
    {
        // Read without blocking and within the limit: what lies at the path
        // may have changed since the look above.
        const auto read = readRegularFile(settingsFile, maxFileBytes);
        if (read.outcome == OutsideRead::Outcome::read)
        {
            auto reading = settingsValues(juce::String::fromUTF8(static_cast<const char*>(read.bytes.getData()),
                                                                 static_cast<int>(read.bytes.getSize())));
            problem = reading.problem;
            if (problem.isEmpty())
                values = std::move(reading.values);
            if (!reading.dropped.isEmpty())
                say("Settings: " + settingsFile.getFullPathName() + ": the value of " +
                    reading.dropped.joinIntoString(", ") +
                    " held elements, not text; dropped (the next save leaves it out)");
        }
        else if (read.outcome == OutsideRead::Outcome::unreadable)
            unreadable = reason(read.error); // not a problem of the file's: it stays where it is
        else if (read.outcome == OutsideRead::Outcome::notAFile)
            problem = "not a file";
        else if (read.outcome == OutsideRead::Outcome::tooLarge)
            problem = "over " + juce::String(maxFileBytes) + " bytes (at most that many are read)";
    }
    if (problem.isEmpty())
        return values.value_or(juce::StringPairArray(false)); // unreadable or gone since the look: no values

    // Moved aside, never replaced: the next save would otherwise write the
    // few values of this run over everything the file held.
    const auto aside = moveAside(settingsFile);
    const bool moved = aside != juce::File();
    say("Settings: " + settingsFile.getFullPathName() + " is " + problem +
        (moved ? "; set aside as " + aside.getFileName() + ", the defaults apply"
               : "; it could not be moved aside, so the defaults apply and nothing is saved"));
    {
        const std::scoped_lock held(textMutex);
        setAsideWhy = "The settings file " + settingsFile.getFullPathName() + " is " + problem +
                      (moved ? ". It was kept beside it as " + aside.getFileName() +
                                   ", and the defaults apply: choose your settings again in Settings"
                             : ". It could not be moved aside, so the defaults apply and no setting is saved");
    }
    if (!moved)
        return std::nullopt;
    return juce::StringPairArray(false);
}

bool Settings::save()
{
    // (As JUCE's store saves: never over a folder, and into a folder made
    // for it.)
    if (!ownsFile)
        return false;
    // Every value as the text of a "val" attribute, whatever it looks like
    // (JUCE's own save wrote a value that parsed as XML as elements), so
    // that what is written reads back as it was; and never more than a
    // load reads, so that a save never makes the file that the next start
    // sets aside.
    juce::XmlElement document("PROPERTIES");
    {
        const juce::ScopedLock sl(file->getLock());
        const auto& values = file->getAllProperties();
        for (int i = 0; i < values.size(); ++i)
        {
            auto* e = document.createNewChildElement("VALUE");
            e->setAttribute("name", values.getAllKeys()[i]);
            e->setAttribute("val", values.getAllValues()[i]);
        }
    }
    const auto text = document.toString();
    if (static_cast<juce::int64>(text.getNumBytesAsUTF8()) > maxFileBytes)
    {
        say("Settings: not saved: the values would take " + juce::String(text.getNumBytesAsUTF8()) +
            " bytes (at most " + juce::String(maxFileBytes) + " are read back)");
        return false;
    }
    // Through a temporary sibling moved over it once written whole: a
    // reader never sees half a file, and a full disk never empties it.
    const juce::TemporaryFile temp(settingsFile);
    const auto saved = replaceFile(settingsFile, temp.getFile(), [&text](juce::OutputStream& out) {
        return out.write(text.toRawUTF8(), text.getNumBytesAsUTF8());
    });
    {
        const std::scoped_lock held(textMutex);
        notSavedWhy = saved.wasOk() ? juce::String()
                                    : settingsFile.getFileName() + " could not be written: " + saved.getErrorMessage() +
                                          ". The change is not kept; the file keeps the settings it had";
    }
    if (saved.wasOk())
        return true;
    say("Settings: not saved: " + settingsFile.getFullPathName() + " could not be written: " + saved.getErrorMessage() +
        "; it keeps the settings it had");
    return false;
}

juce::String Settings::notSavedNote() const
{
    const std::scoped_lock held(textMutex);
    return notSavedWhy;
}

namespace
{
struct LogSink
{
    std::mutex mutex;
    std::function<void(const juce::String&)> write; // guarded by mutex
    juce::StringArray early;                        // lines said before it was set; guarded by mutex
};

LogSink& logSink()
{
    static LogSink sink;
    return sink;
}
} // namespace

juce::String Settings::setAsideNote() const
{
    const std::scoped_lock held(textMutex);
    return setAsideWhy;
}

void Settings::acknowledgeSetAside()
{
    const std::scoped_lock held(textMutex);
    setAsideWhy.clear();
}

void Settings::setLog(std::function<void(const juce::String&)> write)
{
    auto& sink = logSink();
    const std::scoped_lock held(sink.mutex);
    sink.write = std::move(write);
    if (sink.write)
        for (const auto& line : sink.early)
            sink.write(line);
    sink.early.clear();
}

void Settings::say(const juce::String& line)
{
    juce::Logger::writeToLog(line);
    auto& sink = logSink();
    const std::scoped_lock held(sink.mutex);
    if (sink.write)
        sink.write(line);
    else if (sink.early.size() < maxEarlyLines)
        sink.early.add(line);
}
