/*
 * Takes a lock in two layers: the recursive mutex first, then an flock on a file opened by the
 * outermost enter. A successful enter keeps the mutex, so depth and fd belong to one thread until
 * its matching exit. Nested enters only count.
 */
#include "base/UserProcessLock.h"

#include "base/Folders.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Opens (creating when missing) the lock file, refusing links, anything but
    a regular file, and files of other owners. -1 on failure, `why` saying
    what was refused. */
int openLockFile(const juce::File& file, juce::String& why)
{
    if (!createFolder(file.getParentDirectory()))
    {
        why = "its folder " + file.getParentDirectory().getFullPathName() + " could not be made";
        return -1;
    }

    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, and the flock
    // with it.
    const int fd =
        ::open(file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
    {
        why = "its folder " + file.getParentDirectory().getFullPathName() + " takes no new files: its lock file " +
              file.getFileName() + " could not be made (" + juce::String(std::strerror(errno)) + ")";
        return -1;
    }

    struct stat info
    {};
    // Asked of the open descriptor, not the path, so the file examined is the one locked.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
    {
        why = "its lock file " + file.getFileName() + " is not a file of this user's";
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

bool UserProcessLock::enter(juce::String* why)
{
    threads.lock();

    if (depth == 0)
    {
        juce::String refused;
        fd = openLockFile(lockFile, refused);

        // Stays -1 when the open failed, which leads to the failure branch with its reason already
        // in refused. A wait interrupted by a signal is repeated.
        int result = -1;
        while (fd >= 0 && (result = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR)
        {}

        if (result != 0)
        {
            if (fd >= 0)
            {
                refused = "its lock file " + lockFile.getFileName() + " could not be locked (" +
                          juce::String(std::strerror(errno)) + ")";
                ::close(fd);
            }
            if (why != nullptr)
                *why = refused;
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

    // After two enters, the first exit leaves depth at 1 and the file locked; the second releases
    // it. The mutex goes last, so the next thread finds fd at -1.
    if (--depth == 0)
    {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        fd = -1;
    }

    threads.unlock();
}
