// Model loading: which files of the models folder a transcription uses, and
// how each model is shared by every instance of the plug-in in the process.
//
// Each kind of model (context model, context-path segmenter, pitch model,
// pitch-path segmenter, breath model, word models) has a process-wide slot: a
// lock and a weak pointer to the loaded object. A request takes the lock in
// 50 ms tries, giving up with "stopped" when its thread is asked to
// exit meanwhile (so an instance being destroyed is never held up by another
// instance's long load); holding it, it returns the object the weak pointer
// still yields, or loads a new one. Loads of one kind are therefore
// serialised and loads of different kinds run in parallel; a model is freed
// when the last holder lets go, and nothing of a failure is remembered.
//
// Every kind loads through one loader (`load` over its `ModelKind`): a
// preferred model where the folder has one, else its ONNX file, which must
// exist ("Missing model: <path>"), with the runtime loaded; a damaged file's
// exception becomes the failure text. The word models, a bundle of several
// files with messages of their own, end in the same ONNX step.
//
// Core ML does not exist on this platform: its wrappers throw on
// construction, and the loaders fall back to the ONNX files exactly as they
// do for a Core ML model that fails to load on a Mac.

#include "analysis/SharedModels.h"

#include "analysis/Analysis.h"
#include "base/Folders.h"
#include "voicelib/infer/CoreMlModels.h"
#include "voicelib/infer/OnnxCtx.h"
#include "voicelib/infer/OnnxRmvpe.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/infer/OrtRuntime.h"
#include "voicelib/notes/Cores.h"
#include "voicelib/phones/PhoneVocab.h"
#include "voicelib/phones/Pronunciations.h"
#include "voicelib/segment/SegmentInChunks.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

namespace
{
const char* const noRuntime = "ONNX Runtime could not be loaded";

using CtxCall = std::function<std::vector<std::vector<float>>(const std::vector<float>&)>;
using SegmenterCall = std::function<std::vector<float>(const std::vector<float>&, size_t)>;

/** A lock that a waiting thread takes in 50 ms tries, re-checking between
    them whether it must give up. Built on a mutex and a condition variable
    rather than std::timed_mutex, whose timed wait the thread sanitizer of
    this toolchain cannot follow; a waiter still takes the lock the moment it
    is released. */
class TriedLock
{
public:
    /** Takes the lock; false, without it, when `giveUp` answers true after
        a try. */
    bool take(const std::function<bool()>& giveUp)
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (held)
        {
            changed.wait_for(lock, std::chrono::milliseconds(50));
            if (held && giveUp())
                return false;
        }
        held = true;
        return true;
    }

    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            held = false;
        }
        changed.notify_one();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
};

template <typename T>
struct SharedSlot
{
    TriedLock lock;
    std::weak_ptr<T> object; // read and written only while `lock` is held
};

/** The shared object of one kind: the loaded one while any holder keeps it,
    else a new one from `load` (which returns null with `error` set, or
    throws; neither is remembered). */
template <typename T, typename Load>
std::shared_ptr<T> shared(SharedSlot<T>& slot, juce::String& error, Load&& load)
{
    const bool taken = slot.lock.take([] {
        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->threadShouldExit();
    });
    if (!taken)
    {
        error = "stopped";
        return nullptr;
    }
    struct Release
    {
        TriedLock& lock;
        ~Release() { lock.release(); }
    } release { slot.lock };

    if (auto existing = slot.object.lock())
        return existing;
    std::shared_ptr<T> made = load(error);
    if (made != nullptr)
        slot.object = made;
    return made;
}

std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

juce::String missing(const juce::File& file)
{
    return "Missing model: " + file.getFullPathName();
}

juce::String messageOf(const std::exception& e)
{
    return juce::String::fromUTF8(e.what());
}

/** Raises a loader's error text as the exception loadModels reports. */
[[noreturn]] void raise(const juce::String& error)
{
    throw std::runtime_error(error.toStdString());
}

/** The step every kind of model ends in: its ONNX file, which must exist
    (else `missingText`), with the runtime loaded; what `make` throws is the
    failure. */
template <typename Make>
auto fromOnnxFile(const juce::File& file, const juce::String& missingText, juce::String& failure, Make&& make)
    -> std::invoke_result_t<Make, const std::string&>
{
    if (!file.existsAsFile())
    {
        failure = missingText;
        return nullptr;
    }
    if (!onnxRuntimeAvailable())
    {
        failure = noRuntime;
        return nullptr;
    }
    try
    {
        return make(pathOf(file));
    }
    catch (const std::exception& e)
    {
        failure = messageOf(e);
        return nullptr;
    }
}

/** One kind of model: the ONNX file it is made from, and a model preferred
    over that file where the folder has one (a Core ML model on a Mac). */
template <typename T>
struct ModelKind
{
    const char* onnxFile;
    /** The ONNX file's model, from its path; throws when the file is damaged. */
    std::function<std::shared_ptr<T>(const std::string& path)> fromOnnx;
    /** The preferred model from the models folder, or null (with `failure`
        left empty) to fall back on the ONNX file; `failure` set fails the
        load; an exception leaves the loader as it is. May be empty. */
    std::function<std::shared_ptr<T>(const juce::File& folder, juce::String& failure)> preferred = {};
};

/** The one loader of a kind of model, shared through `slot`. */
template <typename T>
std::shared_ptr<T> load(SharedSlot<T>& slot, const ModelKind<T>& kind, juce::String& error)
{
    return shared(slot, error, [&kind](juce::String& failure) -> std::shared_ptr<T> {
        const auto folder = modelsFolder();
        if (kind.preferred)
        {
            juce::String refused;
            auto model = kind.preferred(folder, refused);
            if (model != nullptr)
                return model;
            if (refused.isNotEmpty())
            {
                failure = refused;
                return nullptr;
            }
        }
        const auto file = folder.getChildFile(kind.onnxFile);
        return fromOnnxFile(file, missing(file), failure, kind.fromOnnx);
    });
}

std::shared_ptr<voice::OnnxRmvpe> pitchModelFrom(const std::string& path)
{
    const auto cache = cachesFolder().getChildFile("CoreML");
    createFolder(cache);
    return std::make_shared<voice::OnnxRmvpe>(path, modelThreads(), true, pathOf(cache));
}

std::shared_ptr<voice::OnnxRmvpe> sharedPitchModel(juce::String& error)
{
    static SharedSlot<voice::OnnxRmvpe> slot;
    static const ModelKind<voice::OnnxRmvpe> kind { "rmvpe.onnx", pitchModelFrom };
    return load(slot, kind, error);
}

std::shared_ptr<voice::OnnxSegmenter> sharedSegmenter(juce::String& error)
{
    static SharedSlot<voice::OnnxSegmenter> slot;
    static const ModelKind<voice::OnnxSegmenter> kind {
        "segmenter.onnx",
        [](const std::string& path) { return std::make_shared<voice::OnnxSegmenter>(path, modelThreads(), 136); },
    };
    return load(slot, kind, error);
}

std::shared_ptr<const CtxCall> ctxFrom(const std::string& path)
{
    auto model = std::make_shared<voice::OnnxCtx>(path, modelThreads(), false, std::string());
    return std::make_shared<const CtxCall>([model](const std::vector<float>& chunk) { return model->run(chunk); });
}

/** The compiled context model, when the folder has one and it loads. */
std::shared_ptr<const CtxCall> compiledCtx(const juce::File& folder, juce::String&)
{
    const auto compiled = folder.getChildFile("ctx.mlmodelc");
    if (!compiled.isDirectory() || environmentSwitch("SORVANE_CTX_ONNX"))
        return nullptr;
    try
    {
        auto model = std::make_shared<voice::CoreMlCtx>(pathOf(compiled), true);
        return std::make_shared<const CtxCall>([model](const std::vector<float>& chunk) { return model->run(chunk); });
    }
    catch (const std::exception&)
    {
        return nullptr; // the ONNX file serves instead, without a word
    }
}

std::shared_ptr<const SegmenterCall> ctxSegmenterFrom(const std::string& path)
{
    auto model = std::make_shared<voice::OnnxSegmenter>(path, modelThreads(), 143);
    return std::make_shared<const SegmenterCall>(
        [model](const std::vector<float>& features, size_t frames) { return model->run(features, frames); });
}

/** The context-path segmenter split between a Core ML half and an ONNX half,
    in the proportion its set-up file gives, when the folder has both. */
std::shared_ptr<const SegmenterCall> splitCtxSegmenter(const juce::File& folder, juce::String& failure)
{
    const auto gpuHalf = folder.getChildFile("segmenter-ctx-gpu.mlmodelc");
    const auto cpuHalf = folder.getChildFile("segmenter-ctx-cpu.onnx");
    int gpuWeight = 0, cpuWeight = 0;
    if (!gpuHalf.isDirectory() || !cpuHalf.existsAsFile() || environmentSwitch("SORVANE_SEGMENTER_CPU") ||
        !voice::readSegmenterSplit(pathOf(folder.getChildFile("segmenter-ctx.json")), gpuWeight, cpuWeight))
        return nullptr;
    std::shared_ptr<voice::CoreMlSegmenter> gpu;
    try
    {
        gpu = std::make_shared<voice::CoreMlSegmenter>(pathOf(gpuHalf), 143, true);
    }
    catch (const std::exception&)
    {
        // A Core ML half that cannot be loaded leaves the single segmenter
        // to do the work when there is one, as the context model falls back
        // to its ONNX file.
        if (!folder.getChildFile("segmenter-ctx.onnx").existsAsFile())
            throw;
        return nullptr;
    }
    if (!onnxRuntimeAvailable())
    {
        failure = noRuntime;
        return nullptr;
    }
    auto cpu = std::make_shared<voice::OnnxSegmenter>(pathOf(cpuHalf), modelThreads(), 143);
    return std::make_shared<const SegmenterCall>(voice::weightedSegmenters(
        [gpu](const std::vector<float>& features, size_t frames) { return gpu->run(features, frames); },
        static_cast<double>(gpuWeight),
        [cpu](const std::vector<float>& features, size_t frames) { return cpu->run(features, frames); },
        static_cast<double>(cpuWeight)));
}
} // namespace

bool onnxRuntimeAvailable()
{
    static const bool available = Ort::runtimeAvailable();
    return available;
}

int modelThreads()
{
#if defined(__SANITIZE_THREAD__)
    // ONNX Runtime is not built with the thread sanitizer, which cannot follow
    // how its worker pool hands work over; with one thread there is no pool.
    return 1;
#else
    return std::max(1, voice::usableCores() / 2);
#endif
}

bool environmentSwitch(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '1';
}

//==============================================================================
Analysis::ContextModel Analysis::sharedCtx(juce::String& error)
{
    static SharedSlot<const CtxCall> slot;
    static const ModelKind<const CtxCall> kind { "ctx.onnx", ctxFrom, compiledCtx };
    return load(slot, kind, error);
}

Analysis::Segmenter Analysis::sharedCtxSegmenter(juce::String& error)
{
    static SharedSlot<const SegmenterCall> slot;
    static const ModelKind<const SegmenterCall> kind { "segmenter-ctx.onnx", ctxSegmenterFrom, splitCtxSegmenter };
    return load(slot, kind, error);
}

std::shared_ptr<voice::OnnxSegmenter> Analysis::loadBreathModel(juce::String& error)
{
    static SharedSlot<voice::OnnxSegmenter> slot;
    static const ModelKind<voice::OnnxSegmenter> kind {
        "breath.onnx",
        [](const std::string& path) { return std::make_shared<voice::OnnxSegmenter>(path, modelThreads(), 135); },
    };
    return load(slot, kind, error);
}

std::shared_ptr<LyricModels> Analysis::loadLyricModels(const juce::File& folder, juce::String& error)
{
    static SharedSlot<LyricModels> slot;
    return shared(slot, error, [&folder](juce::String& failure) -> std::shared_ptr<LyricModels> {
        const auto whisper = folder.getChildFile("whisper.bin");
        const auto vocab = folder.getChildFile("phones.json");
        const auto dictionary = folder.getChildFile("cmudict.dict");
        const auto compiledPhones = folder.getChildFile("phones.mlmodelc");
        const auto onnxPhones = folder.getChildFile("phones.onnx");

        for (const auto* file : { &whisper, &vocab, &dictionary })
        {
            if (!file->existsAsFile())
            {
                failure = "missing " + file->getFileName();
                return nullptr;
            }
        }
        if (!compiledPhones.isDirectory() && !onnxPhones.existsAsFile())
        {
            failure = "missing phones.onnx";
            return nullptr;
        }

        try
        {
            auto models = std::make_shared<LyricModels>();
            if (!voice::readPhoneVocab(models->vocab, pathOf(vocab)) ||
                !voice::readPronunciations(models->pronunciations, pathOf(dictionary)))
            {
                failure = "unreadable phones.json or cmudict.dict";
                return nullptr;
            }
            models->pronunciations.max_load_factor(1.0f);

            if (compiledPhones.isDirectory() && !environmentSwitch("SORVANE_PHONES_CPU"))
            {
                try
                {
                    models->phones = makeCoreMlPhoneRecogniser(pathOf(compiledPhones));
                }
                catch (const std::exception&)
                {
                    // The ONNX recogniser serves instead, without a word.
                }
            }
            if (models->phones == nullptr)
            {
                models->phones =
                    fromOnnxFile(onnxPhones, "the phone recogniser did not load (Core ML), and there is no phones.onnx",
                                 failure,
                                 [](const std::string& path) { return makeOnnxPhoneRecogniser(path, modelThreads()); });
                if (models->phones == nullptr)
                    return nullptr;
            }
            models->words = makeWhisperRecogniser(pathOf(whisper), modelThreads());
            return models;
        }
        catch (const std::exception& e)
        {
            failure = messageOf(e);
            return nullptr;
        }
    });
}

//==============================================================================
bool Analysis::loadModels(bool quiet)
{
    if (segmenter != nullptr && (pitchModel != nullptr || contextModel != nullptr))
        return true;

    const auto folder = modelsFolder();
    const bool contextPath =
        folder.getChildFile("ctx.onnx").existsAsFile() && folder.getChildFile("segmenter-ctx.onnx").existsAsFile() &&
        folder.getChildFile("segmenter-ctx.json").existsAsFile() && !environmentSwitch("SORVANE_RMVPE");
    const char* const names[2][3] = { { "rmvpe.onnx", "segmenter.onnx", "segmenter.json" },
                                      { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json" } };
    const auto& files = names[contextPath ? 1 : 0];

    for (const char* name : files)
    {
        const auto file = folder.getChildFile(name);
        if (!file.existsAsFile())
        {
            setStatus(missing(file), false);
            return false;
        }
    }

    if (!quiet)
    {
        setStatus("Loading the models...", false);
        notify();
    }

    try
    {
        voice::LearnedDecode decode;
        if (!voice::readLearnedDecode(pathOf(folder.getChildFile(files[2])), decode))
            raise(juce::String("no decoding in ") + files[2]);
        learnedDecode = decode;

        juce::String error;
        if (contextPath)
        {
            contextModel = sharedCtx(error);
            if (contextModel == nullptr)
                raise(error);
            segmenter = sharedCtxSegmenter(error);
            if (segmenter == nullptr)
                raise(error);
        }
        else
        {
            pitchModel = sharedPitchModel(error);
            if (pitchModel == nullptr)
                raise(error);
            auto model = sharedSegmenter(error);
            if (model == nullptr)
                raise(error);
            segmenter = std::make_shared<const SegmenterCall>(
                [model](const std::vector<float>& features, size_t frames) { return model->run(features, frames); });
        }

        if (!breathTried)
        {
            breathTried = true;
            try
            {
                voice::BreathModel thresholds; // threshold 0.8, 8 frames, gaps of 3, gate 0.5, -15 dB, no floor
                if (folder.getChildFile("breath.json").existsAsFile() &&
                    voice::readBreathModel(pathOf(folder.getChildFile("breath.json")), thresholds))
                {
                    juce::String breathError;
                    if (auto net = loadBreathModel(breathError))
                    {
                        thresholds.model = net->inference();
                        breathModel = thresholds;
                        breathNet = std::move(net);
                    }
                }
            }
            catch (const std::exception&)
            {
                // A breath model is optional: the notes load without it.
            }
        }
        return true;
    }
    catch (const std::exception& e)
    {
        pitchModel = nullptr;
        contextModel = nullptr;
        segmenter = nullptr;
        setStatus("Could not load the models: " + messageOf(e), false);
        return false;
    }
}
