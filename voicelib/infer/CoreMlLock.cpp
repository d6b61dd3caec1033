/*
 * Picks a lock file in a folder of the user's own and holds an exclusive flock on it for an
 * object's lifetime. The default constructor passes the chosen path to the other one, which opens,
 * checks and polls the file. Any failure there leaves fd_ at -1, so construction ends without the
 * lock and held() tells the caller.
 */
#include "voicelib/infer/CoreMlLock.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace voice
{

namespace
{
bool ownPrivateFolder(const std::string& path)
{
    struct stat info
    {};
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &info) != 0)
        return false;
    // Mode 0755 passes; 0775 fails on the group write bit.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}
} // namespace

std::string coreMlLockPath()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && ownPrivateFolder(runtime))
        return std::string(runtime) + "/sorvane-coreml.lock";
    // The caches folder as the app's folders name it (XDG_CACHE_HOME when
    // absolute, else ~/.cache): this library reads no app code.
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        base = cache;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        base = std::string(home) + "/.cache";
    if (const std::string caches = base + "/Sorvane Voriz"; !base.empty() && ownPrivateFolder(caches))
        return caches + "/sorvane-coreml.lock";
    return {};
}

CoreMlLock::CoreMlLock() : CoreMlLock(coreMlLockPath()) {}

CoreMlLock::CoreMlLock(const std::string& path, std::chrono::milliseconds patience)
{
    if (path.empty())
        return;
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and so prolonging
    // the lock.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    struct stat info
    {};
    // fstat examines the file already opened, so the checks hold for the very file that gets
    // locked, whatever happens to the path meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
    {
        close(fd);
        return;
    }
    const auto firstTry = std::chrono::steady_clock::now();
    for (;;)
    {
        // A blocking flock could wait past `patience`, hence LOCK_NB and polling.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            fd_ = fd;
            return;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() - firstTry > patience)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Checked again after the sleep so that no attempt starts late: with 50 ms of patience,
        // tries fall at about 0, 20 and 40 ms.
        if (std::chrono::steady_clock::now() - firstTry > patience)
            break;
    }
    close(fd);
}

CoreMlLock::~CoreMlLock()
{
    if (fd_ >= 0)
        close(fd_);
}

} // namespace voice
