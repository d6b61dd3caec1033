#pragma once

#include "voicelib/phones/PhoneVocab.h"
#include "voicelib/phones/Pronunciations.h"
#include "voicelib/words/Word.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/*
    The word models: what the words stage of a transcription needs to hear
    the sung words and the phones under them. Loaded from the models folder
    ("whisper.bin", "phones.onnx" or "phones.mlmodelc", "phones.json",
    "cmudict.dict") by Analysis::loadLyricModels, at most once per process
    while any Analysis holds them, and shared by every instance.

    The two recognisers are reached through the small interfaces below, so
    that the words stage drives the real ones (voice::Whisper and the phone
    recogniser wrappers) and a test drives a fake the same way.

    Threads: one words stage at a time uses the bundle, holding `mutex` for
    the whole recognition (the word recogniser keeps per-run state); the
    phone recogniser runs on that stage's phone thread meanwhile. Everything
    else is read-only once loaded.
*/

/** Hears the words of 16 kHz samples. */
class WordRecogniser
{
public:
    using WordsCallback =
        std::function<void(const std::vector<voice::Word>& words, double seconds, const std::string& language)>;

    virtual ~WordRecogniser() = default;

    /** Recognises the whole of `samples16k`. `language` in: a code, a tag
        with a region, "auto" or empty (detect); out: the language heard.
        `onWords` receives every report (all words so far, take seconds
        reached, language so far) on the calling thread; `stop` is asked
        between passes and, when true, ends the run early with the words heard
        so far. Either may be empty. Throws when the run fails.
        [[ the calling thread ]] */
    virtual std::vector<voice::Word> recognise(const std::vector<float>& samples16k, std::string& language,
                                               const WordsCallback& onWords, const std::function<bool()>& stop) = 0;
};

/** Hears the phones of 16 kHz samples. */
class PhoneRecogniser
{
public:
    virtual ~PhoneRecogniser() = default;

    /** One phone id per 20 ms of `samples16k`. `stop` (may be empty) is asked
        between windows; a run it stops throws voice::Cancelled, so a line
        cut short is never mistaken for the whole take's. Throws on failure.
        [[ the calling thread ]] */
    virtual std::vector<int> recognise(const std::vector<float>& samples16k, const std::function<bool()>& stop) = 0;
};

/** The word models, held by std::shared_ptr. */
struct LyricModels
{
    std::unique_ptr<WordRecogniser> words;   ///< the word recogniser ("whisper.bin")
    std::unique_ptr<PhoneRecogniser> phones; ///< Core ML's when it loaded, else ONNX Runtime's
    voice::PhoneVocab vocab;                 ///< "phones.json": phone text per id, the blank id
    voice::Pronunciations pronunciations;    ///< "cmudict.dict"
    std::mutex mutex;                        ///< held by the words stage that uses the bundle
};

/** A word recogniser over a whisper.cpp model file (voice::Whisper with the
    given thread count). Throws the wrapper's load error. */
std::unique_ptr<WordRecogniser> makeWhisperRecogniser(const std::string& modelPath, int threads);

/** The phone recogniser of "phones.onnx" on ONNX Runtime. Throws when it
    cannot be opened. */
std::unique_ptr<PhoneRecogniser> makeOnnxPhoneRecogniser(const std::string& modelPath, int intraOpThreads);

/** The Core ML phone recogniser of a compiled "phones.mlmodelc". Throws when
    it cannot be loaded (always, where Core ML does not exist). */
std::unique_ptr<PhoneRecogniser> makeCoreMlPhoneRecogniser(const std::string& modelPath);
