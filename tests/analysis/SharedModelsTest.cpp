/*
 * Checks which model files Analysis takes from a models folder, what it loads from them and what
 * it reports when a load fails. A test first builds a ModelsFolder in a temporary home, then loads
 * through an Analysis or its static loaders, and compares the model pointers and the exact status
 * or error text. There are two ways to load: the context path, tried first, and the pitch path,
 * taken when the context set is incomplete or the environment asks for it. Loaded models are
 * shared between instances, so several tests compare pointers rather than contents. The folder has
 * to exist before the load and outlive it.
 */
#include "analysis/Analysis.h"
#include "analysis/SharedModels.h"

#include "tests/analysis/AnalysisTestSupport.h"
#include "tests/support/TinyWhisperModel.h"
#include "voicelib/infer/OnnxSegmenter.h"
#include "voicelib/segment/LearnedDecode.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace analysistest;

namespace
{
const juce::File generated(SV_BINARY_DIR "/models");

/** A models folder in a temporary home: the generated files named, plus
    extra files (text, or a folder when it ends in "/"), minus none. */
struct ModelsFolder
{
    explicit ModelsFolder(std::initializer_list<const char*> copies,
                          std::initializer_list<std::pair<const char*, const char*>> written = {})
    {
        const auto folder = home.models();
        // The checks here are EXPECT because ASSERT returns from the function, which a constructor
        // does not allow. A failed copy is therefore reported while the test goes on.
        EXPECT_TRUE(folder.createDirectory());
        for (const char* name : copies)
            EXPECT_TRUE(generated.getChildFile(name).copyFileTo(folder.getChildFile(name)));
        // Written files come after the copies, so an entry with the name of a copied file replaces
        // it. The tests of unusable files pass the whole context set and spoil one file of it this
        // way.
        for (const auto& [name, text] : written)
        {
            const juce::String path(name);
            // "ctx.mlmodelc/" loses its slash and becomes an empty folder; the text paired with it
            // is not used.
            if (path.endsWithChar('/'))
                EXPECT_TRUE(folder.getChildFile(path.dropLastCharacters(1)).createDirectory());
            else
                EXPECT_TRUE(folder.getChildFile(path).replaceWithText(text));
        }
    }

    juce::File file(const char* name) const { return home.models().getChildFile(name); }

    // Members are built before the constructor body, which already needs home.models(). The tests
    // declare the folder ahead of their Analysis, so the home is still there while models load.
    TemporaryHome home;
};

// The first three files make the context path usable. The breath pair is optional: without
// breath.json the load still succeeds.
const std::initializer_list<const char*> contextSet = { "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json",
                                                        "breath.onnx", "breath.json" };
const std::initializer_list<const char*> pitchSet = { "rmvpe.onnx", "segmenter.onnx", "segmenter.json" };

// Reads the status under jobMutex and returns a copy, so the caller compares it after the lock is
// released.
juce::String statusOf(Analysis& analysis)
{
    const std::lock_guard<std::mutex> lock(analysis.jobMutex);
    return analysis.status;
}
} // namespace

TEST(ModelLoading, MissingFilesAreNamedWithTheirPath)
{
    struct Case
    {
        const char* name;
        std::initializer_list<const char*> copies;
        const char* missingFile;
    };
    // The file named is the first one found missing on the path taken. In the second row
    // segmenter-ctx.json is absent, so the context path is given up and the message names the
    // pitch path's first file, not the absent set-up.
    const Case cases[] = {
        { "no models at all: the pitch path's first file", {}, "rmvpe.onnx" },
        { "context path incomplete: the pitch path is taken", { "ctx.onnx", "segmenter-ctx.onnx" }, "rmvpe.onnx" },
        { "pitch path without its set-up file", { "rmvpe.onnx", "segmenter.onnx" }, "segmenter.json" },
        { "pitch path without its segmenter", { "rmvpe.onnx", "segmenter.json" }, "segmenter.onnx" },
    };
    for (const auto& c : cases)
    {
        // A quiet load must report a missing file with the same status as a loud one.
        for (const bool quiet : { false, true })
        {
            SCOPED_TRACE(juce::String(c.name) + (quiet ? ", quiet" : ""));
            ModelsFolder models(c.copies);
            Analysis analysis;
            EXPECT_FALSE(analysis.loadModels(quiet));
            EXPECT_EQ(statusOf(analysis), "Missing model: " + models.file(c.missingFile).getFullPathName());
            EXPECT_EQ(analysis.segmenter, nullptr);
        }
    }
}

TEST(ModelLoading, TheGeneratedSetLoadsOnTheContextPathWithItsBreathModel)
{
    ModelsFolder models(contextSet);
    Analysis analysis;
    ASSERT_TRUE(analysis.loadModels(false)) << statusOf(analysis);
    // A successful load leaves this text standing; loadModels does not clear it.
    EXPECT_EQ(statusOf(analysis), "Loading the models...");
    ASSERT_NE(analysis.contextModel, nullptr);
    EXPECT_EQ(analysis.pitchModel, nullptr);
    ASSERT_NE(analysis.segmenter, nullptr);
    EXPECT_NE(analysis.breathNet, nullptr);
    EXPECT_TRUE(analysis.breathTried);
    EXPECT_EQ(analysis.breathModel.threshold, 0.5);
    voice::LearnedDecode written;
    // The expected onset is read from the generated set-up itself, so the test holds when the
    // generator writes another value.
    ASSERT_TRUE(voice::readLearnedDecode(generated.getChildFile("segmenter-ctx.json").getFullPathName().toStdString(),
                                         written));
    EXPECT_EQ(analysis.learnedDecode.onset, written.onset);

    // The models answer: the context model's three heads of a chunk.
    const auto heads = (*analysis.contextModel)(std::vector<float>(2048 * 128, -11.6f));
    // The input is 2048 frames of 128 values; the first head answers with 360 values for each
    // frame, 737,280 in all.
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads[0].size(), 2048u * 360u);

    // A second instance gets the very same objects; a loaded instance does
    // not load again.
    Analysis second;
    ASSERT_TRUE(second.loadModels(true));
    EXPECT_EQ(second.contextModel, analysis.contextModel);
    EXPECT_EQ(second.segmenter, analysis.segmenter);
    EXPECT_EQ(second.breathNet, analysis.breathNet);
    // With ctx.onnx gone a fresh load would turn to the pitch path, whose files are not in this
    // folder, and fail. Success shows that the instance kept what it had.
    models.file("ctx.onnx").deleteFile();
    EXPECT_TRUE(analysis.loadModels(false));
}

TEST(ModelLoading, TheEnvironmentAndOptionalFilesChooseThePath)
{
    {
        SCOPED_TRACE("SORVANE_RMVPE=1 takes the pitch path");
        ModelsFolder models({ "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json", "rmvpe.onnx", "segmenter.onnx",
                              "segmenter.json" });
        // Both paths are complete here, so the variable alone decides. "1" selects the pitch path,
        // while "yes" and "0" leave the context path in place; exactly one of the two models may
        // be set.
        for (const char* value : { "1", "yes", "0" })
        {
            ScopedEnvironment rmvpe("SORVANE_RMVPE", value);
            Analysis analysis;
            ASSERT_TRUE(analysis.loadModels(true)) << statusOf(analysis);
            EXPECT_EQ(analysis.pitchModel != nullptr, value[0] == '1') << value;
            EXPECT_EQ(analysis.contextModel == nullptr, value[0] == '1') << value;
        }
    }
    {
        SCOPED_TRACE("no breath.json: no breath model, not tried again");
        ModelsFolder models({ "ctx.onnx", "segmenter-ctx.onnx", "segmenter-ctx.json", "breath.onnx" });
        Analysis analysis;
        ASSERT_TRUE(analysis.loadModels(true));
        EXPECT_EQ(analysis.breathNet, nullptr);
        EXPECT_TRUE(analysis.breathTried);
    }
}

TEST(ModelLoading, UnusableFilesGiveTheReason)
{
    struct Case
    {
        const char* name;
        std::pair<const char*, const char*> written;
        const char* expected; // the whole status, or its start when it ends in ": "
    };
    // In these rows the file exists, so the load gets past the check for missing files and fails
    // on the content. The third row is valid JSON that lacks the decoding, the fourth is not JSON
    // at all, and both give the same message.
    const Case cases[] = {
        { "zero-byte context model", { "ctx.onnx", "" }, "Could not load the models: " },
        { "garbage segmenter", { "segmenter-ctx.onnx", "not a model" }, "Could not load the models: " },
        { "set-up without a decoding",
          { "segmenter-ctx.json", "{ \"split\": { \"gpu\": 1, \"cpu\": 1 } }" },
          "Could not load the models: no decoding in segmenter-ctx.json" },
        { "garbage set-up",
          { "segmenter-ctx.json", "\x01\x02" },
          "Could not load the models: no decoding in segmenter-ctx.json" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ModelsFolder models(contextSet, { c.written });
        Analysis analysis;
        EXPECT_FALSE(analysis.loadModels(false));
        const juce::String expected(c.expected);
        if (expected.endsWith(": "))
        {
            // The text after the prefix comes from the loader that failed, so the test asks only
            // that there is some.
            EXPECT_TRUE(statusOf(analysis).startsWith(expected)) << statusOf(analysis);
            EXPECT_GT(statusOf(analysis).length(), expected.length());
        }
        else
            EXPECT_EQ(statusOf(analysis), expected);
        // In all rows but the first the context model is good and the failure comes from the
        // segmenter or its set-up. Even then neither pointer may be set, so a failed load never
        // leaves half a set behind.
        EXPECT_EQ(analysis.contextModel, nullptr);
        EXPECT_EQ(analysis.segmenter, nullptr);
    }
}

TEST(ModelLoading, CoreMlFilesFallBackToTheOnnxOnes)
{
    // Core ML cannot load here: its model classes throw, and the context
    // model, the mixed segmenter and the phone recogniser use their ONNX files.
    ModelsFolder models(contextSet,
                        { { "ctx.mlmodelc/", "" }, { "segmenter-ctx-gpu.mlmodelc/", "" }, { "phones.mlmodelc/", "" } });
    // This gives the mixed segmenter its ONNX half, so that the empty Core ML folder is what makes
    // it fail.
    ASSERT_TRUE(generated.getChildFile("segmenter-ctx.onnx").copyFileTo(models.file("segmenter-ctx-cpu.onnx")));
    // Adds a key to the generated JSON by cutting its closing brace and writing a new one after
    // the split: { "a": 1 } becomes { "a": 1 , "split": { ... } }. This needs the file to end with
    // that brace.
    auto setUp = generated.getChildFile("segmenter-ctx.json").loadFileAsString().trimEnd().dropLastCharacters(1) +
                 ", \"split\": { \"gpu\": 3, \"cpu\": 1 } }";
    ASSERT_TRUE(models.file("segmenter-ctx.json").replaceWithText(setUp));

    Analysis analysis;
    ASSERT_TRUE(analysis.loadModels(false)) << statusOf(analysis);
    ASSERT_NE(analysis.contextModel, nullptr);
    EXPECT_EQ((*analysis.contextModel)(std::vector<float>(2048 * 128, -11.6f)).size(), 3u);
    // Ten frames of 143 values go in and three values for each frame come out.
    EXPECT_EQ((*analysis.segmenter)(std::vector<float>(10 * 143, 0.0f), 10).size(), 30u);

    // Asked directly, a mixed segmenter whose Core ML half cannot load and
    // that has no single segmenter to fall back on reports the failure.
    analysis.segmenter = nullptr;
    // Segmenters are shared, so the instance lets go of its own above, or the call below could
    // hand that one back without loading. Deleting the single ONNX file then takes away the
    // fallback.
    models.file("segmenter-ctx.onnx").deleteFile();
    juce::String error;
    try
    {
        (void)Analysis::sharedCtxSegmenter(error);
        ADD_FAILURE() << "loaded";
    }
    catch (const std::exception& e)
    {
        EXPECT_TRUE(juce::String(e.what()).startsWith("CoreMlSegmenter: ")) << e.what();
    }
}

TEST(ModelLoading, TheWordModelsTable)
{
    struct Case
    {
        const char* name;
        std::initializer_list<const char*> copies;
        std::initializer_list<std::pair<const char*, const char*>> written;
        const char* error; // null: loads
    };
    // The first row shows that whisper.bin is looked for first. In the later rows it is present
    // but holds only "x", and the error still names another file: the other files are checked and
    // read before the Whisper model is opened.
    const Case cases[] = {
        { "nothing", {}, {}, "missing whisper.bin" },
        { "no vocabulary", { "phones.onnx", "cmudict.dict" }, { { "whisper.bin", "x" } }, "missing phones.json" },
        { "no dictionary", { "phones.onnx", "phones.json" }, { { "whisper.bin", "x" } }, "missing cmudict.dict" },
        { "no phone recogniser", { "phones.json", "cmudict.dict" }, { { "whisper.bin", "x" } }, "missing phones.onnx" },
        { "Core ML phones that do not load, no ONNX ones",
          { "phones.json", "cmudict.dict" },
          { { "whisper.bin", "x" }, { "phones.mlmodelc/", "" } },
          "the phone recogniser did not load (Core ML), and there is no phones.onnx" },
        { "unreadable vocabulary",
          { "phones.onnx", "cmudict.dict" },
          { { "whisper.bin", "x" }, { "phones.json", "[]" } },
          "unreadable phones.json or cmudict.dict" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ModelsFolder models(c.copies, c.written);
        juce::String error;
        EXPECT_EQ(Analysis::loadLyricModels(models.home.models(), error), nullptr);
        EXPECT_EQ(error, c.error);
    }

    // The word recogniser's own message, exactly as it gives it.
    ModelsFolder broken({ "phones.onnx", "phones.json", "cmudict.dict" }, { { "whisper.bin", "not a model" } });
    juce::String error;
    EXPECT_EQ(Analysis::loadLyricModels(broken.home.models(), error), nullptr);
    EXPECT_TRUE(error.startsWith("cannot load the Whisper model " + broken.file("whisper.bin").getFullPathName()))
        << error;
}

// A loader waiting for another thread's load of the same kind gives up with
// "stopped" once its own thread is asked to end, so that an instance being
// closed is not held up by another's long load. The other load is held open
// by a vocabulary file that is a pipe nobody writes to yet.
TEST(ModelLoading, AWaitingLoaderGivesUpWhenItsThreadMustEnd)
{
    ModelsFolder models({ "phones.onnx", "cmudict.dict" }, { { "whisper.bin", "x" } });
    const std::string pipe = models.file("phones.json").getFullPathName().toStdString();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    juce::String firstError;
    std::thread first([&] { Analysis::loadLyricModels(models.home.models(), firstError); });
    // Opens once the first loader has opened the pipe, holding the lock.
    int writer = ::open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);

    // A juce::Thread and not a std::thread, because the request to end that the waiting loader
    // heeds belongs to juce::Thread.
    struct Waiter : juce::Thread
    {
        explicit Waiter(juce::File f) : juce::Thread("waiting loader"), folder(std::move(f)) {}
        void run() override { loaded = Analysis::loadLyricModels(folder, error); }
        juce::File folder;
        juce::String error;
        std::shared_ptr<LyricModels> loaded;
    } waiter(models.home.models());
    // The order matters: startThread clears the exit flag, so a signal sent before it would be
    // lost.
    waiter.startThread();
    waiter.signalThreadShouldExit();
    // The pipe is still open for writing here, so the first loader cannot finish. The waiter can
    // end in this time only by giving up, and the limit of 20 s keeps a failure from hanging the
    // run.
    const bool gaveUp = waiter.waitForThreadToExit(20000);
    EXPECT_TRUE(gaveUp);

    ::close(writer); // the first loader reads an empty vocabulary
    first.join();
    if (!gaveUp)
    {
        // It loads after the first instead, from the pipe: let it read.
        writer = ::open(pipe.c_str(), O_WRONLY);
        ::close(writer);
        waiter.waitForThreadToExit(-1);
    }
    // Both threads have ended by now, so their results can be read without a lock.
    EXPECT_EQ(waiter.error, "stopped");
    EXPECT_EQ(waiter.loaded, nullptr);
    EXPECT_EQ(firstError, "unreadable phones.json or cmudict.dict");
}

#if SV_HAVE_WHISPER
TEST(ModelLoading, TheWordModelsLoadWithATrueWhisperFileAndAreShared)
{
    // The empty phones.mlmodelc cannot load, so the phone recogniser has to come from phones.onnx.
    ModelsFolder models({ "phones.onnx", "phones.json", "cmudict.dict" }, { { "phones.mlmodelc/", "" } });
    ASSERT_TRUE(svtest::writeTinyWhisperModel(models.file("whisper.bin").getFullPathName().toStdString()));
    juce::String error;
    const auto words = Analysis::loadLyricModels(models.home.models(), error);
    ASSERT_NE(words, nullptr) << error;
    EXPECT_NE(words->words, nullptr);
    EXPECT_NE(words->phones, nullptr);
    EXPECT_EQ(words->vocab.phones.size(), 6u);
    EXPECT_FALSE(words->pronunciations.empty());
    EXPECT_LE(words->pronunciations.max_load_factor(), 1.0f);
    // The first set is still held by words, and a second call must return that same object.
    EXPECT_EQ(Analysis::loadLyricModels(models.home.models(), error), words);
}
#endif

TEST(ModelLoading, WithoutTheRuntimeEveryOnnxLoaderSaysSo)
{
    // Registered a second time by the build with SORVANE_ORT_LIBRARY naming
    // a library that does not exist; in a normal run the runtime is there.
    if (std::getenv("SV_EXPECT_NO_RUNTIME") == nullptr)
        GTEST_SKIP() << "runs only where the runtime library is made unavailable";
    ASSERT_FALSE(onnxRuntimeAvailable());

    // The word models' files are all present and the vocabulary and dictionary can be parsed, so
    // the load reaches the recognisers and does not stop at a missing or unreadable file.
    ModelsFolder models(contextSet, { { "phones.onnx", "" },
                                      { "phones.json", "{\"vocab\":{\"0\":\"a\"},\"blank\":0}" },
                                      { "cmudict.dict", "la L AA1" },
                                      { "whisper.bin", "x" } });
    Analysis analysis;
    EXPECT_FALSE(analysis.loadModels(false));
    EXPECT_EQ(statusOf(analysis), "Could not load the models: ONNX Runtime could not be loaded");

    juce::String error;
    EXPECT_EQ(Analysis::sharedCtx(error), nullptr);
    EXPECT_EQ(error, "ONNX Runtime could not be loaded");
    EXPECT_EQ(Analysis::loadBreathModel(error), nullptr);
    EXPECT_EQ(error, "ONNX Runtime could not be loaded");
    // whisper.bin is no model either, yet the runtime is what gets reported, so the phone
    // recogniser is tried before the Whisper model.
    EXPECT_EQ(Analysis::loadLyricModels(models.home.models(), error), nullptr);
    EXPECT_EQ(error, "ONNX Runtime could not be loaded");
}
