// The take's pictures drawn again from its audio, for a transcription that
// came back without them (project/TakePictures.h: the private copy, and when
// a drawn copy is still wanted).
#include "plugin/SorvaneVorizProcessor.h"

void SorvaneVorizProcessor::redraw()
{
    const auto current = analysis.result();
    const auto& audio = retuner.audio();
    if (current == nullptr || audio == nullptr || audio->empty() || !(retuner.sampleRate() > 0.0))
        return;
    auto copy = std::make_shared<AnalysisResult>(*current);
    const bool launched = workerJobs.launch(
        [this, token = alive, draw = drawPictures, samples = std::shared_ptr<const std::vector<float>>(audio),
         rate = retuner.sampleRate(), copy] {
        draw(*samples, rate, *copy, [token] { return !token->load(); });
        postWhileAlive(token, [this, copy] { takeRedrawnPictures(*copy); });
    });
    // Without a thread the transcription may be drawn on a later tick.
    if (!launched)
        redrawnSerial = 0;
}

void SorvaneVorizProcessor::takeRedrawnPictures(const AnalysisResult& copy)
{
    std::shared_ptr<const AnalysisResult> serviceCurrent;
    {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        serviceCurrent = analysis.current;
    }
    auto swap = swapInPictures(serviceCurrent, retuner.result(), copy);
    if (swap.action == PictureSwap::Action::drop)
        return;
    if (swap.action == PictureSwap::Action::redrawLater)
    {
        redrawnSerial = 0;
        return;
    }

    setResult(std::move(swap.result), syllablesFor(serviceCurrent.get()), retuner.edits());
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        keepLiveEdits = true;
    }
    if (takeComposed.load())
        log("the take's waveform, spectrum and harmonics drawn again from its audio");
}
