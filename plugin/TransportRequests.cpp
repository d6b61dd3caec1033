/*
 * Turns a play, stop or seek into a call on the host or into changes to the own transport's state.
 * Outside file mode, togglePlayback touches the own transport only once both request functions are
 * empty or return false, while seekTransport moves the own position first and passes the request
 * on afterwards.
 */
#include "plugin/TransportRequests.h"

#include <algorithm>

ARAHostPlaybackController* hostPlaybackFor(const AudioProcessorARAExtension& ara) noexcept
{
    const ARARendererWithRegions* renderer = ara.getPlaybackRenderer();
    if (renderer == nullptr)
        renderer = ara.getEditorRenderer();
    if (renderer == nullptr)
        return nullptr;
    const auto* controller = renderer->getDocumentController();
    return controller != nullptr ? controller->getHostPlaybackController() : nullptr;
}

bool requestHostTransport(ARAHostPlaybackController* host, int command, double seconds, InstanceLog& log)
{
    if (host == nullptr)
        return false;
    if (command == 0)
    {
        host->requestSetPlaybackPosition(seconds);
        log.write("asked the DAW to go to " + juce::String(seconds, 2) + " s");
    }
    else if (command == 1)
    {
        host->requestStartPlayback();
        log.write("asked the DAW to play");
    }
    else
    {
        host->requestStopPlayback();
        log.write("asked the DAW to stop");
    }
    log.forgetLastLine();
    return true;
}

TransportOutcome togglePlayback(OwnTransport& own, const TransportView& view, const TransportRequest& requestDaw,
                                const TransportRequest& linkCommand)
{
    if (view.fileMode)
    {
        if (view.takeLength <= 0.0)
            return TransportOutcome::nothing;
        const bool playing = own.playing.load();
        // Without an output nothing would move: play stays play, and the
        // window says why.
        if (!playing && view.noOutput)
            return TransportOutcome::noOutput;
        // A take that has played to its end starts again from the beginning.
        if (!playing && own.position.load() >= view.longestTakeLength - 0.01)
            own.position = 0.0;
        own.playing = !playing;
        return playing ? TransportOutcome::ownStopped : TransportOutcome::ownStarted;
    }

    // Command 2 means stop, as requestHostTransport takes whatever is neither 0 nor 1 that way.
    // Each function is tested before its call because calling an empty std::function throws.
    const int command = view.dawPlaying ? 2 : 1;
    if (requestDaw && requestDaw(command, 0.0))
        return TransportOutcome::daw;
    if (linkCommand && linkCommand(command, 0.0))
        return TransportOutcome::companion;
    if (own.playing.load())
    {
        own.playing = false;
        return TransportOutcome::ownStopped;
    }
    // While the DAW plays, the toggle meant stop, so a refused request must not start a second
    // playback here.
    if (!view.hasResult || view.dawPlaying)
        return TransportOutcome::nothing;

    const double offset = view.resultOffset;
    const double start = view.takeComposed ? view.araTakeStart : offset;
    const double length = view.takeComposed ? view.takeLength : view.resultLength;
    // For a take that is not composed, with offset 10 s and length 20 s, the end is 30 s: a
    // current position of 29.9 resumes there, while 29.97 lies past 29.95 and goes back to 10.
    const double end = start + length;
    const double current = own.positionInForce.load() ? own.position.load() : view.shownPosition;
    // A position outside the take, or within its last 50 ms, starts the take
    // from its beginning.
    const double from = offset - 1e-6 <= current && current < end - 0.05 ? current : offset;

    own.stopTime = end;
    own.position = from;
    own.positionInForce = true;
    own.startMs = view.nowMs;
    own.jumpFlag = true;
    // Stored last, so that a thread which sees playing turn true finds the stop time, position and
    // jump flag already set.
    own.playing = true;
    return TransportOutcome::ownStarted;
}

void seekTransport(OwnTransport& own, double x, bool fileMode, bool dawPlaying, std::atomic<double>& shownPosition,
                   const TransportRequest& requestDaw, const TransportRequest& linkCommand)
{
    own.position = std::max(x, 0.0);
    own.jumpFlag = true;
    if (fileMode)
        return;
    own.positionInForce = true;
    if (!dawPlaying)
        shownPosition = own.position.load();
    // The companion is asked only when the DAW's function is empty or returns false.
    if (!(requestDaw && requestDaw(0, x)) && linkCommand)
        linkCommand(0, x);
}
