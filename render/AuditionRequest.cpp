/*
 * Checks a clicked note against the held take, chooses between a new request id and the running
 * one, and stores the request before the active flag is raised and the thread woken.
 */
#include "render/AuditionRequest.h"

#include "render/Audition.h"

bool requestAudition(Audition& audition, int note, const NoteEdit& edit)
{
    const auto& take = audition.takeResult;
    if (take == nullptr || note < 0 || static_cast<size_t>(note) >= take->notes.size())
        return false;
    // Must run before lastNote is overwritten below, or every note would look unchanged.
    if (!audition.auditionActive.load() || note != audition.lastNote)
        audition.auditionCounter.fetch_add(1);
    audition.lastNote = note;
    auto request = std::make_unique<Audition::Request>();
    request->note = note;
    request->edit = edit;
    request->requestId = audition.auditionCounter.load();
    {
        const std::lock_guard<std::mutex> lock(audition.requestMutex);
        audition.pending = std::move(request);
    }
    audition.auditionActive = true;
    audition.wake.signal();
    return true;
}

void releaseAudition(Audition& audition)
{
    audition.auditionActive = false;
}
