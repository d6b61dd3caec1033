#include "base/Settings.h"

#include "base/Folders.h"
#include "base/OutsideFile.h"

#include <algorithm>
#include <cstdio>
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
        // at all when what lies at the path could not be moved aside.
        const bool usable = setAsideIfUnusable();
        file = std::make_unique<juce::PropertiesFile>(usable ? settingsFile : juce::File(), fileOptions());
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
    // juce::PropertiesFile::reload only adds the keys it finds and does not
    // take the property set's lock; clearing first makes memory follow the
    // file, and holding the lock keeps readers off the half-loaded set.
    const juce::ScopedLock sl(file->getLock());
    file->getAllProperties().clear();
    if (file->getFile() == settingsFile && setAsideIfUnusable())
        file->reload();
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

bool Settings::setAsideIfUnusable()
{
    // lstat: a link is moved itself, whatever it points at.
    struct stat link {};
    if (::lstat(settingsFile.getFullPathName().toRawUTF8(), &link) != 0)
        return true; // nothing there (or nothing this process may see)
    struct stat info {};
    const bool reaches = ::stat(settingsFile.getFullPathName().toRawUTF8(), &info) == 0;
    if (!reaches)
        return true; // a dangling link: reads as a missing file
    // (A folder is left where it is: nothing reads it, and a save fails
    // there as it should.)
    if (S_ISDIR(info.st_mode))
        return true;
    juce::String problem;
    if (!S_ISREG(info.st_mode))
        problem = S_ISFIFO(info.st_mode) ? "a named pipe" : "not a file";
    else if (info.st_size > maxFileBytes)
        problem = juce::String(static_cast<juce::int64>(info.st_size)) + " bytes (at most " +
                  juce::String(maxFileBytes) + " are read)";
    if (problem.isEmpty())
        return true;

    const auto aside = settingsFile.getSiblingFile(settingsFile.getFileName() + ".set-aside").getNonexistentSibling();
    const bool moved =
        ::rename(settingsFile.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
    juce::Logger::writeToLog("Settings: " + settingsFile.getFullPathName() + " is " + problem +
                             (moved ? "; set aside as " + aside.getFileName() + ", the defaults apply"
                                    : "; it could not be moved aside, so the defaults apply and nothing is saved"));
    return moved;
}
