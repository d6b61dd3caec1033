// A lock shared by every process of the user around the heavy first steps of
// Core ML models (compiling, loading, the first prediction at a new shape),
// so that several plug-in instances starting together do not all compile at
// once.
//
// It is an exclusive flock on the file "sorvane-coreml.lock" in a folder of
// the user's own: XDG_RUNTIME_DIR when set, else the caches folder
// "$XDG_CACHE_HOME/Sorvane Voriz" (~/.cache/Sorvane Voriz) when it exists. A folder
// that is not a directory owned by the user, or is writable by others, is not
// used, and the file is opened without following links and only used when it
// is a regular file of the user's: another user must not be able to point our
// lock at a file of theirs or hold it against us. Whenever the lock cannot be
// had the guarded work runs without it: the lock only spreads load.
#pragma once

#include <chrono>
#include <string>

namespace voice
{

/** The lock file's path, or empty when there is no folder fit for it. */
std::string coreMlLockPath();

/** Holds the lock from construction to destruction. [[ any_thread ]] */
class CoreMlLock
{
public:
    /** Takes the lock at coreMlLockPath(), waiting up to 60 s. */
    CoreMlLock();
    /** Takes the lock at `path`, retrying every 20 ms while another holder has
        it, for at most `patience`; then goes on without it. */
    explicit CoreMlLock(const std::string& path, std::chrono::milliseconds patience = std::chrono::seconds(60));
    ~CoreMlLock();
    CoreMlLock(const CoreMlLock&) = delete;
    CoreMlLock& operator=(const CoreMlLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace voice
