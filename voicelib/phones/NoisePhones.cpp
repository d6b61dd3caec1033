/*
 * Looks up the phone of each frame's id in two fixed sets and collects the frame times, a sibilant
 * going into both lists and other noise into one.
 */
#include "voicelib/phones/NoisePhones.h"

#include <set>
#include <string>

namespace voice
{

retune::NoisePhones noisePhones(const std::vector<int>& ids, const PhoneVocab& vocab)
{
    static const std::set<std::string> sibilants = { "s", "z",  "ʃ",   "ʒ",  "ts",  "tʃ",  "dʒ", "ç", "ɕ",
                                                     "ʂ", "tɕ", "tɕʰ", "tʂ", "tʂʰ", "tsʰ", "ʐ",  "dz" };
    static const std::set<std::string> otherNoise = {
        "f", "θ", "h", "x", "t", "k", "p", "tʰ", "kʰ", "pʰ", "b", "d", "g"
    };
    retune::NoisePhones out;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        const int id = ids[i];
        // Must come before the lookup below, which would otherwise read outside the phone table.
        if (id < 0 || static_cast<size_t>(id) >= vocab.phones.size() || id == vocab.blank)
            continue;
        const std::string& phone = vocab.phones[static_cast<size_t>(id)];
        // Frames are 20 ms apart, so index 150 stands for 3.0 s; the rising index keeps both lists
        // ascending.
        const double t = static_cast<double>(i) * 0.02;
        if (sibilants.count(phone) > 0)
        {
            out.sibilant.push_back(t);
            out.noise.push_back(t);
        }
        else if (otherNoise.count(phone) > 0)
            out.noise.push_back(t);
    }
    return out;
}

} // namespace voice
