#include "voicelib/words/Whisper.h"

#include "tests/support/TinyWhisperModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <random>

#if SV_HAVE_WHISPER
#include "whisper.h"

// whisper.cpp's loader does not free the tensors it has already set up when it
// refuses a file (here: a file with a missing tensor); leak checking builds
// would fail on that library fault, not on ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:whisper_model_load\n";
}

namespace
{

namespace fs = std::filesystem;

struct StopRun
{};

// A folder of its own under the system's temporary folder, removed at the end.
class WhisperTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // whisper.cpp and ggml log every load step to stderr; keep the test output readable.
        whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
        folder = fs::temp_directory_path() / ("sv-whisper-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        model = (folder / "tiny.bin").string();
        ASSERT_TRUE(svtest::writeTinyWhisperModel(model));
    }

    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A sung-like tone with a little noise: the model's words are random, the
    // audio only has to be non-silent.
    static std::vector<float> take(double seconds)
    {
        std::vector<float> samples(static_cast<size_t>(seconds * 16000));
        std::mt19937 random(7);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.3f * float(std::sin(2 * M_PI * 220 * double(i) / 16000)) +
                         0.01f * (float(random() % 2001) / 1000.0f - 1.0f);
        return samples;
    }

    static inline fs::path folder;
    static inline std::string model;
};

TEST(WhisperLanguage, NormalisesTags)
{
    const struct
    {
        const char* tag;
        const char* code;
    } cases[] = {
        { "EN-us", "en" }, { "pt_BR", "pt" }, { "de", "de" },      { "de-DE_x", "de" }, { "-en", "auto" },
        { "_en", "auto" }, { "xx", "auto" },  { "xx-US", "auto" }, { "auto", "auto" },  { "", "auto" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(voice::whisperLanguage(c.tag), c.code);
    }
}

TEST_F(WhisperTest, RunsEndToEndOnATinyModel)
{
    voice::Whisper whisper(model, 2);
    std::vector<voice::Word> lastReport;
    std::vector<double> reported;
    whisper.onWords = [&](const std::vector<voice::Word>& words, double seconds, const std::string& language) {
        EXPECT_FALSE(words.empty());
        EXPECT_EQ(language, "en");
        lastReport = words;
        reported.push_back(seconds);
    };
    std::string language = "EN-us";
    const auto words = whisper.transcribe(take(3.0), language);
    EXPECT_EQ(language, "en");

    ASSERT_FALSE(words.empty()) << "a random model still emits tokens";
    for (const auto& w : words)
    {
        EXPECT_FALSE(w.text.empty());
        EXPECT_GE(w.start, 0.0);
        EXPECT_GE(w.end, w.start);
        EXPECT_GE(w.probability, 0.0);
        EXPECT_LE(w.probability, 1.0);
    }
    // The report after the last window read the running state; the result
    // reads the context's results: both must give the same words.
    ASSERT_FALSE(reported.empty());
    EXPECT_DOUBLE_EQ(reported.back(), 3.0);
    ASSERT_EQ(lastReport.size(), words.size());
    for (size_t i = 0; i < words.size(); ++i)
    {
        EXPECT_EQ(lastReport[i].text, words[i].text);
        EXPECT_EQ(lastReport[i].start, words[i].start);
    }

    // The same object serves take after take; auto-detection reports a language.
    std::string detect;
    whisper.onWords = nullptr;
    EXPECT_NO_THROW(whisper.transcribe(take(1.0), detect));
    EXPECT_FALSE(detect.empty());
}

// whisper.cpp computes no spectrogram for empty input and would recognise the
// previous run's audio again.
TEST_F(WhisperTest, EmptyInputGivesNoWordsAfterAnotherRun)
{
    voice::Whisper whisper(model, 1);
    std::string language = "en";
    ASSERT_FALSE(whisper.transcribe(take(1.0), language).empty());
    language = "en";
    EXPECT_TRUE(whisper.transcribe({}, language).empty());
    EXPECT_EQ(language, "");
}

TEST_F(WhisperTest, StopBeforeTheFirstPassReturnsNoWords)
{
    voice::Whisper whisper(model, 1);
    int asked = 0;
    whisper.stop = [&] {
        ++asked;
        return true;
    };
    std::string language = "en";
    std::vector<voice::Word> words;
    EXPECT_NO_THROW(words = whisper.transcribe(take(3.0), language));
    EXPECT_TRUE(words.empty());
    EXPECT_GE(asked, 1);
}

TEST_F(WhisperTest, CallbackExceptionsReachTheCallerAndLeaveTheModelUsable)
{
    voice::Whisper whisper(model, 1);
    std::string language = "en";
    whisper.onWords = [](const std::vector<voice::Word>&, double, const std::string&) { throw StopRun {}; };
    EXPECT_THROW(whisper.transcribe(take(1.0), language), StopRun);

    whisper.onWords = nullptr;
    whisper.stop = []() -> bool { throw StopRun {}; };
    EXPECT_THROW(whisper.transcribe(take(1.0), language), StopRun);

    whisper.stop = nullptr;
    EXPECT_FALSE(whisper.transcribe(take(1.0), language).empty());
}

// Files that must not load, each with the reason the error names.
TEST_F(WhisperTest, UnusableModelFilesGiveAClearError)
{
    const auto full = fs::file_size(model);
    auto cutCopy = [&](const std::string& name, uintmax_t size) {
        const auto path = (folder / name).string();
        fs::copy_file(model, path, fs::copy_options::overwrite_existing);
        fs::resize_file(path, size);
        return path;
    };
    auto variant = [&](const std::string& name, svtest::TinyWhisperModel options) {
        const auto path = (folder / name).string();
        EXPECT_TRUE(svtest::writeTinyWhisperModel(path, options));
        return path;
    };
    auto text = [&](const std::string& name, const std::string& content) {
        const auto path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    };
    svtest::TinyWhisperModel noBlank, fewHeads, noWeights, missingTensor;
    noBlank.withBlankToken = false;
    fewHeads.textHeads = 8;
    noWeights.withWeights = false;
    missingTensor.omitLastTensor = true;

    const struct
    {
        std::string path;
        std::string reason;
    } cases[] = {
        { (folder / "absent.bin").string(), "the file cannot be opened" },
        { text("empty.bin", ""), "the file is cut short" },
        { text("foreign.bin", "RIFF\x24\0\0\0WAVEfmt "), "not a whisper.cpp model" },
        { cutCopy("cut-header.bin", 30), "the file is cut short" },
        { cutCopy("cut-filters.bin", 1000), "the file is cut short" },
        { cutCopy("cut-vocabulary.bin", 70000), "the file is cut short" },
        { cutCopy("cut-weights.bin", full - 1000), "the file is cut short" },
        { cutCopy("cut-last-byte.bin", full - 1), "the file is cut short" },
        { SV_SHARED_DIR "/fixtures/whisper/for-tests-ggml-tiny.bin", "the file holds no weights" },
        { variant("no-weights.bin", noWeights), "the file holds no weights" },
        { variant("no-blank.bin", noBlank), "no token \" \"" },
        { variant("few-heads.bin", fewHeads), "too few layers or heads" },
        { variant("missing-tensor.bin", missingTensor), "whisper.cpp refused it" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        try
        {
            voice::Whisper whisper(c.path, 1);
            ADD_FAILURE() << "loaded";
        }
        catch (const std::runtime_error& e)
        {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("Whisper: cannot load the Whisper model " + c.path + ": ", 0), 0u) << message;
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
}

} // namespace
#endif
