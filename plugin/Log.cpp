/*
 * Appends timed text lines to one log file that the whole process shares. Both entry points build
 * the path first, then hold the one mutex until the file is closed again. An instance's line
 * passes the repeat check, is recorded, and only then may rotate the file and be appended, so a
 * repeat neither rotates nor writes. A line without an instance goes straight to the append.
 */
#include "plugin/Log.h"

#include "base/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{
// The test is strict: a file of exactly 20,971,520 bytes still takes one more instance line, and
// the next one finds it larger and moves it away.
constexpr juce::int64 rotateAboveBytes = 20 * 1024 * 1024;

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

/** The line as its file bytes: UTF-8, every LF as CR LF. */
juce::MemoryBlock lineBytes(const juce::String& prefix, const juce::String& message)
{
    juce::MemoryOutputStream out;
    out.writeText(prefix + message + "\n", false, false, "\r\n");
    return out.getMemoryBlock();
}

juce::String timePrefix()
{
    return juce::Time::getCurrentTime().formatted("%H:%M:%S ");
}

/** Appends the bytes with one append-mode write, so another process's lines
    cannot overwrite them either. Call under logMutex(). */
void appendLine(const juce::File& logFile, const juce::MemoryBlock& bytes)
{
    if (!createFolder(logFile.getParentDirectory()))
        return;

    const int fd =
        ::open(logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return;

    const auto* data = static_cast<const char*>(bytes.getData());
    size_t left = bytes.getSize();

    // write() may take only part of the bytes: when 45 of 60 went out, the next round sends the
    // last 15. An interrupted call is repeated from the same place; another error, or 0, ends the
    // loop so that it cannot spin.
    while (left > 0)
    {
        const auto written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        data += written;
        left -= (size_t)written;
    }

    ::close(fd);
}

/** A failed deletion or move is ignored: the line then goes to the big file. */
void rotateIfLarge(const juce::File& logFile)
{
    if (logFile.existsAsFile() && logFile.getSize() > rotateAboveBytes)
    {
        const auto old = logFile.getSiblingFile("ara.old.log");
        old.deleteFile();
        logFile.moveFileTo(old);
    }
}
} // namespace

void LastLogLine::clear()
{
    const std::scoped_lock guard(logMutex());
    message = {};
}

juce::String LastLogLine::get() const
{
    const std::scoped_lock guard(logMutex());
    return message;
}

void logForInstance(const void* instance, LastLogLine& lastLogLine, const juce::String& message)
{
    const auto logFile = logFolder().getChildFile("ara.log");
    const auto address = juce::String::toHexString((juce::int64) reinterpret_cast<juce::pointer_sized_uint>(instance));

    const std::scoped_lock guard(logMutex());

    if (message == lastLogLine.message)
        return;

    lastLogLine.message = message;
    rotateIfLarge(logFile);
    appendLine(logFile, lineBytes(timePrefix() + address + " ", message));
}

void araLog(const juce::String& message)
{
    const auto logFile = logFolder().getChildFile("ara.log");

    const std::scoped_lock guard(logMutex());
    appendLine(logFile, lineBytes(timePrefix(), message));
}
