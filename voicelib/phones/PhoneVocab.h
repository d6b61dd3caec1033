#pragma once

#include <string>
#include <vector>

namespace voice
{

/** The phone recogniser's vocabulary: the IPA text (UTF-8) of each output id.
    Texts that begin with "<" are the model's special tokens, never phones. */
struct PhoneVocab
{
    std::vector<std::string> phones; ///< index = output id; gaps are empty texts
    int blank = 0;                   ///< output id of the CTC blank
};

/** Reads the "vocab" object (decimal ids to phone texts) and the "blank"
    number of phones.json. The file is scanned for those two keys, not parsed
    as general JSON; a backslash makes the next character literal, no other
    escape is decoded; ids outside 0..100000 (however many digits they have)
    are skipped. Returns false when the file cannot be opened, has no "vocab"
    key, or names a "blank" beyond int range (vocab untouched), and false with
    vocab.phones emptied when no entry is found. */
bool readPhoneVocab(PhoneVocab& vocab, const std::string& path);

} // namespace voice
