/*
 * Decides when a transcription's pictures must be drawn again, draws them into a copy and settles
 * what becomes of it. redrawWanted comes before the work and swapInPictures after it; both ask
 * lacksPictures, so pictures gained in between win over the redrawn ones.
 */
#include "project/TakePictures.h"

#include "analysis/Analysis.h"

bool lacksPictures(const AnalysisResult& result)
{
    return result.spectrum == nullptr || result.spectrum->empty();
}

bool redrawWanted(const RedrawCheck& check)
{
    const auto& current = check.serviceCurrent;
    // Written as a negation so that a NaN length is refused too.
    if (current == nullptr || !(current->length > 0.0) || !lacksPictures(*current))
        return false;
    // The analysis draws the pictures of its own new transcriptions; the
    // timer takes those when they are done.
    if ((check.serviceDrawingId != 0 && check.serviceDrawingId == current->id) || check.serviceHoldsPictures)
        return false;
    if (check.redrawnId == current->id)
        return false;
    return check.processorCurrent == current && check.takeAudioPresent && check.audio != nullptr &&
           !check.audio->empty() && check.sampleRate > 0.0;
}

void redrawJob(const std::vector<float>& audio, double sampleRate, AnalysisResult& copy,
               const std::function<bool()>& stop)
{
    Analysis::computeOverview(audio, copy, sampleRate);
    Analysis::computeSpectrogram(audio, copy, stop, sampleRate);
}

PictureSwap swapInPictures(const std::shared_ptr<const AnalysisResult>& serviceCurrent,
                           const std::shared_ptr<const AnalysisResult>& processorCurrent, const AnalysisResult& copy)
{
    PictureSwap swap;
    // Ids are compared, not addresses, because the copy is an object of its own.
    if (serviceCurrent == nullptr || serviceCurrent->id != copy.id || !lacksPictures(*serviceCurrent))
        return swap;
    if (serviceCurrent != processorCurrent)
    {
        swap.action = PictureSwap::Action::redrawLater;
        return swap;
    }
    // Starting from the current result, not from the copy, keeps its other fields as they are now,
    // and its present holders see no change.
    auto result = std::make_shared<AnalysisResult>(*serviceCurrent);
    result->overview8 = copy.overview8;
    result->overview64 = copy.overview64;
    result->overview512 = copy.overview512;
    result->overviewRate = copy.overviewRate;
    result->spectrum = copy.spectrum;
    result->harmonics = copy.harmonics;
    swap.action = PictureSwap::Action::install;
    swap.result = std::move(result);
    return swap;
}
