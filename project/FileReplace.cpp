/*
 * Writes the new contents to a temporary file, reopens it to check its length, then renames it
 * over the target. The first failing step ends the sequence with its own message. Once opening the
 * temporary has been tried, every failure goes through failed(), which also deletes it.
 */
#include "project/FileReplace.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace
{
constexpr int kStreamBuffer = 16384;

// The outcome of the deletion is ignored, so the caller hears the original failure.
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
} // namespace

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

    // juce::FileOutputStream appends to an existing file, so leftover bytes would end up ahead of
    // the new contents.
    if (temporary.exists() && !temporary.deleteFile())
        return juce::Result::fail("an earlier temporary file beside it could not be removed");

    {
        juce::FileOutputStream out(temporary, kStreamBuffer);
        if (!out.openedOk())
            return failed(temporary, "the folder does not take new files" + reasonOf(out.getStatus()));
        if (!write(out))
            return failed(temporary, "the file could not be written");
        // Pushes buffered bytes out now, so a late error such as a full disk shows in the status
        // checked next.
        out.flush();
        if (out.getStatus().failed())
            return failed(temporary, "writing it failed" + reasonOf(out.getStatus()));
    }

    {
        juce::FileInputStream back(temporary);
        if (!back.openedOk())
            return failed(temporary, "the written file could not be read back" + reasonOf(back.getStatus()));
        // The bound itself fails: with 0 an empty file is refused, with 44 the file needs 45
        // bytes.
        if (back.getTotalLength() <= minimumBytes)
            return failed(temporary, "the written file came out too short");
    }

    std::error_code error;
    // The error_code overload reports failure through `error` instead of throwing.
    std::filesystem::rename(temporary.getFullPathName().toStdString(), target.getFullPathName().toStdString(), error);
    if (error)
        return failed(temporary, "it could not be put in place (" + juce::String(error.message()) + ")");
    return juce::Result::ok();
}

juce::Result replaceFile(const juce::File& target, const std::function<bool(juce::OutputStream&)>& write)
{
    return replaceFile(target, target.getSiblingFile(target.getFileName() + ".saving"), write);
}
