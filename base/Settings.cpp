#include "base/Settings.h"

#include "base/Folders.h"

#include <algorithm>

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
    // and the lock file before anything is ever written.
    if (settingsFile.existsAsFile())
    {
        const UserProcessLock::Scoped held(lock);
        file = std::make_unique<juce::PropertiesFile>(settingsFile, fileOptions());
        const std::scoped_lock text(textMutex);
        lastText = readText();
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
            lastText = readText();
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
        const auto text = readText();
        const std::scoped_lock guard(textMutex);
        if (text == lastText)
            return;
    }

    {
        const UserProcessLock::Scoped held(lock);
        // Read again under the lock, so the remembered text is the one loaded.
        const auto text = readText();
        reloadFromDisk();
        const std::scoped_lock guard(textMutex);
        lastText = text;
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
    file->reload();
}

juce::String Settings::readText() const
{
    if (!settingsFile.existsAsFile())
        return {};
    return settingsFile.loadFileAsString();
}
