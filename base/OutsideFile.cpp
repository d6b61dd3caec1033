/*
 * Handles paths where something other than an ordinary file may sit, such as a pipe, a device or a
 * folder. One function tests for a regular file, one reads such a file whole up to a size limit,
 * and one renames a file out of the way. They share no state, and failures come back in the return
 * value.
 */
#include "base/OutsideFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Links are followed, so a link to a regular file counts; a path that cannot be examined gives
// false.
bool isRegularFile(const juce::File& file)
{
    struct stat info {};
    return ::stat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode);
}

OutsideRead readRegularFile(const juce::File& file, juce::int64 maxBytes)
{
    OutsideRead result;
    // O_NONBLOCK: opening a pipe with no writer returns at once instead of
    // waiting for one; on a regular file it changes nothing.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        // ENOTDIR means a parent in the path is not a folder, so nothing can be there; opening a
        // socket gives ENXIO.
        result.outcome = errno == ENOENT || errno == ENOTDIR ? OutsideRead::Outcome::missing
                         : errno == ENXIO                   ? OutsideRead::Outcome::notAFile
                                                            : OutsideRead::Outcome::unreadable;
        result.error = errno;
        return result;
    }
    struct stat info {};
    // Asking the descriptor, not the path, ties type and size to the file being read, even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) != 0)
    {
        result.outcome = OutsideRead::Outcome::unreadable;
        result.error = errno;
    }
    else if (!S_ISREG(info.st_mode))
        result.outcome = OutsideRead::Outcome::notAFile;
    else if ((result.size = info.st_size) > maxBytes)
        result.outcome = OutsideRead::Outcome::tooLarge;
    else
    {
        result.outcome = OutsideRead::Outcome::read;
        // One byte more than the limit is asked for, so a file that grew
        // since fstat shows itself.
        const auto room = static_cast<size_t>(maxBytes) + 1;
        // The spare byte lets end of file show without growing: 100 bytes under a limit of 1000
        // get a buffer of 101.
        result.bytes.setSize(std::min(room, static_cast<size_t>(info.st_size) + 1));
        size_t filled = 0;
        for (;;)
        {
            if (filled == result.bytes.getSize())
            {
                if (filled >= room)
                    break;
                result.bytes.setSize(std::min(room, filled * 2 + 4096));
            }
            const auto got = ::read(fd, static_cast<char*>(result.bytes.getData()) + filled,
                                    result.bytes.getSize() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                result.outcome = OutsideRead::Outcome::unreadable;
                result.error = errno;
                break;
            }
            if (got == 0)
                break;
            filled += static_cast<size_t>(got);
        }
        if (result.outcome == OutsideRead::Outcome::read && filled > static_cast<size_t>(maxBytes))
            result.outcome = OutsideRead::Outcome::tooLarge;
        // Bytes survive only a complete read; a partial one is dropped.
        result.bytes.setSize(result.outcome == OutsideRead::Outcome::read ? filled : 0);
    }
    ::close(fd);
    return result;
}

juce::File moveAside(const juce::File& file)
{
    // Staying in the same folder keeps the rename within one file system.
    const auto aside = file.getSiblingFile(file.getFileName() + ".set-aside").getNonexistentSibling();
    return ::rename(file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0 ? aside
                                                                                                  : juce::File();
}
