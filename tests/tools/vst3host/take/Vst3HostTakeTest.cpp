// The whole road through the built bundle in the headless host, as a user's
// DAW would take it: a real sung take plays through the plug-in, which
// captures and transcribes it by itself; the DAW saves the project; an edit
// for every note (each corrected onto the detected key) is added to the saved
// state with the project's own reader and writer; the project is opened again
// and the plug-in plays the corrected voice, and saves the same state. Kept
// out of the project, the take comes back from the take cache instead.
// (Label "take": about 20 s each, most of it the take played in real time.)
#include "project/HarmonyRenders.h"
#include "project/ProjectStateReader.h"
#include "project/TakeCache.h"
#include "tests/support/PitchProbe.h"
#include "tests/support/WavFile.h"
#include "tests/tools/vst3host/SungByTheCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/** Runs a tool with HOME at `home` and the XDG variables unset (so every
    per-user folder takes its default place in `home`), with `environment`
    (shell assignments and env options) put before it; its "key: value"
    lines. */
std::map<std::string, std::string> run(const fs::path& home, const std::string& tool,
                                       const std::vector<std::string>& args, int& exitCode,
                                       const std::string& environment = "")
{
    std::string command = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME " +
                          environment + " HOME=" + quoted(home.string()) + " " + quoted(tool);
    for (const auto& a : args)
        command += " " + quoted(a);
    command += " 2>&1";
    std::map<std::string, std::string> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return values;
    std::array<char, 4096> line {};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr)
    {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (const auto colon = text.find(": "); colon != std::string::npos)
            values[text.substr(0, colon)] = text.substr(colon + 2);
    }
    const int status = pclose(pipe);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return values;
}

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/** Makes `home` afresh as a user's home with the generated models installed
    where the plug-in reads them; returns its data folder. */
fs::path makeHomeWithModels(const fs::path& home)
{
    fs::remove_all(home);
    const auto support = home / ".local" / "share" / "Sorvane Voriz";
    fs::create_directories(support);
    fs::create_directory_symlink(SV_BINARY_DIR "/models", support / "Models");
    return support;
}

ProjectStateRead readState(const std::string& bytes)
{
    return readProjectState(bytes.data(), bytes.size(), ProjectValues {});
}
} // namespace

TEST(Vst3HostTake, ARealTakeIsTranscribedCorrectedAndSavedThroughThePlugin)
{
    const std::string take = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";
    svtest::WavData wav;
    std::string error;
    ASSERT_TRUE(svtest::readWav(take, wav, &error)) << error;
    if (!fs::exists(SV_BINARY_DIR "/models/ctx.onnx"))
        GTEST_SKIP() << "no models folder";

    // A user's home with the models installed where the plug-in reads them.
    const auto home = fs::temp_directory_path() / ("sv-host-take-" + std::to_string(::getpid()));
    const auto support = makeHomeWithModels(home);
    const auto captured = home / "captured.state", corrected = home / "corrected.state",
               reopened = home / "reopened.state", out = home / "corrected.wav";
    const auto logPath = home / ".local" / "state" / "Sorvane Voriz" / "ara.log";
    int exitCode = -1;

    // The DAW plays the take in real time and stands until the plug-in has
    // transcribed it (at most a minute); the project is saved.
    auto host = run(home, SV_VST3HOST,
                    { "run", SV_VST3_BUNDLE, "--in", take, "--rate", "44100", "--realtime", "--stand", "60", "--watch",
                      logPath.string(), "--until", "notes from playback", "--out", (home / "through.wav").string(),
                      "--save-state", captured.string() },
                    exitCode);
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(host["max-difference"], "0.000000000") << "without edits the take passes unchanged";
    const auto first = readState(bytesOf(captured));
    ASSERT_EQ(first.outcome, ProjectStateRead::Outcome::read);
    ASSERT_NE(first.state.result, nullptr) << "transcribed by the plug-in";
    const auto notes = first.state.result->notes.size();
    ASSERT_GT(notes, 10u);
    ASSERT_TRUE(first.state.result->keyFound);
    std::ifstream logFile(logPath);
    const std::string log(std::istreambuf_iterator<char>(logFile), {});
    EXPECT_NE(log.find(std::to_string(notes) + " notes from playback (12.2 s"), std::string::npos) << log;
    ASSERT_NE(first.state.embedded, nullptr) << "the captured take is embedded";
    EXPECT_EQ(first.state.embedded->channel0, wav.samples) << "captured exactly (16-bit samples in 24-bit FLAC)";
    EXPECT_TRUE(first.state.edits.empty());

    // Every note corrected onto the key, through the project's own reader and writer.
    auto tool =
        run(home, SV_VOICETOOL, { "state", captured.string(), "--correct-all", "--out", corrected.string() }, exitCode);
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(tool["edits"], std::to_string(notes));

    // The project opened again: the plug-in plays the corrected voice.
    host = run(home, SV_VST3HOST,
               { "run", SV_VST3_BUNDLE, "--in", take, "--rate", "44100", "--load-state", corrected.string(), "--settle",
                 "1", "--offline", "--out", out.string(), "--save-state", reopened.string() },
               exitCode);
    ASSERT_EQ(exitCode, 0);
    // (The host's VST3 wrapper keeps a trailer of its own after the state.)
    EXPECT_EQ(bytesOf(reopened).substr(0, bytesOf(corrected).size()), bytesOf(corrected))
        << "the state comes back as it was opened";

    // What the plug-in played is the corrected voice: the render core's
    // render of the same edits over the same take (the differences added to
    // the input), and each judged note sounds on its target (the median of
    // the project's pitch tracker over its steady part).
    svtest::WavData played;
    ASSERT_TRUE(svtest::readWav(out.string(), played, &error)) << error;
    ASSERT_EQ(played.samples.size(), wav.samples.size());
    const auto edited = readState(bytesOf(corrected));
    ASSERT_EQ(edited.state.edits.size(), notes);
    std::shared_ptr<const Retuned> render;
    const auto expected = svtest::sungByTheCore(edited.state, wav.samples, wav.sampleRate, &render);
    ASSERT_FALSE(expected.empty()) << "the render core sings the edits";
    float largest = 0.0f, changed = 0.0f;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        largest = std::max(largest, std::abs(played.samples[i] - expected[i]));
        changed = std::max(changed, std::abs(played.samples[i] - wav.samples[i]));
    }
    EXPECT_GT(changed, 0.01f) << "the voice was changed";
    EXPECT_LT(largest, 2e-4f) << "and is the render of its edits";

    const auto& result = *edited.state.result;
    const auto frames = render->targetMidi.size();
    const auto heard = svtest::probePitch(played.samples, wav.sampleRate, frames);
    std::vector<unsigned char> steady(frames, 0);
    for (size_t k : svtest::steadyFrames(heard, 2, 30.0))
        steady[k] = 1;
    size_t judged = 0;
    for (size_t i = 0; i < notes; ++i)
    {
        const auto& n = result.notes[i];
        std::vector<double> e;
        for (auto k = static_cast<size_t>(std::ceil((n.start + 0.25 * n.length) / 0.01));
             k <= static_cast<size_t>((n.start + 0.75 * n.length) / 0.01) && k < frames; ++k)
            if (steady[k] && heard[k] > 0.0 && render->targetMidi[k] > 0.0f)
                e.push_back(1200.0 * std::log2(heard[k] / 440.0) + 6900.0 - 100.0 * render->targetMidi[k]);
        if (e.size() < 3)
            continue;
        std::sort(e.begin(), e.end());
        ++judged;
        EXPECT_LE(std::abs(e[e.size() / 2]), 10.0) << "note " << i << " at " << n.start << " s";
    }
    EXPECT_GE(judged, notes / 2) << "half the notes or more have a steady part";
    fs::remove_all(home);
}

// A harmony voice a third above, saved in the project as the window saves
// it (voicetool adds it as the add menu does: the same new voice, singing
// every note), is heard in the DAW's bounce. The lead has no edit, so the take
// passes unchanged and what the bounce adds to it is the voice alone: each
// long note of the take sounds at its third in the take's key (3 or 4
// semitones, as the voice's note map has it) within 5 cents. On the shorter
// take (9 s played in real time).
TEST(Vst3HostTake, AHarmonyVoiceInTheProjectIsHeardAtItsIntervalInTheBounce)
{
    const std::string take = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";
    svtest::WavData wav;
    std::string error;
    ASSERT_TRUE(svtest::readWav(take, wav, &error)) << error;
    if (!fs::exists(SV_BINARY_DIR "/models/ctx.onnx"))
        GTEST_SKIP() << "no models folder";

    const auto home = fs::temp_directory_path() / ("sv-host-harmony-" + std::to_string(::getpid()));
    makeHomeWithModels(home);
    const auto captured = home / "captured.state", voiced = home / "harmony.state", out = home / "harmony.wav";
    const auto logPath = home / ".local" / "state" / "Sorvane Voriz" / "ara.log";
    const auto rate = std::to_string(static_cast<int>(wav.sampleRate));
    int exitCode = -1;

    run(home, SV_VST3HOST,
        { "run", SV_VST3_BUNDLE, "--in", take, "--rate", rate, "--realtime", "--stand", "60", "--watch",
          logPath.string(), "--until", "notes from playback", "--save-state", captured.string() },
        exitCode);
    ASSERT_EQ(exitCode, 0);
    auto tool =
        run(home, SV_VOICETOOL, { "state", captured.string(), "--harmony", "2", "--out", voiced.string() }, exitCode);
    ASSERT_EQ(exitCode, 0);
    EXPECT_EQ(tool["voices"], "1");
    run(home, SV_VST3HOST,
        { "run", SV_VST3_BUNDLE, "--in", take, "--rate", rate, "--load-state", voiced.string(), "--settle", "2",
          "--offline", "--out", out.string() },
        exitCode);
    ASSERT_EQ(exitCode, 0);

    const auto read = readState(bytesOf(voiced));
    ASSERT_EQ(read.outcome, ProjectStateRead::Outcome::read);
    ASSERT_NE(read.state.result, nullptr);
    ASSERT_EQ(read.state.voices.size(), 1u);
    EXPECT_TRUE(read.state.edits.empty());
    const auto& result = *read.state.result;
    const auto& voice = read.state.voices[0];
    EXPECT_EQ(voice.interval, 2);
    const auto edits =
        HarmonyRenders::voiceMap(result, read.state.edits, voice, 0,
                                 HarmonyRenders::harmonyKey(read.state.values.scale, result),
                                 RetunerCore::framePitch(result, static_cast<size_t>(result.length / 0.01) + 1));
    ASSERT_FALSE(edits.empty());

    svtest::WavData played;
    ASSERT_TRUE(svtest::readWav(out.string(), played, &error)) << error;
    ASSERT_EQ(played.samples.size(), wav.samples.size());
    std::vector<float> added(wav.samples.size());
    for (size_t i = 0; i < added.size(); ++i)
        added[i] = played.samples[i] - wav.samples[i];
    const auto frames = static_cast<size_t>(result.length / 0.01);
    const auto sung = svtest::probePitch(wav.samples, wav.sampleRate, frames);
    const auto heard = svtest::probePitch(added, wav.sampleRate, frames);
    // A voice other than a double sings 25 ms x its character behind the take.
    const auto lag = static_cast<size_t>(std::lround(0.025 * voice.character / 0.01));
    std::vector<unsigned char> steady(frames, 0);
    for (size_t f : svtest::steadyFrames(sung, 2, 30.0))
        steady[f] = 1;
    std::vector<unsigned char> heardSteady(frames, 0);
    for (size_t f : svtest::steadyFrames(heard, 2, 30.0))
        heardSteady[f] = 1;

    // The notes of at least 0.3 s, judged in their middle half.
    std::vector<double> errors;
    for (const auto& [k, e] : edits)
    {
        const auto& n = result.notes[static_cast<size_t>(k)];
        if (n.length < 0.3)
            continue;
        const double semitones = std::round(e.cents / 100.0);
        EXPECT_TRUE(semitones == 3.0 || semitones == 4.0) << "note " << k << ": " << e.cents << " cents";
        std::vector<double> cents;
        for (auto f = static_cast<size_t>(std::ceil((n.start + 0.25 * n.length) / 0.01));
             f <= static_cast<size_t>((n.start + 0.75 * n.length) / 0.01) && f + lag < frames; ++f)
            if (steady[f] && heardSteady[f + lag])
                cents.push_back(svtest::centsBetween(heard[f + lag], sung[f]));
        if (cents.size() < 3)
            continue;
        std::nth_element(cents.begin(), cents.begin() + static_cast<std::ptrdiff_t>(cents.size() / 2), cents.end());
        const double miss = std::abs(cents[cents.size() / 2] - e.cents);
        // As in the window's own render of a voice: the take's last, long
        // note comes out a little sharp at any shift; none may miss by more
        // than 8 cents, the median note by more than 5.
        EXPECT_LE(miss, 8.0) << "note " << k << " at " << n.start << " s";
        errors.push_back(miss);
    }
    ASSERT_GE(errors.size(), 3u) << "long steady notes heard in the voice";
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 5.0) << "the median note";
    fs::remove_all(home);
}

TEST(Vst3HostTake, AProjectSavedWithoutItsTakeGetsItBackFromTheTakeCache)
{
    const std::string take = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";
    svtest::WavData wav;
    std::string error;
    ASSERT_TRUE(svtest::readWav(take, wav, &error)) << error;
    if (!fs::exists(SV_BINARY_DIR "/models/ctx.onnx"))
        GTEST_SKIP() << "no models folder";

    // A user who keeps takes out of the project ("embedTake" off).
    const auto home = fs::temp_directory_path() / ("sv-host-cache-" + std::to_string(::getpid()));
    const auto support = makeHomeWithModels(home);
    const auto config = home / ".config" / "Sorvane Voriz";
    fs::create_directories(config);
    std::ofstream(config / "Sorvane Voriz.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"embedTake\" val=\"0\"/>\n"
           "</PROPERTIES>\n";
    const auto logFile = home / ".local" / "state" / "Sorvane Voriz" / "ara.log";
    const auto captured = home / "captured.state", corrected = home / "corrected.state", out = home / "out.wav";
    int exitCode = -1;

    // Played, transcribed and saved: the state holds no take, the cache does.
    auto host = run(home, SV_VST3HOST,
                    { "run", SV_VST3_BUNDLE, "--in", take, "--rate", "44100", "--realtime", "--stand", "4",
                      "--save-state", captured.string() },
                    exitCode);
    ASSERT_EQ(exitCode, 0);
    const auto first = readState(bytesOf(captured));
    ASSERT_EQ(first.outcome, ProjectStateRead::Outcome::read);
    ASSERT_NE(first.state.result, nullptr) << "transcribed by the plug-in";
    EXPECT_EQ(first.state.embedded, nullptr) << "the take is not embedded";
    const auto cached = cachedTakeFile(*first.state.result, juce::File((support / "takes").string()));
    ASSERT_TRUE(cached.existsAsFile()) << "written when the transcription was adopted";

    // Every note corrected; the project opened again in a new instance: the
    // take comes back from the cache while the DAW stands, so the corrected
    // voice plays from the first block.
    auto tool =
        run(home, SV_VOICETOOL, { "state", captured.string(), "--correct-all", "--out", corrected.string() }, exitCode);
    ASSERT_EQ(exitCode, 0);
    host = run(home, SV_VST3HOST,
               { "run", SV_VST3_BUNDLE, "--in", take, "--rate", "44100", "--load-state", corrected.string(), "--settle",
                 "2", "--offline", "--out", out.string() },
               exitCode);
    ASSERT_EQ(exitCode, 0);
    std::ifstream logIn(logFile);
    const std::string log(std::istreambuf_iterator<char>(logIn), {});
    EXPECT_NE(log.find("the take's audio back from disk"), std::string::npos) << log;
    svtest::WavData played;
    ASSERT_TRUE(svtest::readWav(out.string(), played, &error)) << error;
    ASSERT_EQ(played.samples.size(), wav.samples.size());
    float changed = 0.0f;
    for (size_t i = 0; i < wav.samples.size(); ++i)
        changed = std::max(changed, std::abs(played.samples[i] - wav.samples[i]));
    EXPECT_GT(changed, 0.01f) << "the corrected voice plays: its take's audio is back";
    fs::remove_all(home);
}

// A project saved by a newer version holds this track's notes, kept unread
// and saved back as they came: a take played through the insert meanwhile
// is not transcribed (notes made of it would be dropped by every save, and
// edits made on them lost at the next reopen), and the project saves the
// newer bytes unchanged.
TEST(Vst3HostTake, ATakePlayedOverANewerVersionsProjectIsNotTranscribed)
{
    const std::string take = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";
    svtest::WavData wav;
    std::string error;
    ASSERT_TRUE(svtest::readWav(take, wav, &error)) << error;
    if (!fs::exists(SV_BINARY_DIR "/models/ctx.onnx"))
        GTEST_SKIP() << "no models folder";

    const auto home = fs::temp_directory_path() / ("sv-host-newer-" + std::to_string(::getpid()));
    makeHomeWithModels(home);
    const auto newer = home / "newer.state", saved = home / "saved.state";
    const auto logPath = home / ".local" / "state" / "Sorvane Voriz" / "ara.log";
    std::string bytes = "TVST";
    for (const int shift : { 0, 8, 16, 24 })
        bytes += static_cast<char>((41 >> shift) & 0xff); // version 41, little-endian
    bytes += "what a later version holds";
    std::ofstream(newer, std::ios::binary) << bytes;
    int exitCode = -1;

    // The DAW plays the take in real time and stands until the plug-in has
    // dealt with it.
    run(home, SV_VST3HOST,
        { "run", SV_VST3_BUNDLE, "--in", take, "--rate", std::to_string(static_cast<int>(wav.sampleRate)),
          "--load-state", newer.string(), "--settle", "0.3", "--realtime", "--stand", "60", "--watch", logPath.string(),
          "--until", "what was played is not transcribed", "--save-state", saved.string() },
        exitCode);
    ASSERT_EQ(exitCode, 0);
    std::ifstream logFile(logPath);
    const std::string log(std::istreambuf_iterator<char>(logFile), {});
    EXPECT_NE(log.find("a project from a newer version (state 41"), std::string::npos) << log;
    EXPECT_NE(log.find("what was played is not transcribed: this track keeps a newer version's notes"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("from playback"), std::string::npos) << log;
    // (The host's VST3 wrapper keeps a trailer of its own after the state.)
    EXPECT_EQ(bytesOf(saved).substr(0, bytes.size()), bytes) << "the newer bytes saved back as they came";
    fs::remove_all(home);
}

// The bundle as a user installs it on another machine: copied into a folder
// of its own, with the build tree out of its reach (no SORVANE_ORT_LIBRARY,
// a home of its own, and nothing of this build named in the .so). It opens
// the ONNX Runtime it carries, and transcribes a real take.
TEST(Vst3HostTake, ACopiedBundleTranscribesWithTheRuntimeItCarries)
{
    const std::string take = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";
    if (!fs::exists(take) || !fs::exists(SV_BINARY_DIR "/models/ctx.onnx"))
        GTEST_SKIP() << "no take or no models folder";

    const auto home = fs::temp_directory_path() / ("sv-host-copied-" + std::to_string(::getpid()));
    makeHomeWithModels(home);
    const auto bundle = home / "plug-ins" / "Sorvane Voriz.vst3";
    fs::create_directories(bundle.parent_path());
    fs::copy(SV_VST3_BUNDLE, bundle, fs::copy_options::recursive);
    const auto carried = bundle / "Contents" / "x86_64-linux" / "libonnxruntime.so.1";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(carried))) << "a copy, not a link into the build";
    const auto logPath = home / ".local" / "state" / "Sorvane Voriz" / "ara.log";
    const auto saved = home / "saved.state", loads = home / "loads";
    int exitCode = -1;

    // The loader's own record of every library it opens (glibc's LD_DEBUG,
    // written to files of its own so the host's lines stay readable).
    run(home, SV_VST3HOST,
        { "run", bundle.string(), "--in", take, "--rate", "44100", "--realtime", "--stand", "60", "--watch",
          logPath.string(), "--until", "notes from playback", "--out", (home / "through.wav").string(), "--save-state",
          saved.string() },
        exitCode, "-u SORVANE_ORT_LIBRARY LD_DEBUG=files LD_DEBUG_OUTPUT=" + quoted(loads.string()));
    ASSERT_EQ(exitCode, 0);

    const auto state = readState(bytesOf(saved));
    ASSERT_EQ(state.outcome, ProjectStateRead::Outcome::read);
    ASSERT_NE(state.state.result, nullptr) << "transcribed";
    EXPECT_GT(state.state.result->notes.size(), 10u);
    std::ifstream logFile(logPath);
    const std::string log(std::istreambuf_iterator<char>(logFile), {});
    EXPECT_EQ(log.find("ONNX Runtime could not be loaded"), std::string::npos) << log;

    std::string opened;
    for (const auto& entry : fs::directory_iterator(home))
        if (entry.path().filename().string().rfind("loads.", 0) == 0)
            opened += bytesOf(entry.path());
    EXPECT_NE(opened.find("file=" + carried.string()), std::string::npos) << "the runtime the bundle carries";
    EXPECT_EQ(opened.find("onnxruntime-node"), std::string::npos) << "nothing of the build tree";
    fs::remove_all(home);
}
