#include "base/UserProcessLock.h"

#include "base/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Opens (creating when missing) the lock file, refusing links, anything but
    a regular file, and files of other owners. -1 on failure. */
int openLockFile(const juce::File& file)
{
    if (!createFolder(file.getParentDirectory()))
        return -1;

    const int fd =
        ::open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;

    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

UserProcessLock::UserProcessLock(const juce::File& folder, const juce::String& name)
    : lockFile(folder.getChildFile(name + ".lock"))
{}

UserProcessLock::~UserProcessLock()
{
    jassert(depth == 0);
    if (fd >= 0)
        ::close(fd);
}

bool UserProcessLock::enter()
{
    threads.lock();

    if (depth == 0)
    {
        fd = openLockFile(lockFile);

        int result = -1;
        while (fd >= 0 && (result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR)
        {}

        if (result != 0)
        {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
            threads.unlock();
            return false;
        }
    }

    ++depth;
    return true;
}

void UserProcessLock::exit()
{
    jassert(depth > 0);

    if (--depth == 0)
    {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        fd = -1;
    }

    threads.unlock();
}
