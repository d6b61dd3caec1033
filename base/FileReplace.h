#pragma once

// Writing a file so that a failed write never costs the file that was there.
//
// Every file the product writes goes through here. The new contents go into
// a temporary sibling in the target's folder; only once every byte of them
// was written, the last buffer flushed, the data synced to the disk (fsync)
// and the file closed, each without an error, is the sibling renamed over the
// target. A rename within one folder replaces the target in one step (POSIX
// rename), so at every moment the target is either the old file or the new
// one, never missing and never half written.
//
// Why not JUCE's own calls: juce::FileOutputStream keeps a buffer whose last
// write happens in flush() or its destructor, and both drop that write's
// result; a write the disk takes only in part is not an error to it either.
// On a full disk replaceWithText and its kind therefore wrote an empty or cut
// file and reported success, and TemporaryFile then moved it over the file
// the user had. juce::File::moveFileTo deletes the target before moving,
// leaving a moment (and, if the move then fails, for good) with no file.
//
// A failure at any step removes the temporary file and leaves the target as
// it was; the result names the step and the system's reason ("No space left
// on device"), for the caller to say in the window and the log.
//
// Threads: [[ any_thread ]] except the audio thread (file I/O).

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <vector>

/** An output stream onto a file descriptor of its own that loses no error:
    a write is written whole (a short write is continued, an interrupted one
    retried) or fails, and the first failure sticks: every later write fails
    and finish() reports it. Seeks (a WAV header written again at its end)
    write the buffer out first. */
class CheckedFileStream : public juce::OutputStream
{
public:
    /** Takes over `fd` (open for writing); -1 makes a stream that failed
        with `openError` (an errno). */
    CheckedFileStream(int fd, int openError = 0);
    /** Closes the file if finish() was not called (its errors unreported). */
    ~CheckedFileStream() override;

    /** Writes the buffer out, then syncs the file to the disk and closes it:
        the first failure of the stream's life, or ok. Once only. */
    juce::Result finish();

    /** No write failed so far. */
    bool ok() const { return error == 0; }

    /** Bytes the file holds once finished: where the furthest write ended. */
    juce::int64 length() const { return end; }

    /** Writes the buffer out (an error sticks; see finish()). */
    void flush() override;
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override;
    bool write(const void* data, size_t bytes) override;

private:
    bool writeOut(const char* data, size_t bytes);
    bool flushBuffer();
    juce::Result failure(const juce::String& step) const;

    int fd = -1;
    int error = 0;           // errno of the first failure; 0 while none
    juce::String failedStep; // what was being done when it came
    juce::int64 position = 0;
    juce::int64 end = 0;
    std::vector<char> buffer;
    size_t used = 0;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE(CheckedFileStream)
};

/** Hands everything on to a stream it does not own: for JUCE's audio
    writers, which delete the stream they are given and finish its header in
    their destructors, so that the checked stream outlives them. */
class ForwardingStream : public juce::OutputStream
{
public:
    explicit ForwardingStream(juce::OutputStream& targetToUse) : target(targetToUse) {}
    void flush() override { target.flush(); }
    bool setPosition(juce::int64 newPosition) override { return target.setPosition(newPosition); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write(const void* data, size_t bytes) override { return target.write(data, bytes); }

private:
    juce::OutputStream& target;
};

/** Writes a new file `file` (any file there is replaced as it is opened:
    for a temporary file only) through `write`, then flushes, syncs and
    closes it, checking each; the written file must hold more than
    `minimumBytes` bytes. On a failure the file is removed. `write` returns
    false when it could not write (its failure is reported as the writer's). */
juce::Result writeWholeFile(const juce::File& file, const std::function<bool(juce::OutputStream&)>& write,
                            int64_t minimumBytes = 0);

/** Writes `target` through `temporary` (a sibling of it; any file already
    there is deleted first), as writeWholeFile does, and renames it over the
    target. The target's folder is made when missing. */
juce::Result replaceFile(const juce::File& target, const juce::File& temporary,
                         const std::function<bool(juce::OutputStream&)>& write, int64_t minimumBytes = 0);

/** The same through the sibling named after the target with ".saving"
    appended ("take.wav" is written as "take.wav.saving"). */
juce::Result replaceFile(const juce::File& target, const std::function<bool(juce::OutputStream&)>& write);

/** `target` replaced with `bytes` (through the ".saving" sibling). */
juce::Result replaceFileWith(const juce::File& target, const void* bytes, size_t size);

/** Writes all of `bytes` to `fd`, then syncs it to the disk: the system's
    reason when a write or the sync failed (a short write is continued), else
    ok. The file stays open. For writers that hold the folder open themselves
    (the link folder's, which never follow a link planted in the path). */
juce::Result writeAndSync(int fd, const void* bytes, size_t size);

/** Writes `bytes` to `target` only where no file is (never over one, nor
    through a link): 0, or the errno that refused it (EEXIST: a file is
    there). Synced and closed, each checked; removed on a failure. */
int writeNewFile(const juce::File& target, const juce::MemoryBlock& bytes);

/** Keeps `bytes` as a new file named `nameFor(1)`, else `nameFor(2)` and on
    (never over a file): the file, or none with `why` set to the reason. */
juce::File writeNumberedCopy(const std::function<juce::File(int number)>& nameFor, const juce::MemoryBlock& bytes,
                             juce::String& why);
