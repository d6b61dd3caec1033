#pragma once

#include "model/AnalysisResult.h"
#include "model/NoteEdit.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

/*
    Plays a clicked note at once, with its current edits, while the full
    re-render of the take may still be running. A thread of its own renders
    one note at a time from the take (source pitch, note shapes, target curve,
    segment render over the note plus 50 ms either side), measures the
    harmonic spectrum at a steady point of the note so that a held mouse can
    keep a steady tone sounding, and hands each prepared sound to the audio
    thread without locks.

    Hand-over: the newest sound sits in one of eight slots of a ring and is
    published through `latestSound`. The audio thread marks the sounds it
    reads in `playingSound` and `fadingSound`; a slot whose sound is marked is
    skipped when the ring is written again, and since the audio thread marks
    at most two sounds, an unmarked slot is always found. The audio thread
    never frees a sound; sounds are freed here, when their slot is reused, or
    with the Audition.

    A sound loaded from `latestSound` is safe to read only once it is marked
    and `latestSound` still holds it after the mark (markLatest does both):
    then this thread either saw the mark or had not yet replaced the sound,
    and a sound is freed only after seven newer ones at the earliest.

    Owner: the processor, which constructs it (thread "Sorvane audition"),
    starts it and feeds it the take. Threads: setTake and requests on the
    message thread; run on the Audition thread; latestSound, auditionCounter,
    auditionActive and the two marks on the audio thread.
*/
class Audition : public juce::Thread
{
public:
    /** A note to play: the editor's request. */
    struct Request
    {
        int32_t note = -1; // index into the take's notes
        NoteEdit edit;     // the note's edit, `cents` = the offset asked for, `correction` 0
        int32_t requestId = 0;
    };

    /** One prepared sound; never changed once published. */
    struct Sound
    {
        std::vector<float> samples;   // the rendered note (mono), 5 ms linear fades at both ends
        double sampleRate = 0.0;      // Hz
        double holdPosition = 0.0;    // sample index in samples where a held tone continues
        double toneHz = 0.0;          // pitch of the held tone, Hz; 0 = none
        std::vector<float> harmonics; // amplitudes of harmonics 1, 2, ... at toneHz (at most 64)
        int32_t requestId = 0;
    };

    /** The ring of prepared sounds. */
    struct Sounds
    {
        std::array<std::unique_ptr<Sound>, 8> slots;
        int32_t index = 0; // the slot written last
    };

    explicit Audition(const juce::String& threadName = "Sorvane audition");

    /** Asks the thread to exit, wakes it and waits for it without a time
        limit; then frees the sounds. The audio thread must have stopped
        reading them. [[ message_thread ]] */
    ~Audition() override;

    /** A new take, new audio or a new rate: clears auditionActive, keeps the
        three for the editor and copies them for the thread. [[ message_thread ]] */
    void setTake(std::shared_ptr<const AnalysisResult>&& result, std::shared_ptr<const std::vector<float>>&& audio,
                 double sampleRate);

    /** Marks the newest sound in `mark` (playingSound or fadingSound) and
        returns it once latestSound still holds it after the mark; null when
        there is none, or when four new sounds came in between tries. No
        locks, no allocation. [[ audio_thread ]] */
    Sound* markLatest(std::atomic<Sound*>& mark) noexcept;

    // The take as the message thread last gave it. [[ message_thread ]]
    std::shared_ptr<const AnalysisResult> takeResult;
    std::shared_ptr<const std::vector<float>> takeAudio;
    double takeSampleRate = 0.0;

    // The request hand-over, written by the editor: when the note is one of
    // the take's, it bumps auditionCounter unless auditionActive is set for
    // the same note (lastNote), sets lastNote, builds a Request with that id,
    // replaces `pending` under requestMutex (an unread request is dropped),
    // sets auditionActive and signals wake.
    std::mutex requestMutex;
    std::unique_ptr<Request> pending;
    juce::WaitableEvent wake;

    std::atomic<Sound*> latestSound { nullptr };  // the newest sound; [[ any_thread ]]
    std::atomic<Sound*> playingSound { nullptr }; // marked by the audio thread
    std::atomic<Sound*> fadingSound { nullptr };  // marked by the audio thread
    std::atomic<bool> auditionActive { false };   // a note is held; the editor clears it on release
    std::atomic<int32_t> auditionCounter { 0 };   // the current audition's id
    int32_t lastNote = -1;                        // note of the last request; [[ message_thread ]]

    /** Signalled after every published sound, for whoever waits for one
        (tests, an offline bounce). */
    juce::WaitableEvent soundReady;

private:
    void run() override;

    /** The sound for one request, or null when it cannot be served. */
    std::unique_ptr<Sound> render(const Request& request, const std::shared_ptr<const AnalysisResult>& take,
                                  const std::vector<float>& audio, double sampleRate);
    void publish(std::unique_ptr<Sound> sound);

    // The take as the thread reads it, under requestMutex.
    std::shared_ptr<const AnalysisResult> threadResult;
    std::shared_ptr<const std::vector<float>> threadAudio;
    double threadSampleRate = 0.0;

    // Source pitch of the whole take and the result it was made from
    // (identity: the address while the weak reference lives). Thread only.
    std::vector<double> pitchCache;
    std::weak_ptr<const AnalysisResult> pitchSource;
    const AnalysisResult* pitchSourceAddress = nullptr;

    Sounds sounds;
};
