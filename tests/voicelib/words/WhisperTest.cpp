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

// What onWords reports and the syllables made while words arrive are cut off
// at. Reports below 100 % need more than one 30 s window, too slow to run
// through a model here.
TEST(WhisperHeardSeconds, IsTheInputsLengthTimesThePercentNoFurtherThanItsEnd)
{
    const struct
    {
        const char* label;
        size_t samples;
        int percent;
        double seconds;
    } cases[] = {
        { "nothing heard yet", 320000, 0, 0.0 },
        { "37 % of 20 s", 320000, 37, 7.4 },
        { "half of 20 s", 320000, 50, 10.0 },
        { "37 % of 1.5 s", 24000, 37, 0.555 },
        { "all of 20 s", 320000, 100, 20.0 },
        { "101 % stops at the end", 320000, 101, 20.0 },
        { "the last window's 315 % of 6 s: the cut-off at the take's end", 96000, 315, 6.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(voice::whisperHeardSeconds(c.samples, c.percent), c.seconds, 1e-9);
    }
}

// One thread: whisper.cpp's threads meet at spinning barriers, so two of them
// beside another test on a two-core machine wait out each other's time slices
// for most of the run (the model at the check's edges below runs on two).
TEST_F(WhisperTest, RunsEndToEndOnATinyModel)
{
    voice::Whisper whisper(model, 1);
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

    // whisper.cpp's progress passes 100 % where its window reaches past the
    // end of the audio (to 315 % for these 6 s): the time heard stops at the
    // end, or the syllables' cut-off would lie beyond the take.
    std::vector<double> heard;
    whisper.onWords = [&](const std::vector<voice::Word>&, double seconds, const std::string&) {
        heard.push_back(seconds);
    };
    whisper.transcribe(take(6.0), language);
    ASSERT_FALSE(heard.empty());
    for (double seconds : heard)
        EXPECT_LE(seconds, 6.0);
    EXPECT_DOUBLE_EQ(heard.back(), 6.0);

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

// Writes into a file in place: hyper-parameter i sits at byte 4 + 4 i.
void patchInt32(const std::string& path, std::streamoff offset, int32_t value)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    const uint32_t u = static_cast<uint32_t>(value);
    const char b[4] = { char(u & 0xff), char(u >> 8 & 0xff), char(u >> 16 & 0xff), char(u >> 24 & 0xff) };
    f.seekp(offset);
    f.write(b, 4);
}

// Appends one tensor record. Its data is left as a hole in the file, so a
// record of gigabytes costs nothing on disk.
void appendRecord(const std::string& path, const std::string& name, const std::vector<int32_t>& sizes, int32_t type,
                  uint64_t dataBytes)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        auto int32 = [&out](int32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); }; // little-endian host
        int32(static_cast<int32_t>(sizes.size()));
        int32(static_cast<int32_t>(name.size()));
        int32(type);
        for (const int32_t n : sizes)
            int32(n);
        out << name;
    }
    fs::resize_file(path, fs::file_size(path) + dataBytes);
}

void expectRefused(const std::string& path, const std::string& reason)
{
    try
    {
        voice::Whisper whisper(path, 1);
        ADD_FAILURE() << "loaded";
    }
    catch (const std::runtime_error& e)
    {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind("cannot load the Whisper model " + path + ": ", 0), 0u) << message;
        EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
}

// Files that must not load, each with the reason the error names. None may
// reach whisper.cpp: it aborts on some, crashes on the first run of others, and
// leaks the weights it sized from the header when it refuses one itself (the
// sanitizer build checks leaks).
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
    svtest::TinyWhisperModel noBlank, fewHeads, noWeights, missingTensor, f32, shortAudio, tinyText, longText;
    noBlank.withBlankToken = false;
    fewHeads.textHeads = 8;
    noWeights.withWeights = false;
    missingTensor.omitLastTensor = true;
    f32.ftype = 0;
    shortAudio.audioCtx = 1499;
    tinyText.textCtx = 2;
    longText.textCtx = 449;
    // A header with one field changed and no weights: refused before the records.
    const std::string headerOnly = variant("header-only.bin", noWeights);
    auto header = [&](const std::string& name, std::vector<std::pair<int, int32_t>> fields) {
        const auto path = (folder / name).string();
        fs::copy_file(headerOnly, path, fs::copy_options::overwrite_existing);
        for (const auto& [field, value] : fields)
            patchInt32(path, 4 + 4 * field, value);
        return path;
    };
    enum
    {
        vocab,
        audioCtx,
        audioState,
        audioHeads,
        audioLayers,
        textCtx,
        textState,
        textHeads,
        textLayers,
        mels,
        ftype
    };
    // A valid header followed by the given records.
    struct Record
    {
        std::string name;
        std::vector<int32_t> sizes;
        int32_t type;
        uint64_t bytes;
    };
    auto records = [&](const std::string& name, const std::vector<Record>& list) {
        const auto path = (folder / name).string();
        fs::copy_file(headerOnly, path, fs::copy_options::overwrite_existing);
        for (const auto& r : list)
            appendRecord(path, r.name, r.sizes, r.type, r.bytes);
        return path;
    };
    const Record lnBias { "decoder.ln.bias", { 64 }, 0, 256 };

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
        { headerOnly, "the file holds no weights" },
        { variant("no-blank.bin", noBlank), "no token \" \"" },
        { variant("few-heads.bin", fewHeads), "too few layers or heads" },
        { variant("missing-tensor.bin", missingTensor), "tensor \"decoder.ln.bias\" is missing" },
        // Models whisper.cpp loads whose first run asserts or writes past a buffer.
        { variant("all-f32.bin", f32), "all F32" },
        { variant("audio-ctx-1499.bin", shortAudio), "audio context is 1499 positions; word timing needs 1500" },
        { variant("text-ctx-2.bin", tinyText), "text context is 2, outside 10..448" },
        { header("text-ctx-9.bin", { { textCtx, 9 } }), "text context is 9" },
        { variant("text-ctx-449.bin", longText), "text context is 449" },
        // Hyper-parameters beyond the largest published model.
        { header("vocab.bin", { { vocab, 51863 } }), "vocabulary size 51863" },
        { header("width.bin", { { audioState, 1281 }, { textState, 1281 } }), "width is 1281, outside 1..1280" },
        { header("widths-differ.bin", { { textState, 128 } }), "widths differ" },
        { header("audio-heads.bin", { { audioHeads, 21 } }), "encoder heads is 21" },
        { header("text-heads.bin", { { textHeads, 32 } }), "decoder heads is 32" },
        { header("heads-divide.bin", { { audioHeads, 5 } }), "heads do not divide its width" },
        { header("audio-layers.bin", { { audioLayers, 33 } }), "encoder layers is 33" },
        { header("text-layers.bin", { { textLayers, 0 } }), "decoder layers is 0" },
        { header("mels.bin", { { mels, 129 } }), "mel bands is 129" },
        // Weight types whisper.cpp aborts on, and a block size that does not fit the width.
        { header("ftype-4.bin", { { ftype, 4 } }), "weight type 4 is not one" },
        { header("ftype-6.bin", { { ftype, 6 } }), "weight type 6 is not one" },
        { header("ftype-28.bin", { { ftype, 28 } }), "weight type 28 is not one" },
        { header("ftype-2443.bin", { { ftype, 2443 } }), "weight type 2443 is not one" },
        { header("ftype-negative.bin", { { ftype, -1 } }), "weight type -1 is not one" },
        { header("q4k-width-64.bin", { { ftype, 12 } }), "blocks of 256, which do not divide its width 64" },
        // Tensor records whisper.cpp would refuse only after sizing the weights, or misread.
        { records("unknown-tensor.bin", { { "decoder.blocks.4.attn.query.weight", { 64, 64 }, 1, 8192 } }),
          "tensor \"decoder.blocks.4.attn.query.weight\" is not part of a whisper.cpp model of this size" },
        { records("unreadable-name.bin", { { std::string("dec\0der", 7), { 64 }, 0, 256 } }), "unreadable name" },
        { records("twice.bin", { lnBias, lnBias }), "tensor \"decoder.ln.bias\" appears twice" },
        { records("shape.bin", { { "decoder.ln.bias", { 64, 1, 1, 2 }, 0, 512 } }),
          "has the shape [64, 1, 1, 2]; whisper.cpp expects [64, 1, 1, 1]" },
        { records("type.bin", { { "decoder.ln.bias", { 64 }, 1, 128 } }), "is stored as F16; whisper.cpp expects F32" },
        { records("zero-size.bin", { { "decoder.ln.bias", { 0 }, 0, 0 } }), "a tensor record is damaged" },
        // 64 x 256 x 1 x 262145 elements: 2^32 + 2^14, which whisper.cpp's int32
        // count wraps to exactly the 64 x 256 it expects of this tensor, so it
        // reads a 262145th of the data and takes the rest for further records.
        { records("count-wraps.bin", { { "decoder.blocks.0.mlp.0.weight",
                                         { 64, 256, 1, 262145 },
                                         1,
                                         ((uint64_t(1) << 32) + (1 << 14)) * 2 } }),
          "element count does not fit whisper.cpp's 32-bit count" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        expectRefused(c.path, c.reason);
    }
}

// The edges of what the check accepts, in one model (runs are slow under the
// sanitizers): the smallest text context and a quantised weight type load and run.
TEST_F(WhisperTest, AModelAtTheEdgesOfTheCheckLoadsAndRuns)
{
    svtest::TinyWhisperModel edges;
    edges.textCtx = 10;
    edges.ftype = 7; // Q8_0
    const auto path = (folder / "edges.bin").string();
    ASSERT_TRUE(svtest::writeTinyWhisperModel(path, edges));
    voice::Whisper whisper(path, 2);
    std::string language = "en";
    EXPECT_NO_THROW(whisper.transcribe(take(1.0), language));
}

} // namespace
#endif
