// The word-model check over raw bytes. The check exists so that whisper.cpp
// never sees a file it aborts, crashes or leaks on: whatever it accepts must
// load and survive a first run.

#include "fuzz/FuzzTargets.h"
#include "fuzz/InputFile.h"

#include "voicelib/words/Whisper.h"
#include "voicelib/words/WhisperModelFile.h"

#include <cmath>
#include <stdexcept>

#if SV_HAVE_WHISPER
#include "whisper.h"
#endif

namespace svfuzz
{

std::string whisperModel(const uint8_t* data, size_t size)
{
    static InputFile file;
    const std::string& path = file.write(data, size);
    const std::string problem = voice::whisperModelFileProblem(path);
    if (!problem.empty())
        return {};
#if SV_HAVE_WHISPER
    // whisper.cpp and ggml log every load step to stderr.
    static const bool quiet = (whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr), true);
    (void)quiet;
    try
    {
        voice::Whisper whisper(path, 1);
        std::vector<float> tone(8000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / 16000.0));
        std::string language = "en";
        whisper.transcribe(tone, language);
    }
    catch (const std::exception& e)
    {
        return std::string("accepted by the check, then ") + e.what();
    }
#endif
    return {};
}

} // namespace svfuzz
