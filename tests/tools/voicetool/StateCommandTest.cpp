// voicetool's state command, run as a user runs it, on a saved project whose
// embedded take has a damaged frame and on bytes that are no project: the
// tool says what the window's notice says of them, never a sound reading.
#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"
#include "project/StateIndex.h"

#include "tests/support/ProcessRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

svtest::ProcessRun runVoicetool(std::vector<std::string> args)
{
    args.insert(args.begin(), SV_VOICETOOL);
    return svtest::runProcess(args);
}

/** A saved project of three notes over a 12 s take embedded at 8 kHz, with
    one byte changed in a FLAC frame of the take's middle. */
juce::MemoryBlock projectWithADamagedTakeFrame()
{
    auto result = std::make_shared<AnalysisResult>();
    result->name = "playback";
    result->length = 12.0;
    for (int i = 0; i < 3; ++i)
    {
        voice::Note n;
        n.start = 1.0 + 3.0 * i;
        n.length = 2.0;
        n.key = 60 + 2 * i;
        n.velocity = 90;
        n.pitch = 60.0 + 2 * i;
        result->notes.push_back(n);
    }
    ProjectState s;
    s.result = result;
    auto mid = std::make_shared<std::vector<float>>(12 * 8000);
    for (size_t i = 0; i < mid->size(); ++i)
        (*mid)[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / 8000.0));
    s.embedTake = { mid, nullptr, 8000.0 };
    EmbeddedTakeCache cache;
    juce::MemoryBlock state = writeProjectState(s, cache);
    auto* bytes = static_cast<uint8_t*>(state.getData());
    const stateindex::Found index = stateindex::findIndex(bytes, state.getSize());
    const size_t from = index.starts[stateindex::embeddedTake], to = index.starts[stateindex::embeddedTake + 1];
    bytes[from + (to - from) / 2] ^= 0x10;
    return state;
}
} // namespace

TEST(VoicetoolState, SaysWhatTheWindowSaysOfADamagedOrUnreadableState)
{
    const auto dir = fs::temp_directory_path() / ("sv-voicetool-state-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto write = [&dir](const std::string& name, const void* data, size_t size) {
        const auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        return path;
    };

    // What the window's notice shows is the reader's account of the damage.
    const juce::MemoryBlock damaged = projectWithADamagedTakeFrame();
    const ProjectStateRead read = readProjectState(damaged.getData(), damaged.getSize(), ProjectValues {});
    ASSERT_TRUE(read.damage.contains("of the take's audio from")) << read.damage;
    auto run = runVoicetool({ "state", write("damaged.state", damaged.getData(), damaged.getSize()) });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("damaged: " + read.damage.toStdString() + "\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("s silent from"), std::string::npos) << "on the embedded take's line\n" << run.output;

    // Bytes that are no project: the reason, and a failure.
    const std::string riff("RIFF\x24\0\0\0WAVEfmt ", 16);
    run = runVoicetool({ "state", write("other.state", riff.data(), riff.size()) });
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("voicetool state: This track's saved project could not be read: its first bytes are "
                              "not a Sorvane Voriz project's."),
              std::string::npos)
        << run.output;
    fs::remove_all(dir);
}

// A VST3 host keeps the plug-in's bytes followed by its wrapper's trailer
// (8 zero bytes, the wrapper's own data, that data's size and
// "JUCEPrivateData"), which the wrapper takes off before the plug-in reads
// the state. The tool once read the trailer as part of the state: the index
// at the state's end was not found, and a project whose edit count was
// damaged lost its edits there, unsaid, where the window read both. It says
// of the host's file exactly what it says of the plug-in's bytes.
TEST(VoicetoolState, ReadsAStateAsAVst3HostSavesItAsThePluginDoes)
{
    const auto dir = fs::temp_directory_path() / ("sv-voicetool-host-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    juce::MemoryBlock state = projectWithADamagedTakeFrame();
    auto* bytes = static_cast<uint8_t*>(state.getData());
    const stateindex::Found index = stateindex::findIndex(bytes, state.getSize());
    bytes[index.starts[stateindex::edits] + 3] ^= 0x80; // the edit count below 0

    const std::string plugin(static_cast<const char*>(state.getData()), state.getSize());
    const std::string privateData("\x01\x0fJUCEPrivateData\0\x01\x06Bypass\0\x05\x01\x03", 29);
    std::string host = plugin + std::string(8, '\0') + privateData;
    for (int i = 0; i < 8; ++i)
        host += static_cast<char>(i == 0 ? privateData.size() : 0);
    host += "JUCEPrivateData";

    const auto runOn = [&dir](const std::string& name, const std::string& data) {
        const auto path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return runVoicetool({ "state", path });
    };
    const auto own = runOn("plugin.state", plugin);
    ASSERT_EQ(own.exitCode, 0) << own.output;
    EXPECT_NE(own.output.find("the note edits (damaged"),
              std::string::npos)
        << own.output;
    EXPECT_NE(own.output.find("transcription: 3 notes"), std::string::npos) << own.output;
    const auto saved = runOn("host.state", host);
    EXPECT_EQ(saved.exitCode, 0) << saved.output;
    EXPECT_EQ(saved.output, own.output);
    fs::remove_all(dir);
}
