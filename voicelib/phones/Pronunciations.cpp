/*
 * Builds the dictionary in one pass over the lines, appending to what dict already holds, so a
 * second file adds pronunciations rather than replacing them.
 */
#include "voicelib/phones/Pronunciations.h"

#include <fstream>
#include <sstream>

namespace voice
{

bool readPronunciations(Pronunciations& dict, const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string word;
        if (!(fields >> word))
            continue;
        if (word.find('(') != std::string::npos && word.back() == ')')
            word.erase(word.find('('));
        std::vector<std::string> symbols;
        for (std::string s; fields >> s;)
            symbols.push_back(std::move(s));
        // Tested before dict[word] is touched, because that lookup would create an entry with no
        // pronunciations.
        if (symbols.empty())
            continue;
        dict[word].push_back(std::move(symbols));
    }
    return !dict.empty();
}

} // namespace voice
