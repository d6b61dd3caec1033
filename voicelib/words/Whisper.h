#pragma once

// Word recognition over whisper.cpp: 16 kHz samples in, timed words with a
// confidence each out, reported while the run goes on and stoppable by the
// owner. One run at a time per object; both callbacks are called on the
// calling thread, from inside the run.

#include "voicelib/words/Word.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct whisper_context;
struct whisper_state;

namespace voice
{

class Whisper
{
public:
    /** Receives all words recognised so far, the time in s up to which the
        audio has been processed and the language code reported so far. May be
        empty. An exception it throws ends the run and reaches the caller of
        transcribe unchanged. */
    std::function<void(const std::vector<Word>& words, double seconds, const std::string& language)> onWords;

    /** True asks the run to stop before its next encoder pass; a stopped run
        returns the words found so far. May be empty. */
    std::function<bool()> stop;

    /** Loads a whisper.cpp model file with aligned token times. threads < 1
        picks half the cores this process may use (at least 1). Throws
        std::runtime_error "cannot load the Whisper model <path>: <why>". */
    Whisper(const std::string& modelPath, int threads);
    ~Whisper();
    Whisper(const Whisper&) = delete;
    Whisper& operator=(const Whisper&) = delete;

    /** Recognises the whole input. language in: a code, a tag with a region
        ("de-DE", "pt_BR"), "auto" or empty; out: the language used or
        detected, empty when the recogniser reports none. Throws
        std::runtime_error "Whisper failed" (with ": <why>" when there is more
        to tell) when the run fails without a stop request. */
    std::vector<Word> transcribe(const std::vector<float>& samples16k, std::string& language);

    /** The words of the segments recognised so far in state, or in the
        context's own results when state is null. */
    static std::vector<Word> collectWords(whisper_context* context, whisper_state* state);

private:
    struct Record;
    std::unique_ptr<Record> record_;
};

/** The language code handed to the recogniser for a language tag: "auto" for
    an empty tag or "auto"; else the tag's part before the first "-" or "_",
    lower-cased, when the recogniser knows it; else "auto". */
std::string whisperLanguage(const std::string& tag);

/** The time in s up to which a run over `samples` samples at 16 kHz has heard
    the audio when the recogniser reports `percent` done: the input's length
    times percent / 100, and no further than its end (the last window's
    percentage passes 100). onWords receives it, and the syllables made while
    words arrive are cut off there. */
double whisperHeardSeconds(size_t samples, int percent);

} // namespace voice
