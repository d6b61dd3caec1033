// Loads the built bundle in the headless VST3 host (a separate process, as a
// DAW would) and checks what a host sees of it.
#include "tests/support/DisplayTrap.h"
#include "tests/support/WavFile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct HostRun
{
    int exitCode = -1;
    std::multimap<std::string, std::string> values;

    std::string get(const std::string& key) const
    {
        const auto it = values.find(key);
        return it == values.end() ? std::string("<missing>") : it->second;
    }
};

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/** Runs the host; `environment` ("NAME=value ...", quoted as needed) goes before it. */
HostRun runHost(const std::vector<std::string>& args, const std::string& environment = {})
{
    std::string command = (environment.empty() ? "" : "env " + environment + " ") + quoted(SV_VST3HOST);
    for (const auto& a : args)
        command += " " + quoted(a);
    command += " 2>&1";

    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    std::array<char, 4096> line {};
    while (fgets(line.data(), (int)line.size(), pipe) != nullptr)
    {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const auto colon = text.find(": ");
        if (colon != std::string::npos)
            run.values.emplace(text.substr(0, colon), text.substr(colon + 2));
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The VST3 parameter id JUCE's wrapper derives from a string id: the string's
// 31-multiplier hash, kept positive for hosts that cannot take negative ids.
unsigned vst3ParamId(const std::string& id)
{
    unsigned hash = 0;
    for (unsigned char c : id)
        hash = 31u * hash + c;
    return hash & 0x7fffffffu;
}

/** Everything a shell command printed on its standard output. */
std::string outputOf(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    std::array<char, 4096> chunk {};
    size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        out.append(chunk.data(), n);
    pclose(pipe);
    return out;
}

/** The lines of `text` that hold `marker`, each cut to what follows the
    marker up to `end` (readelf's "[name]" or a symbol's last column). */
std::set<std::string> namesAfter(const std::string& text, const std::string& marker)
{
    std::set<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (const auto at = line.find(marker); at != std::string::npos)
        {
            const auto open = line.find('[', at);
            const auto close = line.find(']', open);
            if (open != std::string::npos && close != std::string::npos)
                names.insert(line.substr(open + 1, close - open - 1));
        }
    return names;
}

const std::filesystem::path kBinaries = std::filesystem::path(SV_VST3_BUNDLE) / "Contents" / "x86_64-linux";

std::filesystem::path tempDir()
{
    auto dir = std::filesystem::temp_directory_path() / ("sv-host-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}
} // namespace

TEST(Vst3Host, DescribesThePlugin)
{
    const auto run = runHost({ "describe", SV_VST3_BUNDLE });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.get("name"), "Sorvane Voriz");
    EXPECT_EQ(run.get("manufacturer"), "Sorvane");
    EXPECT_EQ(run.get("category"), "Fx|Analyzer");
    EXPECT_EQ(run.get("is-instrument"), "no");
    EXPECT_EQ(run.get("accepts-midi"), "no");
    EXPECT_EQ(run.get("produces-midi"), "no");
    EXPECT_EQ(run.get("programs"), "1");
    EXPECT_EQ(run.get("program 0"), "Default") << "a nameless program fails the VST3 validator";
    EXPECT_EQ(run.get("inputs"), "2");
    EXPECT_EQ(run.get("outputs"), "2");

    // Exactly one parameter of its own; the wrapper's bypass is not counted.
    EXPECT_EQ(run.get("parameters"), "1");
    EXPECT_EQ(run.get("parameter"), std::to_string(vst3ParamId("tavrolink")) +
                                        " | Sorvane Link (pairing, set by itself) | default 0 | automatable yes");
}

TEST(Vst3Host, TakesOnlyMatchingMonoOrStereoLayouts)
{
    const auto run = runHost({ "describe", SV_VST3_BUNDLE });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.get("layout mono/mono"), "accepted");
    EXPECT_EQ(run.get("layout stereo/stereo"), "accepted");
    EXPECT_EQ(run.get("layout mono/stereo"), "refused");
    EXPECT_EQ(run.get("layout stereo/mono"), "refused");
}

// Ardour 7 on a mono track with strict I/O asks for stereo in and mono out,
// is refused, and sends two channels a bus all the same: the plug-in heard
// silence and silenced the track. It hears the first channel, plays it out
// on the first and clears the second.
TEST(Vst3Host, AHostSendingMoreChannelsThanAgreedIsHeardAndPlayedThrough)
{
    const auto run = runHost({ "wider-buses", SV_VST3_BUNDLE, "--rate", "48000", "--block", "1024" });
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.get("arrangement stereo/mono"), "refused");
    EXPECT_GT(std::stof(run.get("output peak 1")), 0.3f) << "the tone played through";
    EXPECT_EQ(std::stof(run.get("output peak 2")), 0.0f) << "the channel beyond the agreed one cleared";
}

TEST(Vst3Host, AProcessedBlockAllocatesNothing)
{
    // The host counts every allocation and free its processing thread makes
    // while the plug-in processes a block; the plug-in's own calls resolve to
    // the host's allocator, so this covers the plug-in, JUCE's VST3 wrapper
    // and the host's own share of the call. Stereo and mono, a few block
    // sizes.
    const auto dir = tempDir();
    const auto mono = dir / "mono.wav";
    std::vector<float> tone(48000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.2f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    ASSERT_TRUE(svtest::writeWav(mono.string(), tone, 48000.0));

    struct Case
    {
        const char* block;
        bool monoInput;
    };
    for (const auto& c : { Case { "512", false }, Case { "64", false }, Case { "1000", true } })
    {
        SCOPED_TRACE(std::string(c.monoInput ? "mono" : "stereo") + ", block " + c.block);
        std::vector<std::string> args { "run",    SV_VST3_BUNDLE, "--out",   (dir / "out.wav").string(),
                                        "--rate", "48000",        "--block", c.block };
        if (c.monoInput)
            args.insert(args.end(), { "--in", mono.string() });
        const auto run = runHost(args);
        ASSERT_EQ(run.exitCode, 0);
        if (run.get("allocations") == "<missing>")
            GTEST_SKIP() << "this build of the host cannot count allocations (a sanitizer build)";
        EXPECT_EQ(run.get("allocations"), "0");
        EXPECT_EQ(run.get("frees"), "0");
        EXPECT_EQ(run.get("blocks-allocating"), "0");
    }
    std::filesystem::remove_all(dir);
}

TEST(Vst3Host, PassesAudioThroughUnchanged)
{
    const auto out = tempDir() / "out.wav";
    struct Case
    {
        const char* rate;
        const char* block;
        const char* extra;
    };
    const Case cases[] = { { "44100", "512", "--tempo" },
                           { "48000", "64", "--stopped" },
                           { "96000", "1000", "--tempo" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.rate) + " Hz, block " + c.block);
        std::vector<std::string> args { "run",    SV_VST3_BUNDLE, "--out",   out.string(),
                                        "--rate", c.rate,         "--block", c.block };
        if (std::string(c.extra) == "--tempo")
            args.insert(args.end(), { "--tempo", "97.5", "--start", "12.25" });
        else
            args.push_back(c.extra);
        const auto run = runHost(args);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.get("channels"), "2");
        EXPECT_EQ(run.get("max-difference"), "0.000000000");
        EXPECT_TRUE(std::filesystem::exists(out));
    }
    std::filesystem::remove_all(out.parent_path());
}

TEST(Vst3Host, StateSurvivesASaveAndRestore)
{
    // The component's state as the DAW stores it: the project state the
    // plug-in writes (its tempo map heard from the play head included), read
    // back by a new instance and written again unchanged.
    const auto dir = tempDir();
    const auto first = dir / "first.state", second = dir / "second.state";
    auto run = runHost({ "run", SV_VST3_BUNDLE, "--out", (dir / "out.wav").string(), "--rate", "48000", "--tempo",
                         "97.5", "--save-state", first.string() });
    ASSERT_EQ(run.exitCode, 0);
    run = runHost({ "run", SV_VST3_BUNDLE, "--out", (dir / "out.wav").string(), "--rate", "48000", "--tempo", "97.5",
                    "--load-state", first.string(), "--save-state", second.string() });
    ASSERT_EQ(run.exitCode, 0);
    const auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto saved = bytes(first);
    ASSERT_GT(saved.size(), 56u) << "the tempo heard is kept";
    EXPECT_EQ(saved.substr(0, 4), "TVST");
    EXPECT_EQ(bytes(second), saved);
    std::filesystem::remove_all(dir);
}

TEST(Vst3Host, AValidatorsStateRestorationAsTheInstanceOpensGivesBackTheValueTheHostRead)
{
    // pluginval's state restoration when a randomised order runs it first on
    // a new instance: the state saved, the values read, the parameters set
    // elsewhere, the state restored, the values read again. The instance's
    // first link step (on its own timer) comes before the save or after it.
    // Either way the host reads the pairing number the instance drew as it
    // opened, at the save and after the restore, and the state saved again
    // is the one saved.
    const auto id = std::to_string(vst3ParamId("tavrolink"));
    for (const std::string firstStep : { "before-save", "after-save" })
    {
        SCOPED_TRACE(firstStep);
        const auto dir = tempDir();
        const auto logs = dir / "state";
        const auto run =
            runHost({ "validator-restore", SV_VST3_BUNDLE, "--first-step", firstStep, "--watch",
                      (logs / "Sorvane Voriz" / "ara.log").string(), "--until", "Sorvane Link: this instance is" },
                    "XDG_STATE_HOME=" + quoted(logs.string()));
        std::filesystem::remove_all(dir);
        ASSERT_EQ(run.exitCode, 0);
        if (firstStep == "before-save")
        {
            EXPECT_EQ(run.get("first-step"), "before the save");
        }
        const auto saved = run.get("saved " + id);
        ASSERT_NE(saved, "<missing>");
        EXPECT_GE(std::lround(std::stod(saved) * 100000.0), 1) << "a number, there before the host first read";
        EXPECT_EQ(run.get("restored " + id), saved);
        EXPECT_EQ(run.get("same-state"), "yes");
    }
}

TEST(Vst3Host, AReopenedProjectKeepsThePairingNumberItsWindowNeverShowed)
{
    // The companion learns an instance's number from the host parameter: a
    // project saved without the window ever opened carries the number the
    // host read, and reopened in a new process (the host hands back only the
    // component's state) the parameter carries it again.
    const auto dir = tempDir();
    const auto state = dir / "project.state";
    const auto out = (dir / "out.wav").string();
    const auto number = [](const HostRun& run) {
        const auto value = run.get("parameter-value");
        const auto blank = value.find(' ');
        return blank == std::string::npos
                   ? -1
                   : static_cast<int>(std::lround(std::stod(value.substr(blank + 1)) * 100000.0));
    };
    const auto saved = runHost({ "run", SV_VST3_BUNDLE, "--out", out, "--save-state", state.string() });
    ASSERT_EQ(saved.exitCode, 0);
    const auto reopened = runHost({ "run", SV_VST3_BUNDLE, "--out", out, "--load-state", state.string() });
    std::filesystem::remove_all(dir);
    ASSERT_EQ(reopened.exitCode, 0);
    EXPECT_GE(number(saved), 1) << saved.get("parameter-value");
    EXPECT_EQ(number(reopened), number(saved)) << reopened.get("parameter-value");
}

TEST(Vst3Host, ParametersComeBackFromTheStateRoundAfterRound)
{
    // A validator's randomised state restoration, 20 rounds in fresh
    // instances: nothing the plug-in does by itself moves a value the host
    // gave, and the state brings every value back.
    const auto run = runHost({ "restore-rounds", SV_VST3_BUNDLE, "--rounds", "20" });
    ASSERT_EQ(run.exitCode, 0);
    std::string failures;
    for (const auto& [key, value] : run.values)
        if (key.rfind("round ", 0) == 0)
            failures += key + ": " + value + "\n";
    EXPECT_EQ(run.get("rounds-passed"), "20 of 20") << "seed " << run.get("seed") << "\n" << failures;
}

TEST(Vst3Host, TheStateBringsBackTheParameterSetJustBeforeTheSave)
{
    // A validator's state test as it runs it, with no turn of the message
    // loop between the steps: the parameter set, the state read, the
    // parameter moved, the state written back, the parameter read; value
    // after value, over the parameter's range, in one instance whose timers
    // have run first (so it holds a pairing number of its own drawing).
    const std::vector<std::string> values { "0.00001", "0.18775", "0.5", "0.581484", "0.75", "0.99998", "1" };
    std::vector<std::string> args { "state", SV_VST3_BUNDLE, "0" };
    args.insert(args.end(), values.begin(), values.end());
    args.insert(args.end(), { "--settle", "0.3" });
    const auto run = runHost(args);
    ASSERT_EQ(run.exitCode, 0);
    for (const auto& value : values)
    {
        SCOPED_TRACE(value);
        const auto moved = run.get("moved " + value), restored = run.get("restored " + value);
        ASSERT_NE(restored, "<missing>");
        EXPECT_GT(std::abs(std::stod(moved) - std::stod(value)), 0.4) << "the parameter was moved";
        EXPECT_NEAR(std::stod(restored), std::stod(value), 0.00001);
    }
}

TEST(Vst3Host, AnUntouchedProjectSavesTheSameBytes)
{
    // A DAW that keeps its timeline in ticks (1920 a quarter note) reports
    // its beat position to the nearest tick, a fraction of a tick off its
    // sample clock. The project first plays from 0.099 s and is saved; it
    // is reopened with the transport standing at 0.006 s (blocks come, no
    // edit) and saved again: the same bytes.
    const auto dir = tempDir();
    const auto first = dir / "first.state", second = dir / "second.state";
    const auto out = (dir / "out.wav").string();
    auto run = runHost({ "run", SV_VST3_BUNDLE, "--out", out, "--start", "0.09905", "--ticks", "1920", "--stand", "0.3",
                         "--save-state", first.string() });
    ASSERT_EQ(run.exitCode, 0);
    run = runHost({ "run", SV_VST3_BUNDLE, "--out", out, "--load-state", first.string(), "--settle", "0.3", "--start",
                    "0.00617", "--stopped", "--ticks", "1920", "--stand", "0.3", "--save-state", second.string() });
    ASSERT_EQ(run.exitCode, 0);
    const auto bytes = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto saved = bytes(first);
    ASSERT_GT(saved.size(), 56u) << "the tempo heard is kept";
    EXPECT_EQ(bytes(second), saved);
    std::filesystem::remove_all(dir);
}

// What a machine without this build must have for the bundle to load: the C
// and C++ runtimes, ALSA and the two image libraries whose Debian archives
// cannot go into a shared object (README, "What the bundle needs"). FFTW,
// the audio codecs, FreeType and zlib are inside it.
TEST(Vst3Host, TheBundleNeedsOnlyWhatAnyLinuxDawHas)
{
    const std::set<std::string> systemLibraries = {
        "libc.so.6",      "libm.so.6",       "libdl.so.2",
        "librt.so.1",     "libpthread.so.0", "ld-linux-x86-64.so.2",
        "libstdc++.so.6", "libgcc_s.so.1",   "libasound.so.2",
        "libpng16.so.16", "libjpeg.so.62",
    };
    for (const auto* name : { "Sorvane Voriz.so", "libonnxruntime.so.1" })
    {
        SCOPED_TRACE(name);
        const auto library = kBinaries / name;
        ASSERT_TRUE(std::filesystem::is_regular_file(library)) << "the bundle carries it";
        const auto needed = namesAfter(outputOf("readelf -d --wide " + quoted(library.string())), "(NEEDED)");
        EXPECT_FALSE(needed.empty());
        for (const auto& n : needed)
            EXPECT_TRUE(systemLibraries.count(n)) << n << " is not a library every Linux DAW has";
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(SV_VST3_BUNDLE) / "Contents" / "Resources" /
                                                 "licences" / "onnxruntime.txt"));
}

TEST(Vst3Host, TheBundleShowsItsHostOnlyTheEntryPoints)
{
    // Defined symbols of the dynamic table (column 7 is the section index,
    // UND for what it imports): the three Linux VST3 entry points, so no
    // whisper.cpp, ggml or JUCE symbol can meet another copy in the host.
    const auto table = outputOf("readelf --dyn-syms --wide " + quoted((kBinaries / "Sorvane Voriz.so").string()));
    std::set<std::string> exported;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::vector<std::string> f { std::istream_iterator<std::string>(fields), {} };
        if (f.size() >= 8 && f[0].back() == ':' && f[6] != "UND" && f[6] != "Ndx")
            exported.insert(f[7].substr(0, f[7].find('@')));
    }
    EXPECT_EQ(exported, (std::set<std::string> { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));

    // No path of the build tree for the runtime: the bundle finds its own copy.
    std::ifstream in(kBinaries / "Sorvane Voriz.so", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(bytes.find("onnxruntime-node"), std::string::npos);
}

TEST(Vst3Host, ReportsAMissingBundle)
{
    const auto run = runHost({ "describe", "/nonexistent/Nothing.vst3" });
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.get("vst3host").find("no plug-in at"), std::string::npos);
}

// The host opens no window, so neither it nor the plug-in in it may reach an
// X display: JUCE connected to $DISPLAY (":0.0" when unset) and a display that
// went away mid-run took the host down ("XIO: fatal IO error").
TEST(Vst3Host, ReachesNoDisplayWhateverDisplayNames)
{
    svtest::DisplayTrap trap;
    ASSERT_FALSE(trap.display.empty()) << "no free display number for the stand-in";
    const auto described = runHost({ "describe", SV_VST3_BUNDLE }, "DISPLAY=" + trap.display);
    EXPECT_EQ(described.exitCode, 0);
    EXPECT_EQ(described.get("name"), "Sorvane Voriz");
    const auto played = runHost({ "run", SV_VST3_BUNDLE, "--block", "256" }, "DISPLAY=" + trap.display);
    EXPECT_EQ(played.exitCode, 0);
    EXPECT_EQ(trap.connections.load(), 0);
}

// The display the host names takes no client (the stand-in closes every
// connection): the plug-in's window, asked for, is refused plainly, the host
// told there is no editor view and the log saying why, where one was built
// with no display to go on.
TEST(Vst3Host, AWindowAskedForOnADisplayThatCannotBeReachedIsRefusedPlainly)
{
    svtest::DisplayTrap trap;
    ASSERT_FALSE(trap.display.empty()) << "no free display number for the stand-in";
    const auto dir = tempDir();
    const auto window = runHost({ "editor", SV_VST3_BUNDLE, "--png", (dir / "window.png").string() },
                                "DISPLAY=" + trap.display + " XDG_STATE_HOME=" + quoted((dir / "state").string()));
    std::ifstream in(dir / "state" / "Sorvane Voriz" / "ara.log", std::ios::binary);
    const std::string log(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove_all(dir);
    EXPECT_NE(window.exitCode, 0);
    EXPECT_EQ(window.get("vst3host"), "the plug-in has no window");
    EXPECT_NE(log.find("No window: the X display the host names (" + trap.display + ") cannot be reached"),
              std::string::npos)
        << log;
}
