/*
 * Adapts the speech wrappers of voicelib to the two recogniser interfaces, so callers never name a
 * concrete model type. A factory at the end builds an adapter, which owns its wrapper for life and
 * therefore loads the model once for many runs. For each run the adapter lends the caller's
 * callbacks to the wrapper through a scoped guard, runs it, and clears them on the way out. The
 * callbacks sit in the wrapper itself, so one adapter can serve only one run at a time.
 */
#include "analysis/LyricModels.h"

#include "voicelib/infer/CoreMlModels.h"
#include "voicelib/infer/OnnxPhones.h"
#include "voicelib/words/Whisper.h"

namespace
{
/** Hands a wrapper its callbacks for one run and takes them back afterwards,
    also when the run throws, so no callback outlives the locals it refers to. */
template <typename Wrapper>
struct PhoneStop
{
    PhoneStop(Wrapper& w, const std::function<bool()>& stop) : wrapper(w) { wrapper.stop = stop; }
    ~PhoneStop() { wrapper.stop = nullptr; }
    // Held by reference: the guard must end before the wrapper does.
    Wrapper& wrapper;
};

class WhisperWords : public WordRecogniser
{
public:
    WhisperWords(const std::string& modelPath, int threads) : whisper(modelPath, threads) {}

    std::vector<voice::Word> recognise(const std::vector<float>& samples16k, std::string& language,
                                       const WordsCallback& onWords, const std::function<bool()>& stop) override
    {
        // Does the work of PhoneStop for two callbacks, as this wrapper also reports words while
        // it runs.
        struct Callbacks
        {
            Callbacks(voice::Whisper& w, const WordsCallback& words, const std::function<bool()>& stopTest) : whisper(w)
            {
                whisper.onWords = words;
                whisper.stop = stopTest;
            }
            ~Callbacks()
            {
                whisper.onWords = nullptr;
                whisper.stop = nullptr;
            }
            voice::Whisper& whisper;
        } callbacks(whisper, onWords, stop);
        return whisper.transcribe(samples16k, language);
    }

private:
    voice::Whisper whisper;
};

// Fits a wrapper that has a `stop` member and a `run` taking the samples; nothing else ties the
// two phone wrappers together.
template <typename Wrapper>
class PhonesOf : public PhoneRecogniser
{
public:
    template <typename... Args>
    explicit PhonesOf(Args&&... args) : wrapper(std::forward<Args>(args)...)
    {}

    std::vector<int> recognise(const std::vector<float>& samples16k, const std::function<bool()>& stop) override
    {
        // Must be a named local: an unnamed temporary would end with this statement and clear
        // `stop` before the run begins.
        const PhoneStop<Wrapper> callbacks(wrapper, stop);
        return wrapper.run(samples16k);
    }

private:
    Wrapper wrapper;
};
} // namespace

std::unique_ptr<WordRecogniser> makeWhisperRecogniser(const std::string& modelPath, int threads)
{
    return std::make_unique<WhisperWords>(modelPath, threads);
}

std::unique_ptr<PhoneRecogniser> makeOnnxPhoneRecogniser(const std::string& modelPath, int intraOpThreads)
{
    return std::make_unique<PhonesOf<voice::OnnxPhones>>(modelPath, intraOpThreads);
}

std::unique_ptr<PhoneRecogniser> makeCoreMlPhoneRecogniser(const std::string& modelPath)
{
    return std::make_unique<PhonesOf<voice::CoreMlPhones>>(modelPath);
}
