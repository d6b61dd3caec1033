// Adopting the analysis's results: the completion callback, the edits
// remembered before a transcription and carried over after it, and a result
// installed with its edits.
#include "plugin/SorvaneVorizProcessor.h"

#include "base/Settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
bool sameNoteTimes(const std::vector<voice::Note>& a, const std::vector<voice::Note>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.start == y.start && x.length == y.length;
           });
}

/** `a` was made from more of the take's words than `b`. */
bool heardMore(const Syllables& a, const Syllables& b)
{
    return (a.final && !b.final) || (a.final == b.final && a.heardUpTo > b.heardUpTo);
}
} // namespace

void SorvaneVorizProcessor::rememberEdits()
{
    editCarries.clear();
    const auto& current = retuner.result();
    if (current == nullptr)
        return;
    editCarries = carriesOf(*current, retuner.edits());
    carriedOffset = current->offset;
    carriedSerial = current->id;
    carriesPending = true;
}

void SorvaneVorizProcessor::setResult(std::shared_ptr<const AnalysisResult> result,
                                      std::shared_ptr<Syllables> syllables, std::map<int, NoteEdit> edits)
{
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        pendingEdits = std::move(edits);
        resultPending = true;
        keepLiveEdits = false;
    }

    if (syllables != nullptr)
        syllables->result = result.get();
    else if (result != nullptr)
    {
        // The syllables from the words the analysis heard for this very
        // transcription, when it heard any.
        std::vector<voice::Word> words;
        std::string language;
        double until = 0.0;
        std::shared_ptr<const voice::Pronunciations> dictionary;
        {
            const std::lock_guard<std::mutex> lock(analysis.jobMutex);
            if (analysis.words.resultId == result->id && !analysis.words.words.empty())
            {
                words = analysis.words.words;
                language = analysis.words.language;
                until = analysis.words.final ? std::numeric_limits<double>::infinity() : analysis.words.heardUpTo;
                dictionary = analysis.pronunciations;
            }
        }
        if (!words.empty())
        {
            const auto made = voice::syllablesForNotes(words, language, result->notes, {}, dictionary.get(), true, until);
            syllables = std::make_shared<Syllables>(
                Syllables::fromNoteSyllables(made, result.get(), std::isinf(until) ? result->length : until,
                                             std::isinf(until)));
        }
    }
    {
        const std::lock_guard<std::mutex> lock(analysis.jobMutex);
        // The words stage works on while the syllables above were copied or
        // made: what it stored since for the result this one replaces, with
        // the same notes, was heard further and fits this one as well.
        const auto& held = analysis.currentSyllables;
        if (result != nullptr && analysis.current != nullptr && held != nullptr &&
            held->result == analysis.current.get() && analysis.current->id == result->id &&
            sameNoteTimes(analysis.current->notes, result->notes) && (syllables == nullptr || heardMore(*held, *syllables)))
        {
            syllables = std::make_shared<Syllables>(*held);
            syllables->result = result.get();
        }
        analysis.current = result;
        analysis.currentSyllables = syllables;
    }
    analysis.notify();
}

std::shared_ptr<Syllables> SorvaneVorizProcessor::syllablesFor(const AnalysisResult* result) const
{
    const auto held = analysis.syllables();
    if (held == nullptr || result == nullptr || held->result != result)
        return nullptr;
    return std::make_shared<Syllables>(*held);
}

void SorvaneVorizProcessor::adoptResult()
{
    const auto r = laidOnComposedTake(analysis.result());
    const auto adopted = snapshots.adopted();

    // The live line gives way to the transcription over its span.
    if (r != nullptr && r != adopted && r->length > 0.0)
        liveLine.clearSpan(r->offset, r->length);
    if (r == adopted)
        return;
    snapshots.setAdopted(r);

    if (r == nullptr)
    {
        if (retuner.result() != nullptr)
        {
            {
                const std::lock_guard<std::mutex> lock(stateMutex);
                retuner.setTake(nullptr, std::make_shared<std::vector<float>>(), {}, 0.0);
            }
            audition.setTake(nullptr, nullptr, 0.0);
        }
        return;
    }

    // A new result of the same transcription (undo, a note operation, new
    // pictures): the take stays, the edits are the ones handed in.
    if (resultPending && r->id != 0 && retuner.result() != nullptr && retuner.result()->id == r->id)
    {
        {
            const std::lock_guard<std::mutex> lock(stateMutex);
            resultPending = false;
            retuner.setResult(r, keepLiveEdits ? retuner.edits() : pendingEdits);
            keepLiveEdits = false;
        }
        audition.setTake(std::shared_ptr<const AnalysisResult>(r), retuner.audio(), retuner.sampleRate());
        return;
    }

    const bool restored = restoredFromProject;
    if (!restored)
    {
        // What was transcribed, for the log ("42 notes from playback (...)").
        juce::String settled;
        {
            const std::lock_guard<std::mutex> lock(analysis.jobMutex);
            settled = analysis.settledStatus;
        }
        if (settled.isNotEmpty())
            log(settled);
    }

    // Edits made while the transcription ran are carried too.
    if (carriedSerial != 0 && retuner.result() != nullptr && retuner.result()->id == carriedSerial &&
        r->id != carriedSerial && r->id != carriedRestore && restoredEdits.empty())
        editCarries = carriesOf(*retuner.result(), retuner.edits());
    carriedSerial = 0;

    double audioRate = 0.0;
    auto audio = std::make_shared<std::vector<float>>(captureTakeAudio(*r, audioRate));

    if (fileMode)
        takeAudioPresent = true;
    else
    {
        const double rate = projectRate.load();
        const int64_t start = heard.heardStart.load();
        bool present = start >= 0 && start <= std::llround(r->offset * rate) &&
                       heard.heardEnd.load() >= std::llround((r->offset + r->length) * rate) - 1;
        if (present && restored)
            present = heardCompletely(r->offset, r->offset + r->length);
        takeAudioPresent = present;
    }

    {
        auto side = captureTakeSide(*r);
        const std::lock_guard<std::mutex> lock(stateMutex);
        retuner.setTake(r, audio, std::move(side), audioRate);
    }
    if (!fileMode && !r->notes.empty())
        captureOn = false; // a transcription with notes ends the capture
    if (takeAudioPresent.load())
        cacheTake();
    audition.setTake(std::shared_ptr<const AnalysisResult>(r), std::shared_ptr<const std::vector<float>>(audio),
                     audioRate);

    const auto name = juce::String::fromUTF8(r->name.c_str());
    if (!restored && r->keyFound && Settings::instance().file->getBoolValue("newScaleFromKey", false) &&
        name != lastTakeName.get())
        scale = r->key.root + (r->key.minor ? 12 : 0);
    lastTakeName.set(name);

    if (!restored)
    {
        projectChanged();
        {
            const std::lock_guard<std::mutex> lock(stateMutex);
            linkSignature = pendingLinkSignature;
        }
        pendingLinkSignature = {};
    }
    restoredFromProject = false;

    if (!restoredEdits.empty())
    {
        const std::lock_guard<std::mutex> lock(stateMutex);
        retuner.setEdits(std::move(restoredEdits));
        restoredEdits.clear();
    }
    else if (!editCarries.empty() && r->id != carriedRestore)
    {
        auto edits = reattachCarries(editCarries, carriedOffset, *r);
        editCarries.clear();
        carriedRestore = 0;
        if (!edits.empty())
        {
            const std::lock_guard<std::mutex> lock(stateMutex);
            retuner.setEdits(std::move(edits));
        }
    }

    // The harmony voices keep take times: a take that moved moves them.
    if (!restored && carriesPending && std::abs(carriedOffset - r->offset) > 1e-6)
    {
        {
            const std::lock_guard<std::mutex> lock(stateMutex);
            shiftVoices(voices, carriedOffset - r->offset);
        }
        ++voicesVersion;
    }
    carriesPending = false;
}

