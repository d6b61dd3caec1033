// Word recognition over whisper.cpp (CPU build, linked statically).
//
// The model is loaded with DTW token alignment on the large-v3-turbo
// alignment heads, because sung words need better start times than the
// timestamp tokens give; flash attention stays off since whisper.cpp cannot
// align tokens with it. Runs are greedy at temperature 0 over all samples,
// without context between windows (a sung take repeats lines, and carried
// context makes the recogniser repeat them too).
//
// whisper.cpp is a C interface: callbacks must not throw through it. An
// exception from onWords or stop is therefore caught at the callback, the run
// is ended at the next check (encoder start or the compute abort check), and
// the exception is rethrown unchanged once whisper_full has returned.
//
// Its two failure texts, "cannot load the Whisper model <path>" and "Whisper
// failed", reach the user as they stand (after the service's "Transcription
// failed: " or in its "no syllables" note), so they carry no function-name
// prefix; any further reason follows them after ": ".

#include "voicelib/words/Whisper.h"

#include "voicelib/notes/Cores.h"
#include "voicelib/words/WhisperModelFile.h"
#include "voicelib/words/WordAssembly.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <limits>
#include <stdexcept>

#if SV_HAVE_WHISPER
#include "whisper.h"
#endif

namespace voice
{

namespace
{

constexpr double kSampleRate = 16000.0;

int chooseThreads(int threads)
{
    if (threads >= 1)
        return threads;
    return std::max(1, voice::usableCores() / 2);
}

} // namespace

struct Whisper::Record
{
    whisper_context* context = nullptr;
    int threads = 1;

    ~Record();
};

#if SV_HAVE_WHISPER

Whisper::Record::~Record()
{
    if (context != nullptr)
        whisper_free(context);
}

namespace
{

// What the callbacks of one run share.
struct Run
{
    Whisper* owner = nullptr;
    size_t samples = 0; // length of the input
    std::exception_ptr error;
    std::atomic<bool> failed { false };

    void keep(std::exception_ptr e)
    {
        if (!error)
            error = std::move(e);
        failed = true;
    }
};

bool onEncoderBegin(whisper_context*, whisper_state*, void* data)
{
    auto& run = *static_cast<Run*>(data);
    if (run.failed)
        return false;
    if (!run.owner->stop)
        return true;
    try
    {
        return !run.owner->stop();
    }
    catch (...)
    {
        run.keep(std::current_exception());
        return false;
    }
}

void onProgress(whisper_context* context, whisper_state* state, int percent, void* data)
{
    auto& run = *static_cast<Run*>(data);
    if (run.failed || !run.owner->onWords || whisper_full_n_segments_from_state(state) < 1)
        return;
    try
    {
        const auto words = Whisper::collectWords(context, state);
        const char* code = whisper_lang_str(whisper_full_lang_id_from_state(state));
        run.owner->onWords(words, whisperHeardSeconds(run.samples, percent), code != nullptr ? code : "");
    }
    catch (...)
    {
        run.keep(std::current_exception());
    }
}

// Checked by the compute graphs between nodes: ends an encoder or decoder pass
// as soon as a callback has failed.
bool onAbortCheck(void* data)
{
    return static_cast<Run*>(data)->failed;
}

} // namespace

Whisper::Whisper(const std::string& modelPath, int threads) : record_(std::make_unique<Record>())
{
    const std::string prefix = "cannot load the Whisper model " + modelPath;
    if (const auto problem = whisperModelFileProblem(modelPath); !problem.empty())
        throw std::runtime_error(prefix + ": " + problem);

    whisper_context_params parameters = whisper_context_default_params();
    parameters.use_gpu = true; // no effect in a CPU-only build
    parameters.flash_attn = false;
    parameters.dtw_token_timestamps = true;
    parameters.dtw_aheads_preset = WHISPER_AHEADS_LARGE_V3_TURBO;
    record_->context = whisper_init_from_file_with_params(modelPath.c_str(), parameters);
    if (record_->context == nullptr)
    {
        record_.reset();
        throw std::runtime_error(prefix + ": whisper.cpp refused it");
    }
    record_->threads = chooseThreads(threads);
}

std::vector<Word> Whisper::transcribe(const std::vector<float>& samples16k, std::string& language)
{
    whisper_context* context = record_->context;
    const std::string code = whisperLanguage(language);
    // whisper.cpp computes no spectrogram for empty input and then runs on
    // the previous run's (or an uninitialised) one: nothing heard, no run.
    if (samples16k.empty())
    {
        language.clear();
        return {};
    }
    // whisper.cpp counts samples in an int (37 hours at 16 kHz).
    if (samples16k.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throw std::runtime_error("Whisper failed: the input is longer than the recogniser can take");

    Run run;
    run.owner = this;
    run.samples = samples16k.size();

    whisper_full_params parameters = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    parameters.n_threads = record_->threads;
    parameters.print_special = false;
    parameters.print_progress = false;
    parameters.print_realtime = false;
    parameters.print_timestamps = false;
    parameters.no_context = true;
    parameters.token_timestamps = true;
    parameters.language = code.c_str();
    parameters.detect_language = false;
    parameters.temperature = 0.0f;
    parameters.progress_callback = onProgress;
    parameters.progress_callback_user_data = &run;
    parameters.encoder_begin_callback = onEncoderBegin;
    parameters.encoder_begin_callback_user_data = &run;
    parameters.abort_callback = onAbortCheck;
    parameters.abort_callback_user_data = &run;

    const int result = whisper_full(context, parameters, samples16k.data(), static_cast<int>(samples16k.size()));
    if (run.error)
        std::rethrow_exception(run.error);
    if (result != 0 && !(stop && stop()))
        throw std::runtime_error("Whisper failed");

    const char* used = whisper_lang_str(whisper_full_lang_id(context));
    language = used != nullptr ? used : "";
    return collectWords(context, nullptr);
}

std::vector<Word> Whisper::collectWords(whisper_context* context, whisper_state* state)
{
    std::vector<RecognisedSegment> segments;
    const int count = state != nullptr ? whisper_full_n_segments_from_state(state) : whisper_full_n_segments(context);
    segments.resize(static_cast<size_t>(std::max(count, 0)));
    for (int s = 0; s < count; ++s)
    {
        auto& segment = segments[static_cast<size_t>(s)];
        const int tokens =
            state != nullptr ? whisper_full_n_tokens_from_state(state, s) : whisper_full_n_tokens(context, s);
        segment.t1 = state != nullptr ? whisper_full_get_segment_t1_from_state(state, s)
                                      : whisper_full_get_segment_t1(context, s);
        for (int t = 0; t < tokens; ++t)
        {
            const whisper_token_data data = state != nullptr ? whisper_full_get_token_data_from_state(state, s, t)
                                                             : whisper_full_get_token_data(context, s, t);
            const char* text = state != nullptr ? whisper_full_get_token_text_from_state(context, state, s, t)
                                                : whisper_full_get_token_text(context, s, t);
            segment.tokens.push_back({ data.id, text != nullptr ? text : "", data.p, data.t0, data.t_dtw });
        }
    }
    return assembleWords(segments, whisper_token_eot(context));
}

std::string whisperLanguage(const std::string& tag)
{
    if (tag.empty() || tag == "auto")
        return "auto";
    std::string code = tag.substr(0, tag.find_first_of("-_"));
    for (char& c : code)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (code.empty() || whisper_lang_id(code.c_str()) < 0)
        return "auto";
    return code;
}

#else // built without whisper.cpp

Whisper::Record::~Record() = default;

Whisper::Whisper(const std::string& modelPath, int)
{
    throw std::runtime_error("cannot load the Whisper model " + modelPath + ": this build has no word recogniser");
}

std::vector<Word> Whisper::transcribe(const std::vector<float>&, std::string&)
{
    throw std::runtime_error("Whisper failed");
}

std::vector<Word> Whisper::collectWords(whisper_context*, whisper_state*)
{
    return {};
}

std::string whisperLanguage(const std::string&)
{
    return "auto";
}

#endif

Whisper::~Whisper() = default;

double whisperHeardSeconds(size_t samples, int percent)
{
    // The percentage counts how far the last window reached, which can pass
    // the end of the audio; the time heard stops there.
    return static_cast<double>(samples) / kSampleRate * std::min(percent, 100) / 100.0;
}

} // namespace voice
