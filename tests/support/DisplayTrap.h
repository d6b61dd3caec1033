#pragma once

// An X display stand-in, for the tests that prove a program reaches no
// display: a listening socket at the abstract address Xlib tries first for
// ":N", which accepts connections, counts them and closes them at once (so a
// client that connects fails there and goes on without a display).

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

namespace svtest
{

class DisplayTrap
{
public:
    /** At the first free display number from `first` to `last`. */
    explicit DisplayTrap(int first = 400, int last = 499)
    {
        for (int n = first; n <= last && fd_ < 0; ++n)
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            std::memcpy(address.sun_path + 1, path.data(), path.size()); // sun_path[0] = 0: abstract
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0)
            {
                fd_ = fd;
                display = ":" + std::to_string(n);
            }
            else
                ::close(fd);
        }
        if (fd_ >= 0)
            thread_ = std::thread([this] {
                for (;;)
                {
                    const int client = ::accept(fd_, nullptr, nullptr);
                    if (client < 0 || stopping_)
                    {
                        if (client >= 0)
                            ::close(client);
                        return;
                    }
                    ++connections;
                    ::close(client);
                }
            });
    }

    ~DisplayTrap()
    {
        if (fd_ < 0)
            return;
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR); // wakes the accept
        thread_.join();
        ::close(fd_);
    }

    DisplayTrap(const DisplayTrap&) = delete;
    DisplayTrap& operator=(const DisplayTrap&) = delete;

    std::string display; ///< ":N", empty when no number was free
    std::atomic<int> connections { 0 };

private:
    int fd_ = -1;
    std::atomic<bool> stopping_ { false };
    std::thread thread_;
};

} // namespace svtest
