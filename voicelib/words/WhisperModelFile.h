#pragma once

#include <string>

namespace voice
{

// Walks a whisper.cpp model file ("ggml" magic, hyper-parameters, mel filters,
// vocabulary, tensor records) without loading it and says what is wrong with
// it, or returns an empty string when whisper.cpp can load it and run it.
//
// whisper.cpp's own loader trusts every count it reads: a cut-off file makes it
// read past the end into uninitialised values, a file without tensor records
// loads as an "empty model for testing" with garbage weights, a vocabulary
// without the token " " throws from inside a run, an unknown weight type or a
// quantised type that does not fit the model's width aborts the process, a
// tensor record whose element count wraps its 32-bit count overwrites its stack,
// and hyper-parameters no real model has either ask for memory that is not
// there (an abort) or break the first run. A file it refuses after sizing its
// weights from the header leaks them. So this check runs first and accepts only
// what whisper.cpp really handles: the hyper-parameters of the published
// models' range, a weight type this build runs, and exactly the tensors
// whisper.cpp expects, each once, with its shape and type.
std::string whisperModelFileProblem(const std::string& path);

} // namespace voice
