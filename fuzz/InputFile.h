#pragma once

// One fuzz input as a file, for readers that take a path: an anonymous file in
// memory (memfd), rewritten for each input and reached through
// /proc/self/fd/<n>, so a run touches no disk and leaves nothing behind.

#include <cstddef>
#include <cstdint>
#include <string>

namespace svfuzz
{

class InputFile
{
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    /** Replaces the file's contents with the input; returns its path. */
    const std::string& write(const uint8_t* data, size_t size);

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace svfuzz
