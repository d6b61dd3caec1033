#pragma once

// A text file under the system's temporary folder for reader tests, removed
// when the object goes.

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class TextFile
{
public:
    TextFile(const std::string& name, const std::string& content)
        : path_((std::filesystem::temp_directory_path() / ("sv-" + std::to_string(::getpid()) + "-" + name)).string())
    {
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TextFile() { std::filesystem::remove(path_); }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
