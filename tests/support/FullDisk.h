#pragma once

// A real file system that is full: a small tmpfs mounted on a folder and
// filled to its last page, for the tests of what a write on a full disk
// leaves behind. Mounting needs the super-user (or CAP_SYS_ADMIN); a test
// without it skips, saying why.

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

class FullDisk
{
public:
    /** Mounts a tmpfs of `bytes` on `folder` (made when missing). */
    explicit FullDisk(const juce::File& folder_, size_t bytes = 256 * 1024) : folder(folder_)
    {
        folder.createDirectory();
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            why = "no tmpfs can be mounted here (" + juce::String(std::strerror(errno)) + ")";
        else
            isMounted = true;
    }

    ~FullDisk()
    {
        if (isMounted)
            ::umount2(folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        ::rmdir(folder.getFullPathName().toRawUTF8());
    }

    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return isMounted; }

    /** Fills the file system with a filler file until a write is refused,
        then gives back `freePages` pages of it: 0 leaves no byte free, 1 one
        page, which a write larger than that takes in part (a short write
        before the refusal). False when it could not be filled. */
    bool fill(int freePages = 0)
    {
        const auto path = folder.getChildFile(".filler").getFullPathName();
        const int fd = ::open(path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::vector<char> block(4096, 'f');
        off_t size = 0;
        for (;;)
        {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n <= 0)
                break;
            size += n;
        }
        const bool full = errno == ENOSPC;
        const off_t page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
        const bool freed = ::ftruncate(fd, size - std::min<off_t>(size, page * freePages)) == 0;
        ::close(fd);
        return full && freed && freeBytes() == static_cast<uint64_t>(page * freePages);
    }

    /** What the file system still takes. */
    uint64_t freeBytes() const
    {
        struct statvfs fs {};
        if (::statvfs(folder.getFullPathName().toRawUTF8(), &fs) != 0)
            return 0;
        return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    }

    /** Room again: the filler goes. */
    void empty() { folder.getChildFile(".filler").deleteFile(); }

    const juce::File folder;
    juce::String why; ///< why it is not mounted

private:
    bool isMounted = false;
};
