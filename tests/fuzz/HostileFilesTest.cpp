// Files that the readers of outside files once accepted although they must not
// (found by an independent fuzzing run, kept in the shared fixtures' hostile
// folder). Each is refused now, for the reason named; a file added to that
// folder fails here until it is given its reader and reason.

#include "voicelib/notes/Json.h"
#include "voicelib/phones/PhoneVocab.h"
#include "voicelib/segment/LearnedDecode.h"
#include "voicelib/words/Whisper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>

namespace
{

namespace fs = std::filesystem;

enum class Reader
{
    wordModel,
    json,
    segmenterSetUp,
    phoneVocab,
};

// The reader's refusal, or an empty string when it accepted the file.
std::string refusal(Reader reader, const std::string& path)
{
    switch (reader)
    {
    case Reader::wordModel:
        try
        {
            voice::Whisper whisper(path, 1);
            return {};
        }
        catch (const std::runtime_error& e)
        {
            return e.what();
        }
    case Reader::json:
    {
        voice::JsonValue root;
        return voice::readJsonFile(path, root) ? "" : "not JSON";
    }
    case Reader::segmenterSetUp:
    {
        const voice::LearnedDecode before;
        voice::LearnedDecode decode;
        if (voice::readLearnedDecode(path, decode))
            return {};
        // Refused without taking any of the file's numbers.
        EXPECT_EQ(decode.min_gap, before.min_gap);
        EXPECT_EQ(decode.onset, before.onset);
        return "no decoding";
    }
    case Reader::phoneVocab:
    {
        voice::PhoneVocab vocab;
        vocab.phones = { "kept" };
        vocab.blank = 5;
        if (voice::readPhoneVocab(vocab, path))
            return {};
        EXPECT_EQ(vocab.phones, std::vector<std::string> { "kept" });
        EXPECT_EQ(vocab.blank, 5);
        return "unreadable phones.json";
    }
    }
    return {};
}

TEST(HostileFiles, EveryOneIsRefused)
{
    const fs::path folder = fs::path(SV_SHARED_DIR) / "fixtures" / "hostile";
    const struct
    {
        const char* file;
        Reader reader;
        const char* reason;
    } cases[] = {
        { "whisper-ftype4.bin", Reader::wordModel, "weight type 4 is not one this build's whisper.cpp can load" },
        { "whisper-ftype-abort-fuzzed.bin", Reader::wordModel, "weight type 19881443 is not one" },
        { "whisper-ftype2-q4_0-state16.bin", Reader::wordModel, "blocks of 32, which do not divide its width 16" },
        { "whisper-ftype15-iq2_xxs-state16.bin", Reader::wordModel, "blocks of 256, which do not divide its width 16" },
        { "whisper-huge-hparams-abort.bin", Reader::wordModel, "width is 16384, outside 1..1280" },
        { "json-overflow-reads-as-zero.json", Reader::json, "not JSON" },
        { "json-underflow-reads-as-inf.json", Reader::json, "not JSON" },
        { "segmenter-min_gap-1e399-accepted.json", Reader::segmenterSetUp, "no decoding" },
        { "phones-id-wrap.json", Reader::phoneVocab, "unreadable phones.json" },
    };
    std::set<std::string> covered;
    for (const auto& c : cases)
    {
        const std::string path = (folder / c.file).string();
        SCOPED_TRACE(path);
        ASSERT_TRUE(fs::is_regular_file(path));
        covered.insert(c.file);
        const std::string message = refusal(c.reader, path);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        if (c.reader == Reader::wordModel)
        {
            EXPECT_EQ(message.rfind("cannot load the Whisper model " + path + ": ", 0), 0u) << message;
        }
    }
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "README.md")
        {
            EXPECT_EQ(covered.count(entry.path().filename().string()), 1u)
                << entry.path() << " has no reader and reason here";
        }
}

} // namespace
