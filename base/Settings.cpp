#include "base/Settings.h"

#include "base/Folders.h"
#include "base/OutsideFile.h"

#include <algorithm>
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
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 300;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // No juce::InterProcessLock: Settings::lock is taken around every load
    // and save instead. set() saves at once and leaves nothing pending, so
    // the delayed save and the one in the destructor find nothing to write.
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

/** The values of a settings document (JUCE's properties format), read as
    JUCE's store reads them; nothing when the text is no such document, or
    when it or any value in it declares a document type (a value that holds
    XML is parsed again by every save). Parsed from the text alone: the
    parser has no file to open for anything the text names. */
std::optional<juce::StringPairArray> settingsValues(const juce::String& text, bool& declaresType)
{
    declaresType = declaresDocumentType(text);
    if (declaresType)
        return std::nullopt;
    // (JUCE's reader of a file skips a byte order mark; so does this one.)
    juce::XmlDocument document(text.startsWithChar(0xFEFF) ? text.substring(1) : text);
    const auto root = document.getDocumentElementIfTagMatches("PROPERTIES");
    if (root == nullptr)
        return std::nullopt;
    juce::StringPairArray values(false);
    for (auto* e : root->getChildWithTagNameIterator("VALUE"))
    {
        const auto name = e->getStringAttribute("name");
        if (name.isEmpty())
            continue;
        const auto value = e->getFirstChildElement() != nullptr
                               ? e->getFirstChildElement()->toString(
                                     juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : e->getStringAttribute("val");
        if (declaresDocumentType(value))
        {
            declaresType = true;
            return std::nullopt;
        }
        values.set(name, value);
    }
    return values;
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

    // A missing file needs no lock, and taking it would create the folder
    // and the lock file before anything is ever written. (exists(): a pipe
    // or a folder at the path is moved aside under the lock too.)
    if (settingsFile.exists())
    {
        const UserProcessLock::Scoped held(lock);
        // JUCE's store reads its file as it is built: it is built on no file
        // at all when what lies at the path could not be moved aside, and
        // only after the file was read and found usable otherwise. The
        // values it holds are then the ones that were checked.
        const auto values = usableValues();
        file = std::make_unique<juce::PropertiesFile>(values.has_value() ? settingsFile : juce::File(),
                                                      fileOptions());
        {
            const juce::ScopedLock sl(file->getLock());
            file->getAllProperties() = values.value_or(juce::StringPairArray(false));
        }
        const std::scoped_lock text(textMutex);
        lastText = readText().value_or(juce::String());
    }
    else
    {
        file = std::make_unique<juce::PropertiesFile>(settingsFile, fileOptions());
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
            reloadFromDisk();

            if (key.isNotEmpty())
                file->setValue(key, value); // marks the file for saving only when the text differs

            saved = file->saveIfNeeded();

            if (!saved)
            {
                // Do not let memory claim what the file does not hold.
                reloadFromDisk();
                file->setNeedsToBeSaved(false);
            }

            const std::scoped_lock text(textMutex);
            lastText = readText().value_or(juce::String());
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
        reloadFromDisk();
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

void Settings::reloadFromDisk()
{
    // The values are read here, not by juce::PropertiesFile::reload, which
    // would open the file again after the look, parse it with a reader that
    // follows what a document type names, and only add the keys it finds.
    // Holding the property set's lock keeps readers off the half-loaded set.
    const juce::ScopedLock sl(file->getLock());
    file->getAllProperties().clear();
    if (file->getFile() != settingsFile)
        return;
    if (auto values = usableValues())
        file->getAllProperties() = std::move(*values);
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

std::optional<juce::StringPairArray> Settings::usableValues()
{
    // lstat: a link is moved itself, whatever it points at.
    struct stat link {};
    if (::lstat(settingsFile.getFullPathName().toRawUTF8(), &link) != 0)
        return juce::StringPairArray(false); // nothing there (or nothing this process may see)
    struct stat info {};
    const bool reaches = ::stat(settingsFile.getFullPathName().toRawUTF8(), &info) == 0;
    if (!reaches)
        return juce::StringPairArray(false); // a dangling link: reads as a missing file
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
        bool declaresType = false;
        if (read.outcome == OutsideRead::Outcome::read)
            values = settingsValues(juce::String::fromUTF8(static_cast<const char*>(read.bytes.getData()),
                                                           static_cast<int>(read.bytes.getSize())),
                                    declaresType);
        if (declaresType)
            problem = "an XML document that declares a document type or entities (none of it is read)";
        else if (read.outcome == OutsideRead::Outcome::notAFile)
            problem = "not a file";
        else if (read.outcome == OutsideRead::Outcome::tooLarge)
            problem = "over " + juce::String(maxFileBytes) + " bytes (at most that many are read)";
    }
    if (problem.isEmpty())
        return values.value_or(juce::StringPairArray(false)); // unreadable or not a settings document: the defaults

    const auto aside = moveAside(settingsFile);
    const bool moved = aside != juce::File();
    juce::Logger::writeToLog("Settings: " + settingsFile.getFullPathName() + " is " + problem +
                             (moved ? "; set aside as " + aside.getFileName() + ", the defaults apply"
                                    : "; it could not be moved aside, so the defaults apply and nothing is saved"));
    if (!moved)
        return std::nullopt;
    return juce::StringPairArray(false);
}
