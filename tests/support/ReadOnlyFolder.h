#pragma once

// A folder that takes no new files, for the super-user too: the folder bound
// onto itself read-only, as a folder on a read-only file system refuses
// writes (permission bits do not stop the super-user, and tests may run as
// root in a container). What it held stays readable. Binding needs the
// super-user (or CAP_SYS_ADMIN); a test without it skips, saying why.

#include <juce_core/juce_core.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

class ReadOnlyFolder
{
public:
    /** Makes `folder` (created when missing) refuse writes until this goes. */
    explicit ReadOnlyFolder(const juce::File& folder_) : folder(folder_)
    {
        folder.createDirectory();
        const auto path = folder.getFullPathName();
        if (::mount(path.toRawUTF8(), path.toRawUTF8(), nullptr, MS_BIND, nullptr) != 0)
        {
            why = "no folder can be bound here (" + juce::String(std::strerror(errno)) + ")";
            return;
        }
        if (::mount(nullptr, path.toRawUTF8(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        {
            why = "the bound folder cannot be made read-only (" + juce::String(std::strerror(errno)) + ")";
            ::umount2(path.toRawUTF8(), MNT_DETACH);
            return;
        }
        isReadOnly = true;
    }

    ~ReadOnlyFolder() { writable(); }

    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool readOnly() const { return isReadOnly; }

    /** Takes files again. */
    void writable()
    {
        if (isReadOnly)
            ::umount2(folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        isReadOnly = false;
    }

    const juce::File folder;
    juce::String why; ///< why it could not be made read-only

private:
    bool isReadOnly = false;
};
