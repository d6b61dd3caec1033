// The phone vocabulary reader ("phones.json"), then what the phones worker
// does with the vocabulary: noise phones and phones at notes over a fixed run
// of recognised ids that names every id the file gave, the blank and a few
// beyond.

#include "fuzz/FuzzTargets.h"
#include "fuzz/InputFile.h"

#include "voicelib/phones/NoisePhones.h"
#include "voicelib/phones/PhoneAlignment.h"
#include "voicelib/phones/PhoneVocab.h"

#include <algorithm>

namespace svfuzz
{

std::string phoneVocab(const uint8_t* data, size_t size)
{
    static InputFile file;
    const std::string& path = file.write(data, size);
    voice::PhoneVocab vocab;
    if (!voice::readPhoneVocab(vocab, path))
        return {};
    if (vocab.phones.size() > 100001)
        return "readPhoneVocab kept an id beyond 100000";

    // Each id twice (a run), the blank between them, then ids past the end.
    std::vector<int> ids;
    const int count = static_cast<int>(std::min<size_t>(vocab.phones.size(), 2000));
    for (int id = -1; id < count + 2; ++id)
        ids.insert(ids.end(), { id, id, vocab.blank });
    voice::noisePhones(ids, vocab);
    const double seconds = static_cast<double>(ids.size()) * 0.02;
    std::vector<double> starts, ends;
    for (double t = 0.0; t < seconds; t += 0.5)
    {
        starts.push_back(t);
        ends.push_back(t + 0.4);
    }
    for (const auto& note : voice::alignPhones(ids, vocab, starts, ends, 0.06, 0.2))
    {
        voice::noteOnsetLabel(note);
        voice::notePhoneText(note);
    }
    return {};
}

} // namespace svfuzz
