// The Retuner's frame mapping over a transcription: its notes' current and
// sung spans give the time anchors, the anchors the source time of every
// output frame, and the analysis f0 the pitch at that source time. The maths
// is the voice library's (voicelib/retune/FrameMapping.h); this file only
// reads the app's record.

#include "render/RetunerCore.h"

#include "model/AnalysisResult.h"
#include "voicelib/retune/FrameMapping.h"

std::vector<voice::retune::Anchor> RetunerCore::timeAnchors(const AnalysisResult& result)
{
    return voice::retune::timeAnchors(result.notes, result.sungStarts, result.sungEnds, result.length);
}

std::vector<double> RetunerCore::sourceTimes(const AnalysisResult& result, size_t frames)
{
    return voice::retune::sourceTimes(timeAnchors(result), frames);
}

std::vector<double> RetunerCore::framePitch(const AnalysisResult& result, size_t frames)
{
    return voice::retune::framePitch(result.f0, result.f0Start, result.f0Hop, sourceTimes(result, frames), frames);
}
