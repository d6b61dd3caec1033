#include "analysis/VoiceProfileFile.h"

#include "base/FileReplace.h"
#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "base/Settings.h"

#include <map>
#include <memory>
#include <mutex>

namespace
{
/** One lock object per profile folder in the process, so threads of one
    process exclude each other through its mutex, and other processes through
    its lock file. */
UserProcessLock& lockFor(const juce::File& folder)
{
    static std::mutex mutex;
    static std::map<juce::String, std::unique_ptr<UserProcessLock>> locks;
    const std::lock_guard<std::mutex> hold(mutex);
    std::unique_ptr<UserProcessLock>& lock = locks[folder.getFullPathName()];
    if (lock == nullptr)
        lock = std::make_unique<UserProcessLock>(folder, "voice-profile");
    return *lock;
}
} // namespace

VoiceProfileFile::VoiceProfileFile(juce::File fileToUse)
    : file(std::move(fileToUse)), lock_(lockFor(file.getParentDirectory()))
{}

juce::File VoiceProfileFile::defaultFile()
{
    return supportFolder().getChildFile("voice-profile.json");
}

VoiceProfile VoiceProfileFile::read() const
{
    VoiceProfile profile;
    // The size of the file opened, not of the name (a write replaces the file
    // between a look at its size and the read), and never a pipe, whose open
    // would wait for a writer.
    const auto read = readRegularFile(file, maxFileBytes);
    if (read.outcome == OutsideRead::Outcome::read)
        readVoiceProfileText(std::string(static_cast<const char*>(read.bytes.getData()), read.bytes.getSize()),
                             profile);
    return profile;
}

bool VoiceProfileFile::update(VoiceProfile& memory, const std::function<bool(VoiceProfile&)>& change)
{
    const UserProcessLock::Scoped hold(lock_);
    if (!hold.isHeld())
        return change(memory);

    VoiceProfile current = read();
    const bool changed = change(current);
    if (changed)
        if (const auto written = write(current); written.failed())
        {
            // The file keeps the profile it had, and so does memory: it never
            // claims what the next start would not find.
            Settings::say("Voice profile: not saved: " + file.getFullPathName() +
                          " could not be written: " + written.getErrorMessage() + "; it keeps the profile it had");
            current = read();
        }
    current.loaded = memory.loaded;
    current.lastLearned = memory.lastLearned;
    memory = std::move(current);
    return changed;
}

bool VoiceProfileFile::remove()
{
    const UserProcessLock::Scoped hold(lock_);
    return file.deleteFile();
}

juce::Result VoiceProfileFile::write(const VoiceProfile& profile) const
{
    if (!createFolder(file.getParentDirectory()))
        return juce::Result::fail("its folder could not be made");
    const std::string text = voiceProfileText(profile);
    const juce::TemporaryFile temporary(file);
    return replaceFile(file, temporary.getFile(),
                       [&text](juce::OutputStream& out) { return out.write(text.data(), text.size()); });
}
