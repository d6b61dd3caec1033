#pragma once

#include <string>

// The models folder the build writes (the generated models, with a slash
// after it).
inline const std::string kModels = std::string(SV_BINARY_DIR) + "/models/";
