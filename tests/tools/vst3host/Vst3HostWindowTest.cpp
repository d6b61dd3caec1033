// The built bundle's window in the headless VST3 host on a real (virtual)
// display, as a DAW opens it: the product's own window at its first size,
// read back from the display.
#include "project/HarmonyRenders.h"
#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"
#include "project/StateIndex.h"
#include "tests/support/PitchProbe.h"
#include "tests/support/WavFile.h"
#include "tests/tools/vst3host/SungByTheCore.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/** The host's output: "key: value" lines as a map, and the whole text. */
std::map<std::string, std::string> runHost(const std::string& command, std::string& output, int& exitCode)
{
    std::map<std::string, std::string> values;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return values;
    std::array<char, 4096> line {};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr)
    {
        std::string text(line.data());
        output += text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (const auto colon = text.find(": "); colon != std::string::npos)
            values[text.substr(0, colon)] = text.substr(colon + 2);
    }
    exitCode = pclose(pipe);
    return values;
}

/** One field of the window's readout ("notes 27 | captured 12.2 | ..."). */
std::string field(const std::string& readout, const std::string& name)
{
    const auto at = (" | " + readout).find(" | " + name + " ");
    if (at == std::string::npos)
        return "(none)";
    const auto from = at + name.size() + 1;
    return readout.substr(from, readout.find(" | ", from) - from);
}

/** Pixels of the roll (left of the step panel, between the ruler and the
    bottom bar) bright enough to be a note's body or a drawn line. */
int brightRollPixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 80; y < 520; ++y)
        for (int x = 60; x < 780; ++x)
            count += image.getPixelAt(x, y).getBrightness() > 0.7f ? 1 : 0;
    return count;
}

TEST(HostWindow, TheDawOpensTheProductsWindow)
{
    const juce::TemporaryFile png("editor.png");
    const std::string command = quoted(SV_VST3HOST) + " editor " + quoted(SV_VST3_BUNDLE) + " --png " +
                                quoted(png.getFile().getFullPathName().toStdString()) + " 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 4096> line {};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr)
        output += line.data();
    ASSERT_EQ(pclose(pipe), 0) << output;
    EXPECT_NE(output.find("editor: 1100 x 620"), std::string::npos) << output;

    const auto image = juce::ImageFileFormat::loadFrom(png.getFile());
    ASSERT_TRUE(image.isValid());
    ASSERT_EQ(image.getWidth(), 1100);
    ASSERT_EQ(image.getHeight(), 620);
    // The roll's dark rows (no notes yet) above the lines it says while it
    // waits for audio, and the accent underline of the "Edited" chip
    // (x 640..708, the row's centre at y 25, the line 10 below).
    EXPECT_LT(image.getPixelAt(400, 200).getBrightness(), 0.2f);
    EXPECT_EQ(image.getPixelAt(674, 35).getARGB(), 0xffd2cab8u);
}
// In a DAW's frame, the save chooser opened from the audio chip's menu has
// the keys as it opens: a whole path typed at once, with no click into the
// file-name field, is where the edited take is saved (the menu's own window
// took the display's focus at the click, and the window's regained focus,
// arriving after the chooser had opened, went to the window behind it).
TEST(HostWindow, TheSaveChoosersFieldTakesTheKeysTypedAsItOpens)
{
    namespace fs = std::filesystem;
    const std::string take = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";
    if (!fs::exists(SV_BINARY_DIR "/models/ctx.onnx"))
        GTEST_SKIP() << "no models folder";
    const auto home = fs::temp_directory_path() / ("sv-host-chooser-" + std::to_string(::getpid()));
    fs::remove_all(home);
    const auto support = home / ".local" / "share" / "Sorvane Voriz";
    fs::create_directories(support);
    fs::create_directory_symlink(SV_BINARY_DIR "/models", support / "Models");
    fs::create_directories(home / "exports");
    const auto typed = home / "exports" / "typed-name.wav";
    const std::string typing = "type " + typed.string() + "; key Return; key Return; ";
    const std::string script = "play 10; wait transcribed>9; wait notes>12; wait render=ready; "
                               "click \"chip:Drag audio \xe2\x96\xbe\"; click \"menu:Save as WAV file...\"; " +
                               typing + "file " + typed.string();
    const std::string command =
        "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME=" + quoted(home.string()) +
        " " + quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " + quoted(take) + " --dir " +
        quoted((home / "out").string()) + " --script " + quoted(script);
    std::string output;
    int exitCode = -1;
    runHost(command, output, exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    svtest::WavData wav;
    std::string error;
    EXPECT_TRUE(svtest::readWav(typed.string(), wav, &error)) << error << "\n" << output;
    EXPECT_FALSE(wav.samples.empty());
    fs::remove_all(home);
}

// This host sends no stopped block after the last it played: it just stops
// sending blocks, as some hosts do. While blocks come the play button shows
// Pause; 1.5 s after the last it shows Play again, and a click on it through
// the display starts the instance's own playback (Pause). (Pause stayed,
// and a click did nothing.)
TEST(HostWindow, PlayShowsPlayAgainWhenTheDawStopsSendingBlocksAndAClickPlays)
{
    namespace fs = std::filesystem;
    const std::string take = SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav";
    if (!fs::exists(SV_BINARY_DIR "/models/ctx.onnx"))
        GTEST_SKIP() << "no models folder";
    const auto home = fs::temp_directory_path() / ("sv-host-play-" + std::to_string(::getpid()));
    fs::remove_all(home);
    const auto support = home / ".local" / "share" / "Sorvane Voriz";
    fs::create_directories(support);
    fs::create_directory_symlink(SV_BINARY_DIR "/models", support / "Models");
    // (The plug-in's clock stands while the host plays and takes a picture.)
    const std::string script = "play 4; shot playing; wait notes>0; wait playButton=play 30; "
                               "click Play; wait playButton=pause 30; shot own";
    const std::string command =
        "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME=" + quoted(home.string()) +
        " " + quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " + quoted(take) + " --dir " +
        quoted((home / "out").string()) + " --script " + quoted(script);
    std::string output;
    int exitCode = -1;
    auto said = runHost(command, output, exitCode);
    fs::remove_all(home);
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_EQ(field(said["shot playing"], "playButton"), "pause") << "while the blocks come";
    EXPECT_EQ(field(said["shot own"], "playButton"), "pause") << "the own playback";
}

// A DAW's frame asking for less than the window's smallest size gets the
// smallest (the plug-in's answer to the host's size check), and a larger one
// as asked.
TEST(HostWindow, AFrameSmallerThanTheSmallestStopsAtIt)
{
    const juce::TemporaryFile take("take.wav");
    ASSERT_TRUE(svtest::writeWav(take.getFile().getFullPathName().toStdString(), std::vector<float>(48000, 0.0f),
                                 48000.0));
    const auto dir = juce::File::createTempFile("host-sizes");
    const std::string command = quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " +
                                quoted(take.getFile().getFullPathName().toStdString()) + " --rate 48000 --dir " +
                                quoted(dir.getFullPathName().toStdString()) +
                                " --script 'ticks 2; size 700 400; size 800 450; size 1300 700'";
    std::string output;
    int exitCode = -1;
    auto said = runHost(command, output, exitCode);
    dir.deleteRecursively();
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_EQ(said["size 700 400"], "960 x 480") << output;
    EXPECT_EQ(said["size 800 450"], "960 x 480") << output;
    EXPECT_EQ(said["size 1300 700"], "1300 x 700") << output;
}

// An instance played with its window open (the window's ticks and the link
// steps on the host's own UI thread) keeps its pairing number in its
// parameter: the project saved then carries it, and reopened in a new
// process (the host hands back only the component's state) the parameter
// carries it again.
TEST(HostWindow, AReopenedProjectWhoseWindowWasOpenKeepsItsPairingNumber)
{
    const juce::TemporaryFile take("take.wav");
    ASSERT_TRUE(
        svtest::writeWav(take.getFile().getFullPathName().toStdString(), std::vector<float>(48000, 0.0f), 48000.0));
    const auto dir = juce::File::createTempFile("host-pairing");
    std::string output;
    int exitCode = -1;
    // A second of the window's ticks: the plug-in's 10 Hz link step has run.
    runHost(quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " +
                quoted(take.getFile().getFullPathName().toStdString()) + " --rate 48000 --dir " +
                quoted(dir.getFullPathName().toStdString()) + " --script 'ticks 60; save first'",
            output, exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    juce::MemoryBlock state;
    ASSERT_TRUE(dir.getChildFile("first.state").loadFileAsData(state));
    const int number = readProjectState(state.getData(), state.getSize(), ProjectValues {}).state.pairingNumber;
    EXPECT_GE(number, 1) << "the number is in the project";

    auto said =
        runHost(quoted(SV_VST3HOST) + " run " + quoted(SV_VST3_BUNDLE) + " --load-state " +
                    quoted(dir.getChildFile("first.state").getFullPathName().toStdString()) + " --settle 0.3 --out " +
                    quoted(dir.getChildFile("out.wav").getFullPathName().toStdString()),
                output, exitCode);
    dir.deleteRecursively();
    ASSERT_EQ(exitCode, 0) << output;
    const auto value = said["parameter-value"];
    ASSERT_NE(value.find(' '), std::string::npos) << output;
    EXPECT_EQ(std::lround(std::stod(value.substr(value.find(' ') + 1)) * 100000.0), number) << value;
}

// A host that keeps the size it read as it attached the window as the least
// its frame may become (Ardour's X11 view does) reads the smallest size, and
// the window then asks the frame for its usual size: the frame opens at the
// smallest and grows to the usual one once the host runs its loop.
TEST(HostWindow, TheHostReadsTheSmallestSizeAsItAttachesTheWindowThenItGrows)
{
    const juce::TemporaryFile take("take.wav");
    ASSERT_TRUE(svtest::writeWav(take.getFile().getFullPathName().toStdString(), std::vector<float>(48000, 0.0f),
                                 48000.0));
    const auto dir = juce::File::createTempFile("host-first-size");
    const std::string command = quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " +
                                quoted(take.getFile().getFullPathName().toStdString()) + " --rate 48000 --dir " +
                                quoted(dir.getFullPathName().toStdString()) + " --script 'ticks 1; sizes'";
    std::string output;
    int exitCode = -1;
    auto said = runHost(command, output, exitCode);
    dir.deleteRecursively();
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_EQ(said["opened"], "960 x 480") << output;
    EXPECT_EQ(said["sizes"], "960 x 480 > 1100 x 620") << output;
}

// A DAW plays a short real take through the built bundle with the window
// open, a second at a time, then the rest, then stands: the window shows the
// capture growing, then the notes the plug-in found, then the render of an
// edit of every note (the plug-in's test hook moves them once the notes are
// there). Between two seconds the host is busy with work of its own for 2 s
// (as a picture can take on a loaded machine): the plug-in's clock stands
// meanwhile, so the DAW has not stood and the capture goes on untranscribed.
// The host drives the blocks and the message loop by steps; nothing sleeps.
TEST(HostWindow, FollowsARealTakeFromCaptureToNotesToRender)
{
    namespace fs = std::filesystem;
    if (!fs::exists(SV_BINARY_DIR "/models/ctx.onnx"))
        GTEST_SKIP() << "no models folder";
    const auto home = fs::temp_directory_path() / ("sv-host-window-" + std::to_string(::getpid()));
    fs::remove_all(home);
    const auto support = home / ".local" / "share" / "Sorvane Voriz";
    fs::create_directories(support);
    fs::create_directory_symlink(SV_BINARY_DIR "/models", support / "Models");
    const auto out = home / "window";

    const std::string command =
        "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME=" + quoted(home.string()) +
        " " + quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " +
        quoted(SV_SHARED_DIR "/fixtures/takes/vocadito_14.wav") + " --dir " + quoted(out.string()) +
        " --edit 100 --script " +
        quoted("shot empty; play 1; shot capture-1; busy 2; play 1; play 1; shot capture-3; play 20; shot captured; "
               "wait notes>10; shot notes; wait edited>0; wait render=ready; shot rendered");
    std::string output;
    int exitCode = -1;
    auto shots = runHost(command, output, exitCode);
    ASSERT_EQ(exitCode, 0) << output;

    const auto& empty = shots["shot empty"];
    EXPECT_EQ(field(empty, "notes"), "0") << output;
    EXPECT_EQ(field(empty, "captured"), "0.0");
    EXPECT_EQ(field(empty, "title").rfind("The DAW sends this plugin no audio yet", 0), 0u) << empty;
    EXPECT_EQ(field(shots["shot capture-1"], "captured"), "1.0") << output;
    EXPECT_EQ(field(shots["shot capture-3"], "captured"), "3.0") << output;
    EXPECT_EQ(field(shots["shot capture-3"], "notes"), "0");
    EXPECT_EQ(field(shots["shot captured"], "captured"), "12.2") << "the whole take";

    const auto& found = shots["shot notes"];
    const int notes = std::stoi(field(found, "notes"));
    EXPECT_GT(notes, 10) << found;
    const auto& rendered = shots["shot rendered"];
    EXPECT_EQ(field(rendered, "notes"), std::to_string(notes)) << rendered;
    EXPECT_EQ(field(rendered, "edited"), std::to_string(notes)) << "every note moved";
    EXPECT_EQ(field(rendered, "render"), "ready");
    EXPECT_NE(field(rendered, "status").find(std::to_string(notes) + " notes from playback"), std::string::npos)
        << rendered;

    // What the display showed: an empty roll while capturing, the notes'
    // bodies once found. (When the edit lands against the notes' first
    // picture varies; the readout above says what the render sings. Notes
    // whose render is still pending are drawn striped, half as bright: 27
    // of them on fitted rows of about 19 px light some 2,500 pixels.)
    const auto picture = [&](const char* name) {
        return juce::ImageFileFormat::loadFrom(juce::File((out / name).string()));
    };
    const auto capturing = picture("capture-3.png"), withNotes = picture("notes.png"), sung = picture("rendered.png");
    ASSERT_TRUE(capturing.isValid() && withNotes.isValid() && sung.isValid());
    EXPECT_GT(brightRollPixels(withNotes), brightRollPixels(capturing) + 1500);
    EXPECT_GT(brightRollPixels(sung), brightRollPixels(capturing) + 3000);
    // The "Drag audio" chip (x 780..926, y 556..586; a point above its text):
    // dark while there is nothing to drag, light once the render sings the
    // edits.
    EXPECT_LT(capturing.getPixelAt(885, 560).getBrightness(), 0.3f);
    EXPECT_GT(sung.getPixelAt(885, 560).getBrightness(), 0.7f);
    fs::remove_all(home);
}
std::string bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ProjectStateRead readState(const std::filesystem::path& path)
{
    const auto bytes = bytesOf(path);
    return readProjectState(bytes.data(), bytes.size(), ProjectValues {});
}

// A user's session with the built bundle in a DAW, every step by the
// display's own mouse and keys on the plug-in's window (the host synthesises
// them; it cannot reach the plug-in's components): the take played and
// transcribed (the whole take's: a loaded host may let an earlier part of it
// be transcribed first); every note corrected onto the take's key ("Use … (the take's
// key)", Ctrl+A, Correction typed as 100); a note dragged a semitone up with
// Alt and the last one split with S; Hard tune; two undos and a redo by
// keys; a harmony a third above from the Harmony step's menu. The DAW then
// saves the project, bounces it, closes the window and the instance, opens
// the project in a new instance and bounces again: the same state bytes and
// the same samples, with the harmony singing its third over the edited lead.
TEST(HostWindow, AUsersSessionByMouseAndKeysSurvivesTheProjectReopened)
{
    namespace fs = std::filesystem;
    const std::string take = SV_SHARED_DIR "/fixtures/takes/vocadito_10.wav";
    if (!fs::exists(SV_BINARY_DIR "/models/ctx.onnx"))
        GTEST_SKIP() << "no models folder";
    svtest::WavData wav;
    std::string error;
    ASSERT_TRUE(svtest::readWav(take, wav, &error)) << error;
    const auto home = fs::temp_directory_path() / ("sv-host-session-" + std::to_string(::getpid()));
    fs::remove_all(home);
    const auto support = home / ".local" / "share" / "Sorvane Voriz";
    fs::create_directories(support);
    fs::create_directory_symlink(SV_BINARY_DIR "/models", support / "Models");
    const auto out = home / "session";

    constexpr int dragged = 12;
    const std::string script =
        "play 10; wait transcribed>9; wait notes>12; wait render=ready; shot 01-notes; "
        "click \"Use *\"; move roll+300,-200; key ctrl+a; click \"Correction value\"; wait typing=yes 10; "
        "type 100; key Return; wait render=ready; shot 02-corrected; save corrected; "
        "key Escape; drag note:12 note:12+0,-1s alt; wait render=ready; shot 03-dragged; "
        "move note:last; key s; wait render=ready; shot 04-split; "
        "click \"Hard tune\"; wait render=ready; shot 05-hard-tune; save hard-tuned; "
        "key ctrl+z; key ctrl+z; key ctrl+shift+z; wait render=ready; shot 06-undo-redo; "
        "move roll+300,-200; key ctrl+a; click tab:Harmony; click \"Add a harmony\"; shot 07-menu; "
        "click \"menu:3rd above\"; wait voices>0; wait harmonies=ready; wait render=ready; shot 08-harmony; "
        "save saved; bounce before; reopen saved; wait notes>12; wait render=ready; wait harmonies=ready; "
        "shot 09-reopened; save reopened; bounce after";
    const std::string command =
        "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME=" + quoted(home.string()) +
        " " + quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " + quoted(take) + " --dir " +
        quoted(out.string()) + " --script " + quoted(script);
    std::string output;
    int exitCode = -1;
    auto shots = runHost(command, output, exitCode);
    ASSERT_EQ(exitCode, 0) << output;

    // What the window showed after each step.
    const int notes = std::stoi(field(shots["shot 01-notes"], "notes"));
    const auto shown = [&](const char* shot, const char* name) { return field(shots[shot], name); };
    EXPECT_EQ(shown("shot 02-corrected", "edited"), std::to_string(notes)) << output;
    EXPECT_EQ(shown("shot 04-split", "notes"), std::to_string(notes + 1)) << output;
    EXPECT_EQ(shown("shot 06-undo-redo", "notes"), std::to_string(notes + 1)) << "the redo split the note again";
    EXPECT_EQ(shown("shot 08-harmony", "voices"), "1") << output;
    EXPECT_EQ(shown("shot 09-reopened", "notes"), std::to_string(notes + 1)) << output;
    EXPECT_EQ(shown("shot 09-reopened", "voices"), "1");

    // What the project held at each save.
    const auto corrected = readState(out / "corrected.state");
    ASSERT_EQ(corrected.outcome, ProjectStateRead::Outcome::read);
    ASSERT_EQ(corrected.state.edits.size(), static_cast<size_t>(notes)) << "every note corrected";
    for (const auto& [k, e] : corrected.state.edits)
        EXPECT_EQ(e.correction, 1.0) << "note " << k;
    const auto hardTuned = readState(out / "hard-tuned.state");
    EXPECT_TRUE(std::any_of(hardTuned.state.edits.begin(), hardTuned.state.edits.end(), [](const auto& ke) {
        return ke.second.hardTune;
    })) << "Hard tune reached the notes";
    const auto saved = readState(out / "saved.state");
    ASSERT_EQ(saved.outcome, ProjectStateRead::Outcome::read);
    ASSERT_NE(saved.state.result, nullptr);
    const auto& result = *saved.state.result;
    ASSERT_EQ(result.notes.size(), static_cast<size_t>(notes + 1)) << "the split kept after undo, undo, redo";
    for (const auto& [k, e] : saved.state.edits)
        EXPECT_FALSE(e.hardTune) << "the first undo took Hard tune back (note " << k << ")";
    // The split note (the last) as two notes over its span.
    ASSERT_NE(corrected.state.result, nullptr);
    const auto& whole = corrected.state.result->notes.back();
    const auto& first = result.notes[static_cast<size_t>(notes) - 1];
    const auto& second = result.notes.back();
    EXPECT_NEAR(first.start, whole.start, 1e-6);
    EXPECT_NEAR(second.start + second.length, whole.start + whole.length, 1e-6);
    EXPECT_GT(second.start, first.start + 0.1) << "split where the pointer was, inside the note";
    ASSERT_EQ(saved.state.edits.count(dragged), 1u);
    // Up the semitone's whole pixels with Alt (free of the scale): a
    // semitone within the part of a pixel the display's mouse cannot give.
    const double semitonePx = std::stod(shown("shot 03-dragged", "semitone"));
    const double draggedCents = std::round(std::round(semitonePx) / semitonePx * 100.0);
    EXPECT_NEAR(draggedCents, 100.0, 50.0 / semitonePx + 0.5);
    EXPECT_EQ(saved.state.edits.at(dragged).cents - corrected.state.edits.at(dragged).cents, draggedCents)
        << "dragged a semitone up (" << semitonePx << " pixels)";
    ASSERT_EQ(saved.state.voices.size(), 1u);
    EXPECT_EQ(saved.state.voices[0].interval, 2) << "a third above";

    // Reopened: the same bytes, the same bounce.
    EXPECT_EQ(bytesOf(out / "reopened.state"), bytesOf(out / "saved.state"));
    svtest::WavData before, after;
    ASSERT_TRUE(svtest::readWav((out / "before.wav").string(), before, &error)) << error;
    ASSERT_TRUE(svtest::readWav((out / "after.wav").string(), after, &error)) << error;
    ASSERT_EQ(before.samples.size(), wav.samples.size());
    EXPECT_TRUE(before.samples == after.samples) << "the reopened project bounces the same samples";

    // The harmony in the bounce: what the bounce adds to the edited lead (the
    // render core's render of the saved edits over the take) sings a third
    // above the lead, within 5 cents for the median note, over the notes
    // only the correction shaped.
    const auto lead = svtest::sungByTheCore(saved.state, wav.samples, wav.sampleRate);
    ASSERT_FALSE(lead.empty()) << "the render core sings the edits";
    std::vector<float> added(lead.size());
    for (size_t i = 0; i < added.size(); ++i)
        added[i] = before.samples[i] - lead[i];
    const auto frames = static_cast<size_t>(result.length / 0.01);
    const auto sung = svtest::probePitch(lead, wav.sampleRate, frames);
    const auto heard = svtest::probePitch(added, wav.sampleRate, frames);
    // A voice other than a double sings 25 ms x its character behind the take.
    const auto lag = static_cast<size_t>(std::lround(0.025 * saved.state.voices[0].character / 0.01));
    std::vector<unsigned char> steady(frames, 0), heardSteady(frames, 0);
    for (size_t f : svtest::steadyFrames(sung, 2, 30.0))
        steady[f] = 1;
    for (size_t f : svtest::steadyFrames(heard, 2, 30.0))
        heardSteady[f] = 1;
    std::vector<double> errors;
    std::string measured;
    for (size_t i = 0; i + 2 < result.notes.size(); ++i) // the split halves are last
    {
        const auto& n = result.notes[i];
        if (static_cast<int>(i) == dragged || n.length < 0.3)
            continue;
        std::vector<double> cents;
        for (auto f = static_cast<size_t>(std::ceil((n.start + 0.25 * n.length) / 0.01));
             f <= static_cast<size_t>((n.start + 0.75 * n.length) / 0.01) && f + lag < frames; ++f)
            if (steady[f] && heardSteady[f + lag])
                cents.push_back(svtest::centsBetween(heard[f + lag], sung[f]));
        if (cents.size() < 3)
            continue;
        std::nth_element(cents.begin(), cents.begin() + static_cast<std::ptrdiff_t>(cents.size() / 2), cents.end());
        const double c = cents[cents.size() / 2];
        const double third = std::abs(c - 300.0) < std::abs(c - 400.0) ? 300.0 : 400.0;
        errors.push_back(std::abs(c - third));
        measured += std::to_string(std::lround(c)) + " ";
    }
    ::testing::Test::RecordProperty("harmonyCentsAboveTheLead", measured);
    ASSERT_GE(errors.size(), 3u) << "long steady notes heard in the voice: " << measured;
    std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(errors.size() / 2), errors.end());
    EXPECT_LE(errors[errors.size() / 2], 5.0) << "the median note; cents above the lead: " << measured;
    fs::remove_all(home);
}
} // namespace

namespace
{
/** A small saved project as the plug-in writes it: a 3 s take at 1 s into the
    song with three notes, two of them edited, two harmony voices and the take
    embedded (8 kHz, so the state stays a few kilobytes). */
juce::MemoryBlock smallProject()
{
    auto result = std::make_shared<AnalysisResult>();
    result->name = "playback";
    result->offset = 1.0;
    result->length = 3.0;
    for (int i = 0; i < 3; ++i)
    {
        voice::Note n;
        n.start = 0.3 + 0.9 * i;
        n.length = 0.6;
        n.key = 60 + 2 * i;
        n.velocity = 90;
        n.pitch = 60.0 + 2 * i;
        result->notes.push_back(n);
    }
    ProjectState s;
    s.result = result;
    s.edits[0].cents = 100.0;
    s.edits[2].cents = -50.0;
    s.voices.resize(2);
    s.voices[1].interval = -3;
    auto mid = std::make_shared<std::vector<float>>(3 * 8000);
    for (size_t i = 0; i < mid->size(); ++i)
        (*mid)[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / 8000.0));
    s.embedTake = { mid, nullptr, 8000.0 };
    EmbeddedTakeCache cache;
    return writeProjectState(s, cache);
}
} // namespace

// The small project with two bytes changed, as a disk or a sync tool may
// change them: the top byte of the edit count (which once cost every edit and
// the take, unsaid, and the next save made it for good) and one of the
// take's length (which once cost the whole transcription). Through the built
// bundle: a DAW that saves the project before any window opened gets it back
// unchanged; the window opened over it shows the three notes, both edits and
// both voices; the log says what was damaged; and the DAW's save after that
// keeps everything that was read.
TEST(HostWindow, ADamagedProjectKeepsWhatSurvivesAndIsNotSavedOverUnseen)
{
    namespace fs = std::filesystem;
    const auto home = fs::temp_directory_path() / ("sv-host-damaged-" + std::to_string(::getpid()));
    fs::remove_all(home);
    const auto out = home / "window";
    fs::create_directories(out);

    const juce::MemoryBlock sound = smallProject();
    const auto* soundBytes = static_cast<const uint8_t*>(sound.getData());
    const stateindex::Found index = stateindex::findIndex(soundBytes, sound.getSize());
    ASSERT_TRUE(index.present);
    std::string damaged(static_cast<const char*>(sound.getData()), sound.getSize());
    damaged[index.starts[stateindex::edits] + 3] ^= static_cast<char>(0x80);     // the edit count below 0
    damaged[index.starts[stateindex::takeTimes] + 8 + 7] ^= static_cast<char>(0x20); // the length's exponent
    std::ofstream(out / "damaged.state", std::ios::binary).write(damaged.data(), static_cast<std::streamsize>(damaged.size()));
    const auto wav = (home / "take.wav").string(); // a second of silence at the host's rate
    ASSERT_TRUE(svtest::writeWav(wav, std::vector<float>(44100, 0.0f), 44100.0, svtest::WavFormat::float32));
    const std::string env = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME=" +
                            quoted(home.string()) + " ";
    const auto bytesOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // No window: the DAW's save gives the project back as it came.
    std::string output;
    int exitCode = -1;
    runHost(env + quoted(SV_VST3HOST) + " run " + quoted(SV_VST3_BUNDLE) + " --out " +
                quoted((home / "out.wav").string()) + " --load-state " + quoted((out / "damaged.state").string()) +
                " --settle 0.3 --save-state " + quoted((home / "unseen.state").string()),
            output, exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    // The host's file is the plug-in's state and the VST3 wrapper's own
    // bytes after it.
    const std::string unseen = bytesOf(home / "unseen.state");
    EXPECT_TRUE(unseen.size() >= damaged.size() && unseen.compare(0, damaged.size(), damaged) == 0)
        << "saved over before the user saw what it lost";

    // The window over it.
    output.clear();
    auto shots = runHost(env + quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " + quoted(wav) +
                             " --dir " + quoted(out.string()) + " --script " +
                             quoted("reopen damaged; wait notes>2; ticks 4; shot reopened; save after"),
                         output, exitCode);
    ASSERT_EQ(exitCode, 0) << output;
    EXPECT_EQ(field(shots["shot reopened"], "notes"), "3") << output;
    EXPECT_EQ(field(shots["shot reopened"], "edited"), "2") << output;
    EXPECT_EQ(field(shots["shot reopened"], "voices"), "2") << output;

    std::string log;
    for (const auto& entry : fs::recursive_directory_iterator(home / ".local" / "state"))
        if (entry.is_regular_file())
            log += bytesOf(entry.path());
    EXPECT_NE(log.find("the note edits"), std::string::npos) << log;
    EXPECT_NE(log.find("the take's length in the project is damaged"), std::string::npos) << log;

    const std::string after = bytesOf(out / "after.state");
    const ProjectStateRead read = readProjectState(after.data(), after.size(), ProjectValues {});
    ASSERT_EQ(read.outcome, ProjectStateRead::Outcome::read);
    EXPECT_EQ(read.damage, "");
    ASSERT_NE(read.state.result, nullptr);
    EXPECT_EQ(read.state.result->notes.size(), 3u);
    EXPECT_DOUBLE_EQ(read.state.result->length, 3.0) << "taken from the embedded take";
    ASSERT_EQ(read.state.edits.size(), 2u);
    EXPECT_EQ(read.state.edits.at(2).cents, -50.0);
    EXPECT_EQ(read.state.voices.size(), 2u);
    EXPECT_NE(read.state.embedded, nullptr);
    fs::remove_all(home);
}

// The small project with one byte of its magic changed, and with another
// format's magic in its place, through the built bundle. The first once
// opened empty with no word and was saved over with an empty state: it is
// read (the log says its first bytes were damaged) and saved whole again.
// The second cannot be read: the log and the window's notice say so, and
// every save gives the DAW back the bytes it gave, before and after the
// window opened over it, so opening and saving never loses the project.
TEST(HostWindow, AProjectWithADamagedMagicIsReadAndOneThatCannotBeReadIsSavedBackAsItCame)
{
    namespace fs = std::filesystem;
    const auto home = fs::temp_directory_path() / ("sv-host-magic-" + std::to_string(::getpid()));
    const juce::MemoryBlock sound = smallProject();
    const std::string soundBytes(static_cast<const char*>(sound.getData()), sound.getSize());
    struct Case
    {
        const char* name;
        std::string magic;
        bool read;
        const char* logged;
        const char* script;
    };
    const Case cases[] = {
        { "one byte of the magic", std::string("TV\xd3T", 4), true, "first four bytes are damaged",
          "reopen given; wait notes>2; ticks 4; shot reopened; save after" },
        { "another format's magic", "RIFF", false, "the saved project could not be read",
          "reopen given; ticks 8; shot reopened; save after" },
    };
    const auto bytesOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A save as the DAW keeps it: the plug-in's state (and the VST3
    // wrapper's own bytes after it, which the reader leaves alone).
    const auto expectSaved = [](const std::string& saved, bool read, const std::string& given) {
        if (!read)
        {
            EXPECT_TRUE(saved.size() >= given.size() && saved.compare(0, given.size(), given) == 0)
                << "saved back as it came";
            return;
        }
        EXPECT_EQ(saved.substr(0, 4), "TVST") << "the magic mended";
        const ProjectStateRead r = readProjectState(saved.data(), saved.size(), ProjectValues {});
        ASSERT_EQ(r.outcome, ProjectStateRead::Outcome::read);
        ASSERT_NE(r.state.result, nullptr);
        EXPECT_EQ(r.state.result->notes.size(), 3u);
        EXPECT_EQ(r.state.edits.size(), 2u);
        EXPECT_EQ(r.state.voices.size(), 2u);
        EXPECT_NE(r.state.embedded, nullptr);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        const auto out = home / "window";
        fs::create_directories(out);
        const std::string given = c.magic + soundBytes.substr(4);
        std::ofstream(out / "given.state", std::ios::binary).write(given.data(), static_cast<std::streamsize>(given.size()));
        const auto wav = (home / "take.wav").string();
        ASSERT_TRUE(svtest::writeWav(wav, std::vector<float>(44100, 0.0f), 44100.0, svtest::WavFormat::float32));
        const std::string env = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME=" +
                                quoted(home.string()) + " ";

        // Opened and saved by a DAW with no window, the transport standing.
        std::string output;
        int exitCode = -1;
        runHost(env + quoted(SV_VST3HOST) + " run " + quoted(SV_VST3_BUNDLE) + " --stopped --out " +
                    quoted((home / "out.wav").string()) + " --load-state " + quoted((out / "given.state").string()) +
                    " --settle 0.3 --save-state " + quoted((home / "unseen.state").string()),
                output, exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        expectSaved(bytesOf(home / "unseen.state"), c.read, given);

        // The window over it, and the DAW's save after that.
        output.clear();
        auto shots = runHost(env + quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " + quoted(wav) +
                                 " --dir " + quoted(out.string()) + " --script " + quoted(c.script),
                             output, exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        EXPECT_EQ(field(shots["shot reopened"], "notes"), c.read ? "3" : "0") << output;
        EXPECT_EQ(field(shots["shot reopened"], "edited"), c.read ? "2" : "0") << output;
        EXPECT_EQ(field(shots["shot reopened"], "notice"), c.read ? "none" : "This track's saved project could not be read")
            << output;
        expectSaved(bytesOf(out / "after.state"), c.read, given);

        std::string log;
        for (const auto& entry : fs::recursive_directory_iterator(home / ".local" / "state"))
            if (entry.is_regular_file())
                log += bytesOf(entry.path());
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    fs::remove_all(home);
}

// The small project cut short (a disk that filled during the save, a copy
// cut off), and with its take's byte count claiming 2 GB while the index's
// checksums hold, through the built bundle. Each once lost the take or edits
// with no word: the take dropped where its first half was there, the cut
// edits gone. What each holds is read, the log and the window's notice say
// what happened, and a cut project is saved back as it came (before and
// after the window showed it) while nothing new was done on the track, so
// the next save never makes the cut for good. (A version field claiming a
// newer version is a newer release's state, kept unread and whole: the
// reader's own test.)
TEST(HostWindow, AProjectCutShortOrWithADamagedTakeCountKeepsWhatItHoldsAndSaysSo)
{
    namespace fs = std::filesystem;
    const auto home = fs::temp_directory_path() / ("sv-host-cut-" + std::to_string(::getpid()));
    const juce::MemoryBlock sound = smallProject();
    const std::string soundBytes(static_cast<const char*>(sound.getData()), sound.getSize());
    const stateindex::Found index = stateindex::findIndex(static_cast<const uint8_t*>(sound.getData()), sound.getSize());
    ASSERT_TRUE(index.present);
    const auto start = [&](int part) { return static_cast<size_t>(index.starts[static_cast<size_t>(part)]); };

    // The take's byte count (after its flag) set to 2 GB - 1, the index
    // written again over the changed bytes, so every checksum holds.
    std::string claims2GB = soundBytes;
    const size_t count = start(stateindex::embeddedTake) + 1;
    for (size_t i = 0; i < 4; ++i)
        claims2GB[count + i] = static_cast<char>(i < 3 ? 0xFF : 0x7F);
    const size_t stateEnd = index.stateEnd;
    stateindex::fillIndex(reinterpret_cast<const uint8_t*>(claims2GB.data()), stateEnd, index.starts,
                          reinterpret_cast<uint8_t*>(claims2GB.data()) + stateEnd);
    ASSERT_TRUE(stateindex::findIndex(reinterpret_cast<const uint8_t*>(claims2GB.data()), claims2GB.size()).present);

    struct Case
    {
        const char* name;
        std::string given;
        bool cut;            ///< saved back as it came while nothing new is done
        const char* edited;  ///< edits the window shows
        bool take;           ///< the take's audio comes back from the project
        const char* notice;
        std::vector<const char*> logged;
    };
    const Case cases[] = {
        { "cut inside the take's audio",
          soundBytes.substr(0, (start(stateindex::embeddedTake) + start(stateindex::voices)) / 2), true, "2", true,
          "This project was cut short: part of it is missing",
          { "the state was cut short", "inside the take's audio", "the take's audio from 1." } },
        { "cut inside the second edit", soundBytes.substr(0, start(stateindex::sungTimes) - 20), true, "1", false,
          "This project was cut short: part of it is missing + The edits cannot be heard yet",
          { "the state was cut short", "1 of its 2 note edits" } },
        { "the take's byte count claims 2 GB", claims2GB, false, "2", true,
          "This project was damaged: part of it could not be read", { "the take's byte count in the project is damaged" } },
    };
    const auto bytesOf = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto startsWith = [](const std::string& saved, const std::string& given) {
        return saved.size() >= given.size() && saved.compare(0, given.size(), given) == 0;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fs::remove_all(home);
        const auto out = home / "window";
        fs::create_directories(out);
        std::ofstream(out / "given.state", std::ios::binary)
            .write(c.given.data(), static_cast<std::streamsize>(c.given.size()));
        const auto wav = (home / "take.wav").string();
        ASSERT_TRUE(svtest::writeWav(wav, std::vector<float>(44100, 0.0f), 44100.0, svtest::WavFormat::float32));
        const std::string env = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME HOME=" +
                                quoted(home.string()) + " ";

        // Opened and saved by a DAW with no window.
        std::string output;
        int exitCode = -1;
        runHost(env + quoted(SV_VST3HOST) + " run " + quoted(SV_VST3_BUNDLE) + " --stopped --out " +
                    quoted((home / "out.wav").string()) + " --load-state " + quoted((out / "given.state").string()) +
                    " --settle 0.3 --save-state " + quoted((home / "unseen.state").string()),
                output, exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        EXPECT_TRUE(startsWith(bytesOf(home / "unseen.state"), c.given)) << "saved back before a window showed it";

        // The window over it, and the DAW's save after that.
        output.clear();
        auto shots = runHost(env + quoted(SV_VST3HOST) + " window " + quoted(SV_VST3_BUNDLE) + " --in " + quoted(wav) +
                                 " --dir " + quoted(out.string()) + " --script " +
                                 quoted("reopen given; wait notes>2; ticks 8; shot reopened; save after"),
                             output, exitCode);
        ASSERT_EQ(exitCode, 0) << output;
        EXPECT_EQ(field(shots["shot reopened"], "notes"), "3") << output;
        EXPECT_EQ(field(shots["shot reopened"], "edited"), c.edited) << output;
        EXPECT_EQ(field(shots["shot reopened"], "notice"), c.notice) << output;

        std::string log;
        for (const auto& entry : fs::recursive_directory_iterator(home / ".local" / "state"))
            if (entry.is_regular_file())
                log += bytesOf(entry.path());
        for (const char* line : c.logged)
            EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
        EXPECT_EQ(log.find("the take's audio back from the project") != std::string::npos, c.take) << log;

        const std::string after = bytesOf(out / "after.state");
        if (c.cut)
        {
            EXPECT_TRUE(startsWith(after, c.given)) << "saved back as it came after the window showed it";
            continue;
        }
        // Shown and read whole: the save after it is a sound project again.
        const ProjectStateRead read = readProjectState(after.data(), after.size(), ProjectValues {});
        ASSERT_EQ(read.outcome, ProjectStateRead::Outcome::read);
        EXPECT_EQ(read.version, ProjectState::currentVersion);
        EXPECT_EQ(read.damage, "");
        ASSERT_NE(read.state.result, nullptr);
        EXPECT_EQ(read.state.result->notes.size(), 3u);
        EXPECT_EQ(read.state.edits.size(), 2u);
        EXPECT_EQ(read.state.voices.size(), 2u);
        ASSERT_NE(read.state.embedded, nullptr);
        EXPECT_NEAR(static_cast<double>(read.state.embedded->channel0.size()) / read.state.embedded->sampleRate, 3.0,
                    0.001)
            << "the whole take";
    }
    fs::remove_all(home);
}
