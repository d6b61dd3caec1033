#pragma once

#include "analysis/AnalysisResult.h"

#include <cstdint>
#include <functional>
#include <memory>

/*
    The window's narrow door to a track: what the editor may read (as values
    or immutable snapshots) and what it may change (commands that take the
    processor's own locks). The processor implements it; no window file
    touches the processor's fields, locks or parts.

    Threads: every function is [[ message_thread ]] unless it says otherwise.
*/
class TrackDoor
{
public:
    /** The track's values the window shows, read with acquire loads. */
    struct TrackValues
    {
        bool fileMode = false;      ///< the app's main instance or a track added to it
        bool captureOn = true;
        float mix = 0.0f;           ///< 0 the singing .. 1 the guide voice
        bool followPlayhead = true;
        bool spectrumShown = false; ///< the spectrum button's state
        bool spectrumView = true;   ///< the strip's view flag
        bool playOriginal = false;  ///< "Original" is heard
        int32_t stripHeight = 200;  ///< px of the strips under the roll
    };

    virtual ~TrackDoor() = default;

    /** The values above, each read once. [[ any_thread ]] */
    virtual TrackValues trackValues() const = 0;

    /** The analysis's latest published transcription, or null. [[ any_thread ]] */
    virtual std::shared_ptr<const AnalysisResult> currentResult() const = 0;

    /** Asks the track's analysis to load and warm up its models: sets its
        prepare flag and wakes it only when the flag was not set before.
        Never waits for the analysis thread. */
    virtual void requestModels() = 0;

    /** Installs (or, with an empty function, removes) the editor's callback,
        run on the message thread after the processor's own each time the
        analysis publishes. An empty function leaves nothing that calls the
        window. */
    virtual void setEditorRefresh(std::function<void()> refresh) = 0;

    /** Ends a note audition this window started (clears the audition's
        active flag). */
    virtual void endAudition() = 0;
};
