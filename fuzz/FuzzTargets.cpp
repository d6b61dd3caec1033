/*
 * Holds the table of fuzz targets and finds one by its exact name; the plugin readers join only
 * when SV_FUZZ_PLUGIN_READERS is set.
 */
#include "fuzz/FuzzTargets.h"

namespace svfuzz
{

const std::vector<FuzzTarget>& fuzzTargets()
{
    // clang-format off
    static const std::vector<FuzzTarget> targets = {
        { "whisper_model", whisperModel },
        { "whisper_model_built", whisperModelBuilt },
        { "json", json },
        { "setup_files", setupFiles },
        { "phone_vocab", phoneVocab },
        { "pronunciations", pronunciations },
        { "link_clips", linkClipList },
#if SV_FUZZ_PLUGIN_READERS
        { "project_state", projectState },
        { "ara_archive", araArchive },
        { "session", sessionReader },
        { "voice_profile", voiceProfile },
#endif
    };
    // clang-format on
    return targets;
}

const FuzzTarget* findFuzzTarget(const std::string& name)
{
    // The table is static and const, so the pointer returned stays valid and a caller may keep it
    // between inputs.
    for (const auto& t : fuzzTargets())
        if (name == t.name)
            return &t;
    return nullptr;
}

} // namespace svfuzz
