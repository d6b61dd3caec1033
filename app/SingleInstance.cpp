#include "app/SingleInstance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
/** The most a start may send: its paths, a few kilobytes each. */
constexpr size_t kMaxMessage = 4 * 1024 * 1024;
/** How long either side waits for the other's next bytes. */
constexpr int kReplyMs = 10000;

/** A folder of this user's that no other user may write into. */
bool ownPrivateFolder(const juce::String& path)
{
    struct stat s {};
    return ::lstat(path.toRawUTF8(), &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == ::geteuid() &&
           (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/** The process at the other end of `fd` is this user's. */
bool peerIsThisUser(int fd)
{
    struct ucred who {};
    socklen_t size = sizeof who;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &who, &size) == 0 && who.uid == ::geteuid();
}

bool fitsSocketPath(const juce::String& path)
{
    return path.isNotEmpty() && path.getNumBytesAsUTF8() < sizeof(sockaddr_un::sun_path);
}

sockaddr_un addressOf(const juce::String& path)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.toRawUTF8(), path.getNumBytesAsUTF8());
    return a;
}

/** Waits for `events` on `fd`, at most `ms`. */
bool waitFor(int fd, short events, int ms)
{
    pollfd p { fd, events, 0 };
    int r = 0;
    do
        r = ::poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & events) != 0;
}

bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        if (!waitFor(fd, POLLOUT, kReplyMs))
            return false;
        const auto n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}
} // namespace

SingleInstance::SingleInstance(const juce::File& folder)
{
    // Made for this user alone when missing; an existing folder is used
    // only when no other user may write into it.
    if (!folder.isDirectory())
    {
        folder.getParentDirectory().createDirectory();
        ::mkdir(folder.getFullPathName().toRawUTF8(), 0700);
    }
    const auto folderPath = folder.getFullPathName();
    if (!ownPrivateFolder(folderPath))
    {
        noLock = folder.isDirectory() ? "the folder it would be made in, " + folderPath +
                                            ", is not this user's alone (others may write into it)"
                                      : "the folder it would be made in, " + folderPath + ", cannot be made";
        return;
    }

    socketAt = folder.getChildFile("app.socket").getFullPathName();
    if (!fitsSocketPath(socketAt))
    {
        // (Named after the folder, so each folder of kept tracks has one.)
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        socketAt.clear();
        if (runtime != nullptr && juce::File::isAbsolutePath(runtime) && ownPrivateFolder(runtime))
        {
            const auto candidate = juce::File(runtime)
                                       .getChildFile("sorvane-voriz-" +
                                                     juce::String::toHexString(folderPath.hashCode64()) + ".socket")
                                       .getFullPathName();
            if (fitsSocketPath(candidate))
                socketAt = candidate;
        }
        if (socketAt.isEmpty())
        {
            noLock = "the path of its socket beside it, in " + folderPath + ", is too long for the system";
            return;
        }
    }

    lockPath = folder.getChildFile("app.lock").getFullPathName();
    tryLock();
}

bool SingleInstance::tryLock()
{
    if (lockFd >= 0)
        return true;
    if (lockPath.isEmpty())
        return false;
    const int fd = ::open(lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        // No start can ever hold it: nobody is to be waited for.
        noLock = lockPath + " cannot be made or opened for writing (" + juce::String(std::strerror(errno)) + ")";
        return false;
    }
    struct stat s {};
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_uid != ::geteuid())
    {
        noLock = lockPath + " is not a file of this user's";
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int why = errno;
        ::close(fd);
        if (why != EWOULDBLOCK && why != EINTR)
            noLock = lockPath + " cannot be locked (" + juce::String(std::strerror(why)) + ")";
        return false;
    }
    noLock.clear();
    lockFd = fd;
    return true;
}

SingleInstance::~SingleInstance()
{
    stopListening();
    closeFd(lockFd); // the lock goes with it
}

void SingleInstance::stopListening()
{
    alive->store(false);
    if (wakeFds[1] >= 0)
    {
        const char stop = 'x';
        [[maybe_unused]] const auto ignored = ::write(wakeFds[1], &stop, 1);
    }
    if (thread.joinable())
        thread.join();
    if (listenFd >= 0)
        ::unlink(socketAt.toRawUTF8());
    closeFd(listenFd);
    closeFd(wakeFds[0]);
    closeFd(wakeFds[1]);
}

bool SingleInstance::handOver(const juce::StringArray& paths, const std::function<void()>& onWaiting)
{
    if (isFirst() || socketAt.isEmpty() || noLock.isNotEmpty())
        return false;
    juce::MemoryOutputStream message;
    for (const auto& p : paths)
        if (p.isNotEmpty())
            message.write(p.toRawUTF8(), p.getNumBytesAsUTF8() + 1);
    message.writeByte(0);

    // The app holding the lock may not listen yet (it is starting) or no
    // more (it is quitting, its tracks being saved): asked again until it
    // answers or its lock is free, which makes this start the app. Given up
    // after a time, two starts at once would both run as the app (each
    // finding the other's lock once the one that held it quit): no limit.
    const auto address = addressOf(socketAt);
    bool toldWaiting = false;
    for (;;)
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        bool taken = false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        {
            if (!peerIsThisUser(fd))
            {
                ::close(fd);
                return false;
            }
            if (sendAll(fd, static_cast<const char*>(message.getData()), message.getDataSize()))
            {
                char reply[2] = {};
                size_t got = 0;
                while (got < 2 && waitFor(fd, POLLIN, kReplyMs))
                {
                    const auto n = ::recv(fd, reply + got, 2 - got, 0);
                    if (n <= 0)
                        break;
                    got += static_cast<size_t>(n);
                }
                taken = got == 2 && reply[0] == 'o' && reply[1] == 'k';
            }
        }
        else
        {
            const int why = errno;
            if (why != ECONNREFUSED && why != ENOENT && why != EAGAIN)
            {
                ::close(fd);
                return false;
            }
        }
        ::close(fd);
        // (Not answered: an app that stopped listening as it quits closes
        // what came too late for it.)
        if (taken)
            return true;
        if (tryLock() || noLock.isNotEmpty())
            return false;
        if (!toldWaiting && onWaiting)
            onWaiting();
        toldWaiting = true;
        juce::Thread::sleep(50);
    }
}

bool SingleInstance::listen(std::function<void(const juce::StringArray&)> onFilesToUse)
{
    if (!isFirst() || listenFd >= 0)
        return false;
    onFiles = std::move(onFilesToUse);
    // The lock is ours: a socket left there was left by an app that ended.
    ::unlink(socketAt.toRawUTF8());
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return false;
    const auto address = addressOf(socketAt);
    // Made readable and writable by this user alone from the start.
    const auto mask = ::umask(0177);
    const bool bound = ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(mask);
    if (!bound || ::listen(listenFd, 8) != 0 || ::pipe2(wakeFds, O_CLOEXEC) != 0)
    {
        closeFd(listenFd);
        return false;
    }
    thread = std::thread([this] { serve(); });
    return true;
}

void SingleInstance::serve()
{
    while (alive->load())
    {
        pollfd p[2] = { { listenFd, POLLIN, 0 }, { wakeFds[0], POLLIN, 0 } };
        if (::poll(p, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if ((p[1].revents & POLLIN) != 0 || !alive->load())
            return;
        if ((p[0].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        if (peerIsThisUser(client))
            takeOne(client);
        ::close(client);
    }
}

void SingleInstance::takeOne(int client)
{
    juce::MemoryBlock bytes;
    bool ended = false;
    char buffer[4096];
    while (!ended && bytes.getSize() < kMaxMessage && waitFor(client, POLLIN, kReplyMs))
    {
        const auto n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<size_t>(n));
        const auto* d = static_cast<const char*>(bytes.getData());
        const auto size = bytes.getSize();
        // Ended by an empty path: two NULs in a row, or a NUL alone.
        ended = (size == 1 && d[0] == 0) || (size >= 2 && d[size - 1] == 0 && d[size - 2] == 0);
    }
    if (!ended)
        return;
    juce::StringArray paths;
    const auto* d = static_cast<const char*>(bytes.getData());
    for (size_t at = 0; at < bytes.getSize() && d[at] != 0;)
    {
        const auto length = std::strlen(d + at);
        const auto path = juce::String::fromUTF8(d + at, static_cast<int>(length));
        if (juce::File::isAbsolutePath(path))
            paths.add(path);
        at += length + 1;
    }
    sendAll(client, "ok", 2);
    juce::MessageManager::callAsync([alive = alive, call = onFiles, paths] {
        if (alive->load() && call)
            call(paths);
    });
}
