#pragma once

#include "model/AnalysisResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

/*
    Drawing a transcription's pictures again from its audio: the waveform
    overview at three resolutions and the spectrum and harmonics pictures. A
    transcription restored from a project comes without them when its audio
    can be had again (the project leaves them out to stay small); once the
    audio is back, the processor draws them on a worker thread and swaps them
    into its transcription on the message thread.

    The worker writes only into a private copy of the transcription (a copy
    shares the layer buffers, but the drawing functions make new buffers, so
    the transcription the editor shows is never touched). The copy comes back
    to the message thread, where it is used only if the transcription it was
    made for is still the current one everywhere and still lacks its
    pictures: a take replaced meanwhile, or pictures that came by another way
    (the analysis finished its own), drop it.

    One redraw per transcription id: the processor remembers the id it drew
    for and starts no second one for it, also when the drawing failed (a
    failure would only fail again). The one way back is a result that arrives
    when the transcription is the analysis's current one but not yet the
    processor's: the processor forgets the id so a later tick tries again.

    Threads: redrawJob is [[ any_thread ]] (a worker's; never the audio
    thread); the decisions are [[ message_thread ]].
*/

/** A transcription lacks its pictures while its spectrum picture is empty. */
bool lacksPictures(const AnalysisResult& result);

/** What the timer looks at before it starts a redraw. */
struct RedrawCheck
{
    std::shared_ptr<const AnalysisResult> serviceCurrent;   ///< the analysis's current transcription
    int64_t serviceDrawingId = 0;                           ///< the id the analysis is drawing itself; 0 none
    bool serviceHoldsPictures = false;                      ///< the analysis holds finished pictures for that id
    int64_t redrawnId = 0;                                  ///< the id a redraw was last started for; 0 none
    std::shared_ptr<const AnalysisResult> processorCurrent; ///< the lead's transcription
    bool takeAudioPresent = false;
    std::shared_ptr<const std::vector<float>> audio; ///< the lead's take audio
    double sampleRate = 0.0;                         ///< its rate
};

/** True when a redraw is to start: the analysis's transcription exists, lasts
    longer than 0 and lacks its pictures; the analysis is neither drawing
    them nor holding them; no redraw was started for its id; it is the
    processor's transcription; the take's audio is present, not empty, at a
    rate above 0. */
bool redrawWanted(const RedrawCheck& check);

/** The worker: fills `copy`'s overview layers and overview rate
    (Analysis::computeOverview), then its spectrum and harmonics
    (Analysis::computeSpectrogram, which asks `stop` as it goes). Throws what
    they throw. */
void redrawJob(const std::vector<float>& audio, double sampleRate, AnalysisResult& copy,
               const std::function<bool()>& stop);

/** What the message thread does with a redrawn copy. */
struct PictureSwap
{
    enum class Action
    {
        drop,        ///< stale: the transcription changed or has its pictures
        redrawLater, ///< the analysis's transcription is not the processor's yet: forget the id
        install,     ///< adopt `result` (setResult, keeping the live edits)
    };
    Action action = Action::drop;
    std::shared_ptr<const AnalysisResult> result; ///< with install: the transcription with the copy's layers
};

/** Decides on a redrawn `copy`: `serviceCurrent` is the analysis's current
    transcription (read under its job mutex), `processorCurrent` the lead's.
    Installs a new result equal to the analysis's with the copy's three
    overview layers, overview rate, spectrum and harmonics (the buffers are
    shared, not copied). */
PictureSwap swapInPictures(const std::shared_ptr<const AnalysisResult>& serviceCurrent,
                           const std::shared_ptr<const AnalysisResult>& processorCurrent, const AnalysisResult& copy);
