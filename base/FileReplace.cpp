/*
 * Writes files so that a failure at any step is reported with its reason. Replacing a file goes
 * through a temporary one: it is written through a CheckedFileStream, synced, closed, checked for
 * size and only then renamed over the target, so the target keeps its old content until the new
 * one is complete. The stream remembers its first error and refuses later writes, so a caller may
 * write many pieces and learn the outcome from finish(). A second path makes new files under
 * numbered names and leaves existing ones as they are.
 */
#include "base/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{
constexpr size_t kStreamBuffer = 16384;

// Removes the partly written file, so that a failed save leaves none behind; whether the removal
// worked does not change the reason returned.
juce::Result failed(const juce::File& temporary, const juce::String& why)
{
    temporary.deleteFile();
    return juce::Result::fail(why);
}

/** "Permission denied" and the like, or nothing when the status has no text. */
juce::String reasonOf(const juce::Result& status)
{
    const auto text = status.getErrorMessage();
    return text.isEmpty() ? juce::String() : " (" + text + ")";
}

juce::String errnoText(int error)
{
    return juce::String(std::strerror(error));
}

/** Writes all of `bytes`, continuing a short write; errno's value on a
    failure, else 0. */
int writeFully(int fd, const char* bytes, size_t size)
{
    while (size > 0)
    {
        // A write may take fewer bytes than asked for: of 10000 bytes, 4096 may go first, and the
        // loop goes on with the other 5904.
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC; // a regular file that takes nothing more: the disk is full
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

/** fsync, retried when interrupted; errno's value on a failure, else 0. */
int syncFile(int fd)
{
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

/** The folder's entry for the renamed file on the disk too. Best effort: the
    rename already happened, so a failure here changes nothing the caller
    could act on (and some file systems refuse fsync on folders). */
void syncFolder(const juce::File& folder)
{
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    [[maybe_unused]] const int ignored = ::fsync(fd);
    ::close(fd);
}
} // namespace

//==============================================================================
CheckedFileStream::CheckedFileStream(int fd_, int openError) : fd(fd_)
{
    // A failed open becomes the stream's first error, so writes are refused from the start and
    // finish() reports it. The buffer stays empty then, which is harmless because write() checks
    // the error before touching it.
    if (fd < 0)
    {
        error = openError != 0 ? openError : EBADF;
        failedStep = "the folder does not take new files";
    }
    else
        buffer.resize(kStreamBuffer);
}

// Closes without writing out the buffer: bytes still waiting there reach the file only through
// finish() or a flush before this.
CheckedFileStream::~CheckedFileStream()
{
    if (fd >= 0)
        ::close(fd);
}

bool CheckedFileStream::writeOut(const char* data, size_t bytes)
{
    if (error != 0)
        return false;
    if (const int e = writeFully(fd, data, bytes); e != 0)
    {
        error = e;
        failedStep = "writing it failed";
        return false;
    }
    return true;
}

// The buffer counts as empty afterwards even when the write failed; the error kept by writeOut()
// then makes the whole stream fail. With nothing waiting, the result tells whether an earlier step
// had failed.
bool CheckedFileStream::flushBuffer()
{
    const size_t n = used;
    used = 0;
    return n == 0 ? error == 0 : writeOut(buffer.data(), n);
}

void CheckedFileStream::flush()
{
    flushBuffer();
}

bool CheckedFileStream::setPosition(juce::int64 newPosition)
{
    // The waiting bytes belong at the old position, so they must go out before the descriptor
    // moves.
    if (!flushBuffer())
        return false;
    const off_t at = ::lseek(fd, static_cast<off_t>(newPosition), SEEK_SET);
    if (at < 0)
    {
        error = errno;
        failedStep = "moving in it failed";
        return false;
    }
    // Only the position moves back, not the end: after 100 bytes, a move to 4 and 4 more bytes,
    // the position is 8 and the end still 100.
    position = at;
    return true;
}

bool CheckedFileStream::write(const void* data, size_t bytes)
{
    if (error != 0)
        return false;
    const auto* p = static_cast<const char*>(data);
    // With 16000 bytes waiting and 1000 more to come, 17000 exceeds 16384: the 16000 are written
    // out and the 1000 start the buffer anew.
    if (used + bytes > buffer.size())
    {
        if (!flushBuffer())
            return false;
        // A block of at least the buffer's size goes straight to the file. The flush before it
        // keeps the bytes in order.
        if (bytes >= buffer.size())
        {
            if (!writeOut(p, bytes))
                return false;
            position += static_cast<juce::int64>(bytes);
            end = std::max(end, position);
            return true;
        }
    }
    std::memcpy(buffer.data() + used, p, bytes);
    used += bytes;
    position += static_cast<juce::int64>(bytes);
    end = std::max(end, position);
    return true;
}

juce::Result CheckedFileStream::failure(const juce::String& step) const
{
    return juce::Result::fail(step + " (" + errnoText(error) + ")");
}

// Ends the stream once: writes out the buffer, syncs, closes, and returns the first error met. A
// second call fails, even after a success.
juce::Result CheckedFileStream::finish()
{
    if (finished)
        return juce::Result::fail("the file was already closed");
    finished = true;
    if (fd < 0)
        return failure(failedStep);
    flushBuffer();
    if (error == 0)
        if (const int e = syncFile(fd); e != 0)
        {
            error = e;
            failedStep = "putting it on the disk failed";
        }
    // A file system may report a failed write only at close (NFS does).
    const int closed = ::close(fd);
    // Read straight after close(), before another call can change errno.
    const int closeError = errno;
    // Keeps the destructor from closing the same number again, which by then may belong to another
    // open file.
    fd = -1;
    if (error == 0 && closed != 0)
    {
        error = closeError;
        failedStep = "closing it failed";
    }
    return error == 0 ? juce::Result::ok() : failure(failedStep);
}

//==============================================================================
juce::Result writeWholeFile(const juce::File& file, const std::function<bool(juce::OutputStream&)>& write,
                            int64_t minimumBytes)
{
    const int fd =
        ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    CheckedFileStream out(fd, fd < 0 ? errno : 0);
    if (!out.ok())
        return failed(file, out.finish().getErrorMessage());
    const bool wrote = write(out);
    // The stream is finished even when the callback returned false, and its own error is reported
    // first because it names the step and the system's reason.
    const auto closed = out.finish();
    if (closed.failed())
        return failed(file, closed.getErrorMessage());
    if (!wrote)
        return failed(file, "the file could not be written");
    // The size on disk must be above minimumBytes, not equal to it: with a minimum of 44, a file
    // of 44 bytes fails and one of 45 passes. It must also match the length the stream counted.
    if (file.getSize() <= minimumBytes || file.getSize() != out.length())
        return failed(file, "the written file came out too short");
    return juce::Result::ok();
}

juce::Result replaceFile(const juce::File& target, const juce::File& temporary,
                         const std::function<bool(juce::OutputStream&)>& write, int64_t minimumBytes)
{
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory())
    {
        const auto made = folder.createDirectory();
        if (made.failed())
            return juce::Result::fail("its folder could not be made" + reasonOf(made));
    }
    if (target.isDirectory())
        return juce::Result::fail("a folder of that name is in the way");

    // Opening a leftover file for writing would empty it but keep its old permissions, so it is
    // removed and made anew.
    if (temporary.exists() && !temporary.deleteFile())
        return juce::Result::fail("an earlier temporary file beside it could not be removed");

    const auto written = writeWholeFile(temporary, write, minimumBytes);
    if (written.failed())
        return written;

    // The rename replaces an existing target in one step. It works only within one file system, so
    // the temporary file has to lie on the target's; its data was synced before this, so the new
    // name never stands for unsynced content.
    std::error_code error;
    std::filesystem::rename(temporary.getFullPathName().toStdString(), target.getFullPathName().toStdString(), error);
    if (error)
        return failed(temporary, "it could not be put in place (" + juce::String(error.message()) + ")");
    syncFolder(folder);
    return juce::Result::ok();
}

juce::Result replaceFile(const juce::File& target, const std::function<bool(juce::OutputStream&)>& write)
{
    // The temporary name lies in the target's own folder: "take.wav" is written as
    // "take.wav.saving" first.
    return replaceFile(target, target.getSiblingFile(target.getFileName() + ".saving"), write);
}

juce::Result replaceFileWith(const juce::File& target, const void* bytes, size_t size)
{
    return replaceFile(target, [&](juce::OutputStream& out) { return out.write(bytes, size); });
}

// Writes from the descriptor's current position and leaves it open; closing it stays with the
// caller, after a failure too.
juce::Result writeAndSync(int fd, const void* bytes, size_t size)
{
    if (const int e = writeFully(fd, static_cast<const char*>(bytes), size); e != 0)
        return juce::Result::fail("writing it failed (" + errnoText(e) + ")");
    if (const int e = syncFile(fd); e != 0)
        return juce::Result::fail("putting it on the disk failed (" + errnoText(e) + ")");
    return juce::Result::ok();
}

int writeNewFile(const juce::File& target, const juce::MemoryBlock& bytes)
{
    // O_EXCL makes the open fail with EEXIST when the name is taken, so no existing file is
    // overwritten; writeNumberedCopy() relies on that value to try the next number.
    const int fd = ::open(target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    if (fd < 0)
        return errno;
    const auto* p = static_cast<const char*>(bytes.getData());
    size_t left = bytes.getSize();
    int failure = 0;
    while (left > 0 && failure == 0)
    {
        const auto n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure = n < 0 ? errno : EIO;
        else
        {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    // The descriptor is closed in every case, but a close error counts only when nothing failed
    // earlier.
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    // The file removed is the one made by this call, since a failed open has already returned
    // above.
    if (failure != 0)
        ::unlink(target.getFullPathName().toRawUTF8());
    return failure;
}

// Tries the numbers 1 to 999 and returns the first file it could make. On failure it returns an
// empty File and puts the reason in `why`, which a success leaves untouched.
juce::File writeNumberedCopy(const std::function<juce::File(int number)>& nameFor, const juce::MemoryBlock& bytes,
                             juce::String& why)
{
    for (int number = 1; number < 1000; ++number)
    {
        const auto target = nameFor(number);
        const int failure = writeNewFile(target, bytes);
        if (failure == 0)
            return target;
        // Only a taken name is worth another number; an error such as a full disk ends the search
        // at once.
        if (failure != EEXIST)
        {
            why = target.getFileName() + " could not be written (" + juce::String(std::strerror(failure)) + ")";
            return {};
        }
    }
    why = "999 copies lie beside it already";
    return {};
}
