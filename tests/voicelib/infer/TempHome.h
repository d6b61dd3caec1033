#pragma once

#include <filesystem>

// The temporary folder that HOME points at for this test program.
std::filesystem::path testHome();
