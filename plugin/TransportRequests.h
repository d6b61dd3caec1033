#pragma once

// Play, stop and seek requests from the window (play button, play key,
// click-to-seek) and the ARA transport test hook. A request goes, in this
// order of preference:
//   1. to the DAW, through the host's playback controller of the ARA document
//      the instance is bound to as a renderer (hostPlaybackFor,
//      requestHostTransport);
//   2. to the companion device in the DAW, through a command file in the link
//      folder, while the companion runs;
//   3. to the instance's own transport, which plays the take through an
//      output device of its own while the DAW stands.
// In file mode only the own transport exists.
//
// The processor supplies the first two as functions (its requestTransport and
// linkCommand) and the values the rules read; these functions hold the rules.
//
// Threads: [[ message_thread ]]. The own transport's atomics are shared with
// the audio thread and the output device's thread.

#include "platform/ara/AudioProcessorARAExtension.h"
#include "plugin/InstanceLog.h"
#include "plugin/OwnTransport.h"

#include <atomic>
#include <cstdint>
#include <functional>

/** A request handed to a transport: command 1 play, 0 go to `seconds`,
    anything else stop; true when it was handed over. */
using TransportRequest = std::function<bool(int command, double seconds)>;

/** The host's playback controller a request of this instance reaches: that
    of the document controller of the bound playback renderer, else of the
    bound editor renderer. Null when the instance is bound as neither (an
    editor view alone cannot request), when the renderer has no document
    controller, or when the host offers no playback controller. */
ARAHostPlaybackController* hostPlaybackFor(const AudioProcessorARAExtension& ara) noexcept;

/** Hands a request to the host: false without a host (nothing logged);
    otherwise the request, the line "asked the DAW to play", "... to stop" or
    "... to go to %.2f s", the last line forgotten, and true whatever the host
    then does. */
bool requestHostTransport(ARAHostPlaybackController* host, int command, double seconds, InstanceLog& log);

/** What the play/stop toggle reads. */
struct TransportView
{
    bool fileMode = false;
    bool noOutput = false;   ///< file mode: the app has no output device to play through
    bool dawPlaying = false; ///< the DAW plays (the block engine's playing flag)
    // The current transcription (outside file mode).
    bool hasResult = false;
    double resultOffset = 0.0; ///< s: the take's start on the timeline
    double resultLength = 0.0; ///< s
    // A take composed from ARA regions.
    bool takeComposed = false;
    double araTakeStart = 0.0; ///< s
    double takeLength = 0.0;   ///< s: the composed or opened take
    double shownPosition = 0.0;     ///< s: the play position the rest of the system shows
    double longestTakeLength = 0.0; ///< s, file mode: the longest of this take and the file tracks'
    uint32_t nowMs = 0;             ///< Clock::millis
};

/** Where a toggle went. */
enum class TransportOutcome
{
    daw,        ///< the DAW took it
    companion,  ///< a command went to the companion
    ownStopped, ///< the own transport stopped
    ownStarted, ///< the own transport started
    nothing,    ///< nothing to play (no transcription, the DAW plays, no take)
    noOutput    ///< file mode: no output device, so play stays stopped
};

/** Play when stopped, stop when playing: the DAW, else the companion, else
    the own transport (started from the current position inside the take, or
    from the take's start). */
TransportOutcome togglePlayback(OwnTransport& own, const TransportView& view, const TransportRequest& requestDaw,
                                const TransportRequest& linkCommand);

/** Seek to x seconds: the own position moves (never below 0) and the jump
    flag is set; outside file mode the own position comes in force, the shown
    position follows while the DAW stands, and the DAW, else the companion,
    is asked to go to x. */
void seekTransport(OwnTransport& own, double x, bool fileMode, bool dawPlaying, std::atomic<double>& shownPosition,
                   const TransportRequest& requestDaw, const TransportRequest& linkCommand);
