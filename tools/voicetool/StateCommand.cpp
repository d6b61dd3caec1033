// state: a plug-in state read and written again through the project's own
// reader and writer, optionally with every note corrected onto the key and
// with harmony voices added as the window's add menu adds them.
#include "tools/voicetool/Commands.h"

#include "editing/HarmonyVoice.h"

#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace voicetool
{
namespace
{
/** The plug-in's own bytes of a state as a VST3 host keeps it: the VST3
    wrapper appends a trailer (8 zero bytes, its private data, that data's
    size as a little-endian int64 and "JUCEPrivateData") and takes it off
    again before the plug-in reads the state. It is taken off here the
    same way, so the reader finds the index at the state's end, as the
    plug-in does; bytes without the trailer are the plug-in's as they are. */
size_t pluginStateSize(const juce::MemoryBlock& bytes)
{
    static constexpr char marker[] = "JUCEPrivateData";
    constexpr size_t markerBytes = sizeof(marker) - 1;
    const size_t size = bytes.getSize();
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    if (size < markerBytes + 16 || std::memcmp(data + size - markerBytes, marker, markerBytes) != 0)
        return size;
    uint64_t privateBytes = 0;
    for (size_t i = 0; i < 8; ++i)
        privateBytes |= static_cast<uint64_t>(data[size - markerBytes - 8 + i]) << (8 * i);
    const uint64_t trailer = privateBytes + markerBytes + 16;
    return trailer <= size ? static_cast<size_t>(size - trailer) : size;
}
} // namespace

int runState(const Args& given)
{
    Args args = given;
    const std::string out = takeOption(args, "--out", "");
    const bool correctEveryNote = takeFlag(args, "--correct-all");
    // Each --harmony INTERVAL (scale steps: 2 a third above, -7 an octave below).
    std::vector<int> harmonies;
    while (std::find(args.begin(), args.end(), "--harmony") != args.end())
    {
        if (std::find(args.begin(), args.end(), "--harmony") + 1 == args.end())
            return usageError("state");
        const std::string interval = takeOption(args, "--harmony", "");
        char* end = nullptr;
        const long steps = std::strtol(interval.c_str(), &end, 10);
        if (end == interval.c_str() || *end != '\0' || steps < -9 || steps > 9)
        {
            std::fprintf(stderr, "voicetool state: --harmony takes scale steps from -9 to 9, not %s\n",
                         interval.c_str());
            return 1;
        }
        harmonies.push_back(static_cast<int>(steps));
    }
    if (args.size() != 1)
        return usageError("state");

    juce::MemoryBlock bytes;
    if (!juce::File(juce::String::fromUTF8(args[0].c_str())).loadFileAsData(bytes))
    {
        std::fprintf(stderr, "voicetool state: cannot read %s\n", args[0].c_str());
        return 1;
    }
    // A VST3 host keeps its wrapper's trailer after the plug-in's bytes.
    auto read = readProjectState(bytes.getData(), pluginStateSize(bytes), ProjectValues {});
    if (read.outcome != ProjectStateRead::Outcome::read)
    {
        std::fprintf(stderr, "voicetool state: %s\n",
                     read.outcome == ProjectStateRead::Outcome::newer        ? "a state of a newer version: left as it is"
                     : read.outcome == ProjectStateRead::Outcome::unreadable ? read.damage.toRawUTF8()
                                                                             : "not a plug-in state");
        return 1;
    }
    auto& state = read.state;
    std::printf("version: %d\n", read.version);
    // What the window's notice tells the user of a damaged project, and what
    // the log says of it.
    if (read.damage.isNotEmpty())
        std::printf("damaged: %s\n", read.damage.toRawUTF8());
    for (const auto& notice : read.notices)
        std::printf("notice: %s\n", notice.toRawUTF8());
    if (state.result == nullptr)
    {
        std::printf("transcription: none\n");
        if (correctEveryNote)
        {
            std::fprintf(stderr, "voicetool state: no transcription to edit\n");
            return 1;
        }
    }
    else
    {
        const auto& r = *state.result;
        std::printf("transcription: %zu notes from %s, %.2f s at %.2f s\n", r.notes.size(), r.name.c_str(), r.length,
                    r.offset);
        std::printf("key: %s\n", r.keyFound ? (std::to_string(r.key.root % 12) + (r.key.minor ? " minor" : " major")).c_str()
                                            : "none found");
    }
    if (correctEveryNote)
        state.edits = correctAll(*state.result);
    for (const int interval : harmonies)
    {
        if (state.voices.size() >= harmony::kMaxVoices)
        {
            std::fprintf(stderr, "voicetool state: a track has at most %zu harmony voices\n", harmony::kMaxVoices);
            return 1;
        }
        // Singing every note, as the add menu adds a voice with no note selected.
        state.voices.push_back(harmony::newVoice(state.voices, interval, {}));
    }
    std::printf("edits: %zu\n", state.edits.size());
    std::printf("voices: %zu\n", state.voices.size());
    juce::String embedded = "none";
    if (const auto* e = state.embedded.get())
    {
        embedded = juce::String::formatted("%.2f s at %.0f Hz, %d channel(s)",
                                           static_cast<double>(e->channel0.size()) / e->sampleRate, e->sampleRate,
                                           e->channel1.empty() ? 1 : 2);
        if (e->damagedStretches > 0)
            embedded += juce::String::formatted(", damaged: %.2f s silent from %.2f s",
                                                static_cast<double>(e->lostSamples) / e->sampleRate,
                                                static_cast<double>(e->firstLostSample) / e->sampleRate);
    }
    std::printf("embedded take: %s\n", embedded.toRawUTF8());

    if (out.empty())
        return 0;
    EmbeddedTakeCache cache;
    const auto written = writeProjectState(state, cache);
    if (!juce::File(juce::String::fromUTF8(out.c_str())).replaceWithData(written.getData(), written.getSize()))
    {
        std::fprintf(stderr, "voicetool state: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("wrote: %s (%zu bytes)\n", out.c_str(), written.getSize());
    return 0;
}

} // namespace voicetool
