#pragma once

#include <string>

namespace voice
{

// Walks a whisper.cpp model file ("ggml" magic, hyper-parameters, mel filters,
// vocabulary, tensor records) without loading it and says what is wrong with
// it, or returns an empty string when its layout holds together.
//
// whisper.cpp's own loader trusts every count it reads: a cut-off file makes it
// read past the end into uninitialised values, a file without tensor records
// loads as an "empty model for testing" with garbage weights, and a vocabulary
// without the token " " throws from inside a run. This check runs first so that
// such files give a clear error instead. Tensor names and shapes are left to
// whisper.cpp, which does check them.
std::string whisperModelFileProblem(const std::string& path);

} // namespace voice
