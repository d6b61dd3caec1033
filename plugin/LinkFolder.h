#pragma once

// The folder the plug-in shares with the companion device in the DAW:
// "/tmp/tavro-link" (the companion's contract fixes the name). The companion
// writes a clip list per instance (N.json) and keeps "alive" fresh; the
// plug-in writes transport commands (N.cmd) and, in the subfolder
// "instances", a description of each instance.
//
// /tmp is shared by every local user, so anyone could create that folder
// first, or put a link where a clip list is expected, and make the plug-in
// read a file of their choosing (a clip list names audio files that are then
// decoded) or write where they point. The folder is therefore used only when
// it is a real folder (not a link) owned by this user and writable by nobody
// else; it is made with mode 0700 when missing. Its files are opened without
// following links and accepted only as regular files owned by this user;
// files are replaced whole through a temporary sibling (0600) renamed over
// the target, which replaces a planted link rather than writing through it.
// Anything else is refused: the caller sees "missing" or "refused", and each
// refusal is reported once (through the report function) until that same
// name is found usable again.
//
// Every operation opens the folder afresh, checks it on the open descriptor
// and reaches its files relative to that descriptor, so a folder swapped
// between the check and the use is never followed.
//
// Threads: [[ message_thread ]] (the link step, the instance file and the
// transport commands all run there). Not thread-safe.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LinkFolder
{
public:
    static constexpr const char* defaultPath = "/tmp/tavro-link";

    /** Where the instances of this machine meet the companion: the default
        path, or the absolute folder SORVANE_LINK_FOLDER names. Programs that
        run many instances side by side with no companion (the tests, several
        programs at once) give each program its own folder, so that one
        program's tracks never show in another's scale menu. */
    static std::string location();

    /** The folder at `path`, which must belong to `owner` (the effective
        user; tests pass another uid to see a foreign folder refused). */
    explicit LinkFolder(std::string path = defaultPath, uid_t owner = ::geteuid());

    /** The subfolder `name` under the same rules (the folders above it are
        checked on the way). The report function is shared. */
    LinkFolder subfolder(const std::string& name) const;

    /** The folder's full path, and that of a file in it. */
    std::string path() const;
    std::string filePath(const std::string& name) const;

    /** Each new refusal, as one line for the log. */
    void setReport(std::function<void(const std::string&)> report);

    /** Makes the folder (and the folders above it, up to the link folder)
        with mode 0700 where missing. True when it is there and usable. */
    bool create();

    enum class Kind
    {
        missing, ///< nothing of that name (or no usable folder)
        folder,  ///< a folder
        file,    ///< a regular file of this user
        refused  ///< a link, a device, a pipe, another user's file, or the folder itself refused
    };

    struct Entry
    {
        Kind kind = Kind::missing;
        int64_t size = 0;       ///< bytes (files)
        int64_t modifiedMs = 0; ///< modification time, ms since 1970: seconds x 1000 + nanoseconds / 1,000,000
    };

    /** What `name` is in the folder, without following a link. A missing
        folder reads as missing, a refused folder as refused. */
    Entry status(const std::string& name);

    /** The whole content of `name` when it is a regular file of this user of
        at most maxBytes bytes; nothing otherwise (refusals are reported). */
    std::optional<std::string> read(const std::string& name, int64_t maxBytes);

    /** Replaces `name` whole with `content` (a temporary sibling of mode 0600
        renamed over it once written whole and synced). False when anything
        failed; the old file then stays as it was, and a write that failed
        (a full disk) is reported. */
    bool replace(const std::string& name, const std::string& content);

    /** Removes the file `name`; true when it is gone (also when it never was). */
    bool remove(const std::string& name);

    /** The names of the folder's regular files of this user, sorted (links,
        folders and other users' files left out, unreported). Empty without
        a usable folder. */
    std::vector<std::string> files();

private:
    /** An open folder descriptor, closed on destruction; -1 = none. */
    class Handle
    {
    public:
        explicit Handle(int fd = -1) : fd_(fd) {}
        ~Handle();
        Handle(Handle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
        Handle& operator=(Handle&& other) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        int get() const noexcept { return fd_; }
        bool valid() const noexcept { return fd_ >= 0; }

    private:
        int fd_;
    };

    struct Shared
    {
        std::function<void(const std::string&)> report;
        std::map<std::string, std::string> reported; ///< path -> the refusal last reported for it
    };

    LinkFolder(std::string root, std::vector<std::string> parts, uid_t owner, std::shared_ptr<Shared> shared);

    /** Opens and checks the root and each subfolder; makes missing ones when
        `create`. Sets `missing` when a folder on the way does not exist. */
    Handle open(bool create, bool& missing);
    /** Why the folder open as fd cannot be used, or an empty text. */
    std::string folderProblem(int fd) const;
    /** Why the file with this status cannot be used, or an empty text. */
    std::string fileProblem(const struct stat& st) const;
    void refuse(const std::string& path, const std::string& why);
    void accept(const std::string& path);
    static bool plainName(const std::string& name);

    std::string root;
    std::vector<std::string> parts;
    uid_t owner;
    std::shared_ptr<Shared> shared;
};
