/*
 * Checks the reader that fills a phone vocabulary from a JSON file, placing each text at the index
 * given by its key. The accepted files show which oddities are tolerated, and the refused ones
 * show what is left in the vocabulary afterwards. That differs by failure: some refusals leave the
 * old contents alone, while others have already cleared the phones.
 */
#include "voicelib/phones/PhoneVocab.h"

#include "tests/voicelib/phones/TextFile.h"

#include <gtest/gtest.h>

namespace
{

using Phones = std::vector<std::string>;

TEST(ReadPhoneVocab, ReadsIdsTextsAndBlank)
{
    // The highest accepted id sets the length, so ids 0 and 3 give four entries with two empty
    // ones between. In the wrapping case 4294967296 is 2^32 and would land on id 0, and
    // -4294967295 would land on id 1, replacing both good entries.
    const struct
    {
        const char* name;
        const char* json;
        Phones phones;
        int blank;
    } cases[] = {
        { "plain object, ids out of order",
          R"({"blank": 0, "vocab": {"2": "t\u0283", "0": "<blank>", "1": "a"}})",
          { "<blank>", "a", "tu0283" },
          0 }, // no escape is decoded
        { "gaps stay empty; blank after the vocabulary",
          R"({"vocab": {"0": "<pad>", "3": "s"}, "blank": 3})",
          { "<pad>", "", "", "s" },
          3 },
        { "a backslash makes the next character literal",
          R"({"vocab": {"0": "a\"b", "1": "c\\d"}})",
          { "a\"b", "c\\d" },
          7 },
        { "ids outside 0..100000 are skipped; a non-number key is id 0",
          R"({"vocab": {"-1": "x", "100001": "y", "zz": "z", "1": "w"}})",
          { "z", "w" },
          7 },
        { "ids beyond int range are skipped, not wrapped onto small ids",
          R"({"vocab": {"0": "a", "1": "b", "4294967296": "s", "-4294967295": "h", "99999999999999999999": "x"},
              "blank": 1})",
          { "a", "b" },
          1 },
        { "blank at the edges of int range", R"({"vocab": {"0": "a"}, "blank": -2147483647})", { "a" }, -2147483647 },
        { "the scan ends at the closing brace",
          R"({"vocab": {"0": "a"}, "other": {"5": "b"}, "blank": 2})",
          { "a" },
          2 },
        { "an entry without its colon ends the scan, keeping what was read",
          R"({"vocab": {"0": "a", "1" "b"}})",
          { "a" },
          7 },
        { "UTF-8 texts pass through",
          "{\"vocab\": {\"0\": \"\xc9\x95\", \"1\": \"t\xc9\x95\xca\xb0\"}}",
          { "\xc9\x95", "t\xc9\x95\xca\xb0" },
          7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextFile file("phones.json", c.json);
        voice::PhoneVocab vocab;
        // None of the files names 7 as its blank, so a 7 afterwards proves that the field was not
        // written.
        vocab.blank = 7; // kept when the file names no blank
        EXPECT_TRUE(voice::readPhoneVocab(vocab, file.path()));
        EXPECT_EQ(vocab.phones, c.phones);
        EXPECT_EQ(vocab.blank, c.blank);
    }
}

TEST(ReadPhoneVocab, RefusesFilesWithoutEntries)
{
    const voice::PhoneVocab before { { "old" }, 5 };

    // The same object passes through the next three refusals, so each check also relies on the
    // earlier calls having left it alone.
    voice::PhoneVocab vocab = before;
    EXPECT_FALSE(voice::readPhoneVocab(vocab, "/nonexistent/phones.json"));
    EXPECT_EQ(vocab.phones, before.phones);

    TextFile noKey("nokey.json", R"({"phones": {"0": "a"}})");
    EXPECT_FALSE(voice::readPhoneVocab(vocab, noKey.path()));
    EXPECT_EQ(vocab.phones, before.phones) << "untouched without a \"vocab\" key";

    // Here the key exists but holds no object, and the old phones are gone after the refusal,
    // unlike in the case above.
    TextFile noObject("noobject.json", R"({"vocab": [], "blank": 1})");
    EXPECT_FALSE(voice::readPhoneVocab(vocab, noObject.path()));
    EXPECT_TRUE(vocab.phones.empty());

    // Restores the old phones, since the call above emptied them and the check below would
    // otherwise prove nothing.
    vocab = before;
    TextFile emptyObject("emptyobject.json", R"({"vocab": {}})");
    EXPECT_FALSE(voice::readPhoneVocab(vocab, emptyObject.path()));
    EXPECT_TRUE(vocab.phones.empty());

    // A blank that does not fit an int would wrap onto some phone's id.
    for (const char* blank : { "2147483648", "4294967296", "-99999999999" })
    {
        // The entries in this file are valid and come before the blank, yet the old phones must
        // survive. The range of the blank therefore has to be settled before the result replaces
        // them. As 32 bits, 4294967296 would become 0, the id of a real entry.
        SCOPED_TRACE(blank);
        vocab = before;
        TextFile wraps("blankwraps.json",
                       std::string(R"({"vocab": {"0": "<blank>", "1": "a"}, "blank": )") + blank + "}");
        EXPECT_FALSE(voice::readPhoneVocab(vocab, wraps.path()));
        EXPECT_EQ(vocab.phones, before.phones);
        EXPECT_EQ(vocab.blank, before.blank);
    }
}

} // namespace
