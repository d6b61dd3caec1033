// analyse: a take through the plug-in's own analysis service, as a track
// hands it over: the real Analysis thread with the models of the user's
// models folder (or of --models DIR), its notifications delivered on a
// message loop of this process, and every status text printed as it changes.
// Ends when the job has ended; prints what was published.

#include "tools/voicetool/AnalysisRun.h"
#include "tools/voicetool/Commands.h"

#include "analysis/Analysis.h"
#include "base/Folders.h"
#include "tests/support/WavFile.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace voicetool
{

int runAnalyse(const Args& given)
{
    Args args = given;
    const std::string name = takeOption(args, "--name", "");
    AnalysisSetUp setUp;
    if (const int code = setUp.open("analyse", args))
        return code;
    auto& take = setUp.take;

    Analysis analysis;
    const juce::String takeName =
        name.empty() ? juce::File(setUp.path).getFileNameWithoutExtension() : juce::String(name);
    runAnalysisJob(analysis, std::make_shared<const std::vector<float>>(std::move(take.samples)), take.sampleRate,
                   takeName);

    if (const auto result = analysis.result())
    {
        std::printf("notes: %zu, length %.2f s, transcribed in %.2f s\n", result->notes.size(), result->length,
                    result->transcribeSeconds);
        if (result->keyFound)
            std::printf("key: root %d %s\n", result->key.root, result->key.minor ? "minor" : "major");
        if (result->tempo.found)
            std::printf("tempo: %.1f bpm, %d beats a bar\n", result->tempo.bpm, result->tempo.beatsInBar);
    }
    if (const auto syllables = analysis.syllables())
        std::printf("words: %s\n", syllables->text.toRawUTF8());
    return 0;
}

} // namespace voicetool
