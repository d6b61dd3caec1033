/*
 * Keeps one in-memory file for the object's life and refills it for each input, so the path stays
 * the same.
 */
#include "fuzz/InputFile.h"

#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace svfuzz
{

InputFile::InputFile() : fd_(memfd_create("sv-fuzz-input", MFD_CLOEXEC))
{
    if (fd_ < 0)
        throw std::runtime_error("InputFile: cannot make an in-memory file");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        close(fd_);
}

const std::string& InputFile::write(const uint8_t* data, size_t size)
{
    // Without this a shorter input would keep the tail of a longer one.
    if (ftruncate(fd_, 0) != 0)
        throw std::runtime_error("InputFile: cannot empty the file");
    for (size_t done = 0; done < size;)
    {
        // pwrite may take fewer bytes than asked, so the loop resumes at done.
        const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            throw std::runtime_error("InputFile: cannot write the input");
        done += static_cast<size_t>(n);
    }
    return path_;
}

} // namespace svfuzz
