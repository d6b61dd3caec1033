#pragma once

// Fuzz targets over the readers of files that come from outside the program:
// the word model the user supplies, the model set-up files, the phone
// vocabulary, the pronunciation dictionary, the companion device's clip
// list, the project state and session files and the voice profile. Each target takes one input as
// the bytes of such a file, runs the reader, then runs what the program does
// next with whatever the reader accepted, and says what went wrong. A crash, a
// sanitizer report or a returned problem is a finding.
//
// The same targets run under libFuzzer (LibFuzzerMain.cpp, one program per
// target, built by clang with SV_FUZZ on) and, over every input kept in
// fuzz/corpus/<name>/, in the normal tests (tests/fuzz/), so a finding once
// kept stays a regression case without any fuzzing in CI.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace svfuzz
{

struct FuzzTarget
{
    const char* name; ///< also the corpus folder's name and the program's suffix (fuzz_<name>)
    /** Runs one input; returns an empty string, or what is wrong. */
    std::string (*run)(const uint8_t* data, size_t size);
};

// The targets, each also a row of the table in FuzzTargets.cpp.
std::string whisperModel(const uint8_t* data, size_t size);
std::string whisperModelBuilt(const uint8_t* data, size_t size);
std::string json(const uint8_t* data, size_t size);
std::string setupFiles(const uint8_t* data, size_t size);
std::string phoneVocab(const uint8_t* data, size_t size);
std::string pronunciations(const uint8_t* data, size_t size);
std::string linkClipList(const uint8_t* data, size_t size);
#if SV_FUZZ_PLUGIN_READERS
std::string projectState(const uint8_t* data, size_t size);
std::string araArchive(const uint8_t* data, size_t size);
std::string sessionReader(const uint8_t* data, size_t size);
std::string voiceProfile(const uint8_t* data, size_t size);
#endif

/** Every target, in a fixed order. */
const std::vector<FuzzTarget>& fuzzTargets();

/** The target of that name, or null. */
const FuzzTarget* findFuzzTarget(const std::string& name);

} // namespace svfuzz
