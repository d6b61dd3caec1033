/*
 * Works on files in a folder that other local users could tamper with, going through open
 * descriptors instead of repeated path lookups. The operations that touch files begin with open(),
 * which walks from the root through the subfolders, checks each on its own descriptor and hands
 * back the last; file names are then resolved relative to it. folderProblem() and fileProblem()
 * give their verdicts as text, where empty means usable. Refusals and acceptances meet in the
 * Shared record, which a subfolder object holds jointly with its parent, so one report function
 * serves both.
 */
#include "plugin/LinkFolder.h"

#include "base/FileReplace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

std::string octalMode(mode_t mode)
{
    // Three octal digits and the terminator fit; the mask drops the file type and the sticky bit,
    // so 040775 prints as 775.
    char text[8];
    std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 0777));
    return text;
}

int64_t modifiedMillis(const struct stat& st)
{
    // Cut, not rounded: 12 s and 345,678,901 ns give 12,345. Widening before the multiplication
    // keeps a 32-bit time_t from overflowing.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + static_cast<int64_t>(st.st_mtim.tv_nsec) / 1000000;
}

} // namespace

LinkFolder::Handle::~Handle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

LinkFolder::Handle& LinkFolder::Handle::operator=(Handle&& other) noexcept
{
    if (this != &other)
    {
        // The descriptor held so far is closed first; without this, open() would leak one for each
        // level it walks down.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        // Otherwise both handles would close the same number, and the second close could hit a
        // descriptor opened in the meantime.
        other.fd_ = -1;
    }
    return *this;
}

std::string LinkFolder::location()
{
    const char* named = std::getenv("SORVANE_LINK_FOLDER");
    // An empty or relative value falls back to the default; a relative one would depend on the
    // host's working directory.
    return named != nullptr && named[0] == '/' ? std::string(named) : std::string(defaultPath);
}

LinkFolder::LinkFolder(std::string path, uid_t owner_)
    : LinkFolder(std::move(path), {}, owner_, std::make_shared<Shared>())
{}

LinkFolder::LinkFolder(std::string root_, std::vector<std::string> parts_, uid_t owner_,
                       std::shared_ptr<Shared> shared_)
    : root(std::move(root_)), parts(std::move(parts_)), owner(owner_), shared(std::move(shared_))
{}

LinkFolder LinkFolder::subfolder(const std::string& name) const
{
    auto p = parts;
    p.push_back(name);
    // Nothing is opened or checked yet: the new part meets plainName() when open() reaches it.
    return LinkFolder(root, std::move(p), owner, shared);
}

std::string LinkFolder::path() const
{
    std::string p = root;
    for (const auto& part : parts)
        p += "/" + part;
    return p;
}

std::string LinkFolder::filePath(const std::string& name) const
{
    return path() + "/" + name;
}

void LinkFolder::setReport(std::function<void(const std::string&)> report)
{
    shared->report = std::move(report);
}

bool LinkFolder::plainName(const std::string& name)
{
    // A slash or ".." would lead out of the folder the name is resolved in, and after an embedded
    // null the system call would see a shorter name than the one checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void LinkFolder::refuse(const std::string& path, const std::string& why)
{
    const std::string line = "Sorvane Link: " + path + " " + why;
    // A path not seen before gets an empty entry here, which no line equals, so its first refusal
    // goes out. The same path refused for a different reason is reported too.
    auto& last = shared->reported[path];
    if (last == line)
        return;
    last = line;
    if (shared->report)
        shared->report(line);
}

void LinkFolder::accept(const std::string& path)
{
    // Forgetting the path lets a later refusal through even when its text is the same as before.
    shared->reported.erase(path);
}

std::string LinkFolder::folderProblem(int fd) const
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return std::string("cannot be examined (") + std::strerror(errno) + ")";
    if (!S_ISDIR(st.st_mode))
        return "is not a folder";
    if (st.st_uid != owner)
        return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    // Reading by others is accepted, writing is not: mode 0755 passes, 0775 is refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "can be written by other users (mode " + octalMode(st.st_mode) + ")";
    return {};
}

std::string LinkFolder::fileProblem(const struct stat& st) const
{
    // This matters to callers that looked with AT_SYMLINK_NOFOLLOW; read() opens with O_NOFOLLOW,
    // so a link fails there before any status is taken.
    if (S_ISLNK(st.st_mode))
        return "is a link";
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    if (st.st_uid != owner)
        return "belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    return {};
}

LinkFolder::Handle LinkFolder::open(bool create, bool& missing)
{
    missing = false;
    // O_CLOEXEC keeps the descriptor out of programs the host process starts.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

    // Opens one folder (the root by path, a subfolder relative to its
    // parent), making it first when asked, and checks it on the descriptor.
    const auto openOne = [&](int parent, const std::string& name, const std::string& shown) -> Handle {
        const char* at = name.c_str();
        Handle h(parent < 0 ? ::open(at, flags) : ::openat(parent, at, flags));
        if (!h.valid() && errno == ENOENT && create)
        {
            const int made = parent < 0 ? ::mkdir(at, 0700) : ::mkdirat(parent, at, 0700);
            // EEXIST counts as made: another process may have created the folder since the failed
            // open. What is opened now still has to pass folderProblem().
            if (made == 0 || errno == EEXIST)
                h = Handle(parent < 0 ? ::open(at, flags) : ::openat(parent, at, flags));
        }
        if (!h.valid())
        {
            // Kept aside because the status call below may overwrite errno, and the message must
            // name why the open failed.
            const int error = errno;
            if (error == ENOENT)
            {
                // Absence is not a refusal and goes unreported; status() turns it into
                // Kind::missing and remove() into success.
                missing = true;
                return h;
            }
            struct stat st {};
            // This second look only chooses the wording of the refusal; whatever it finds, the
            // folder stays unopened.
            const int looked = parent < 0 ? ::lstat(at, &st) : ::fstatat(parent, at, &st, AT_SYMLINK_NOFOLLOW);
            if (looked == 0 && S_ISLNK(st.st_mode))
                refuse(shown, "is a link, not a folder: the link folder is not used");
            else if (looked == 0 && !S_ISDIR(st.st_mode))
                refuse(shown, "is not a folder: the link folder is not used");
            else
                refuse(shown, std::string("cannot be opened (") + std::strerror(error) + ")");
            return h;
        }
        if (const auto problem = folderProblem(h.get()); !problem.empty())
        {
            refuse(shown, problem + ": the link folder is not used");
            // The rejected descriptor is closed as h goes out of scope.
            return Handle();
        }
        accept(shown);
        return h;
    };

    std::string shown = root;
    Handle folder = openOne(-1, root, shown);
    for (const auto& part : parts)
    {
        if (!folder.valid())
            break;
        // Here missing is still false, so status() reads a bad part as refused.
        if (!plainName(part))
            return Handle();
        shown += "/" + part;
        // The parent stays open during the call, since openat() needs it; the move assignment
        // closes it afterwards.
        folder = openOne(folder.get(), part, shown);
    }
    return folder;
}

bool LinkFolder::create()
{
    bool missing = false;
    return open(true, missing).valid();
}

LinkFolder::Entry LinkFolder::status(const std::string& name)
{
    Entry entry;
    bool missing = false;
    const Handle folder = open(false, missing);
    if (!folder.valid())
    {
        entry.kind = missing ? Kind::missing : Kind::refused;
        return entry;
    }
    // Tested after the folder, so a bad name in a missing folder reads as missing.
    if (!plainName(name))
    {
        entry.kind = Kind::refused;
        return entry;
    }
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return entry;
    // Filled in before the kind is decided, so folders and refused files carry a size and time as
    // well.
    entry.size = static_cast<int64_t>(st.st_size);
    entry.modifiedMs = modifiedMillis(st);
    if (S_ISDIR(st.st_mode))
    {
        entry.kind = Kind::folder;
        return entry;
    }
    const std::string shown = filePath(name);
    if (const auto problem = fileProblem(st); !problem.empty())
    {
        refuse(shown, problem + ": ignored");
        entry.kind = Kind::refused;
        return entry;
    }
    accept(shown);
    entry.kind = Kind::file;
    return entry;
}

std::optional<std::string> LinkFolder::read(const std::string& name, int64_t maxBytes)
{
    bool missing = false;
    const Handle folder = open(false, missing);
    if (!folder.valid() || !plainName(name))
        return std::nullopt;
    // O_NONBLOCK: a planted pipe must not hold the message thread; it is
    // refused below as not a regular file.
    const Handle file(::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const std::string shown = filePath(name);
    if (!file.valid())
    {
        if (errno == ELOOP)
            refuse(shown, "is a link: ignored");
        return std::nullopt;
    }
    struct stat st {};
    // Taken from the descriptor, so the checks and the bytes read concern the same file even if
    // the name is replaced meanwhile.
    if (::fstat(file.get(), &st) != 0)
        return std::nullopt;
    if (const auto problem = fileProblem(st); !problem.empty())
    {
        refuse(shown, problem + ": ignored");
        return std::nullopt;
    }
    accept(shown);
    // Too large is not a refusal: the caller gets nothing and no line is reported.
    if (st.st_size > maxBytes)
        return std::nullopt;

    std::string content;
    content.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (true)
    {
        if (got == content.size())
        {
            // The file grew since fstat: read on, within the limit.
            if (static_cast<int64_t>(got) >= maxBytes)
            {
                // Exactly at the limit, one more byte tells a file that ends here, which is
                // returned, from a longer one, which is not.
                char probe = 0;
                const ssize_t more = ::read(file.get(), &probe, 1);
                if (more > 0)
                    return std::nullopt;
                break;
            }
            // With 10 bytes at fstat and a limit of 100, the full buffer grows to 100; the next
            // read returns 0 and the final resize cuts the content back to 10.
            content.resize(std::min<size_t>(static_cast<size_t>(maxBytes), got + 65536));
        }
        const ssize_t n = ::read(file.get(), content.data() + got, content.size() - got);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    content.resize(got);
    return content;
}

bool LinkFolder::replace(const std::string& name, const std::string& content)
{
    bool missing = false;
    const Handle folder = open(false, missing);
    if (!folder.valid() || !plainName(name))
        return false;

    // Shared by all LinkFolder objects of the process, while the process id separates processes:
    // the first replacement of "7.cmd" in process 1234 writes ".7.cmd.1234-0.tmp".
    static std::atomic<unsigned> counter { 0 };
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const std::string temporary = "." + name + "." + std::to_string(::getpid()) + "-" +
                                      std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd = ::openat(folder.get(), temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            // O_EXCL never opens an existing file, such as one left by an earlier process with the
            // same id; the next attempt uses the next counter value.
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Every byte and the sync checked before the rename: a full disk
        // never puts a short file in the old one's place.
        auto written = writeAndSync(fd, content.data(), content.size());
        // Some file systems report a delayed write error only at close, so a failed close counts
        // as a failed write.
        const int closeError = ::close(fd) == 0 ? 0 : errno;
        if (written.wasOk() && closeError != 0)
            written = juce::Result::fail("closing it failed (" + juce::String(std::strerror(closeError)) + ")");
        // Both names are relative to the same descriptor, so the rename stays within the checked
        // folder, and a reader sees either the old file or the new one.
        if (written.wasOk() && ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) == 0)
        {
            accept(filePath(name));
            return true;
        }
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        if (written.failed())
            refuse(filePath(name),
                   "could not be written: " + written.getErrorMessage().toStdString() + "; it keeps what it held");
        return false;
    }
    return false;
}

bool LinkFolder::remove(const std::string& name)
{
    bool missing = false;
    const Handle folder = open(false, missing);
    // Must come before the validity test: a missing folder also gives an invalid handle, but then
    // the file is gone, which is success.
    if (missing)
        return true;
    if (!folder.valid() || !plainName(name))
        return false;
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return false;
    // ENOENT means someone else removed it since the look above. For a link, the link itself goes
    // and its target stays.
    return ::unlinkat(folder.get(), name.c_str(), 0) == 0 || errno == ENOENT;
}

std::vector<std::string> LinkFolder::files()
{
    std::vector<std::string> names;
    bool missing = false;
    Handle folder = open(false, missing);
    if (!folder.valid())
        return names;
    // The directory stream takes over a descriptor of its own.
    const int fd = ::dup(folder.get());
    if (fd < 0)
        return names;
    // On success closedir() closes fd, while folder keeps its own descriptor for the status calls
    // in the loop.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr)
    {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        struct stat st {};
        // plainName() drops "." and "..", and a file that vanishes during the listing fails the
        // status call and is left out. A temporary file of replace() is listed while it exists.
        if (plainName(name) && ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            fileProblem(st).empty())
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir() promises no order. This one is by bytes, so "10.json" comes before "2.json".
    std::sort(names.begin(), names.end());
    return names;
}
