// The pronunciation dictionary reader ("cmudict.dict"), then the onset labels
// of its first words through the dictionary, as the syllable finder asks for
// them: one label per spelled syllable, whatever the entries hold.

#include "fuzz/FuzzTargets.h"
#include "fuzz/InputFile.h"

#include "voicelib/phones/OnsetLabels.h"
#include "voicelib/phones/Pronunciations.h"
#include "voicelib/phones/SpelledSyllables.h"

namespace svfuzz
{

std::string pronunciations(const uint8_t* data, size_t size)
{
    static InputFile file;
    const std::string& path = file.write(data, size);
    voice::Pronunciations dict;
    if (!voice::readPronunciations(dict, path))
        return {};
    int asked = 0;
    for (const auto& [word, entries] : dict)
    {
        if (++asked > 64)
            break;
        if (entries.empty())
            return "readPronunciations kept a word without a pronunciation";
        const auto syllables = voice::spellSyllables(word, "en");
        const auto labels = voice::syllableOnsets(word, syllables, "en", &dict);
        if (labels.size() != syllables.size())
            return "syllableOnsets gave " + std::to_string(labels.size()) + " labels for " +
                   std::to_string(syllables.size()) + " syllables";
    }
    return {};
}

} // namespace svfuzz
