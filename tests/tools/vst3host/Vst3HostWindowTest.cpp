// The built bundle's window in the headless VST3 host on a real (virtual)
// display, as a DAW opens it: the product's own window at its first size,
// read back from the display.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdio>
#include <filesystem>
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
    // The roll's dark rows (no notes yet), and the accent underline of the
    // "Edited" chip (x 640..708, the row's centre at y 25, the line 10 below).
    EXPECT_LT(image.getPixelAt(400, 300).getBrightness(), 0.2f);
    EXPECT_EQ(image.getPixelAt(674, 35).getARGB(), 0xffd2cab8u);
}
// A DAW plays a short real take through the built bundle with the window
// open, a second at a time, then the rest, then stands: the window shows the
// capture growing, then the notes the plug-in found, then the render of an
// edit of every note (the plug-in's test hook moves them once the notes are
// there).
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
        quoted("shot empty; play 1; shot capture-1; play 1; play 1; shot capture-3; play 20; shot captured; "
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
    // picture varies; the readout above says what the render sings.)
    const auto picture = [&](const char* name) {
        return juce::ImageFileFormat::loadFrom(juce::File((out / name).string()));
    };
    const auto capturing = picture("capture-3.png"), withNotes = picture("notes.png"), sung = picture("rendered.png");
    ASSERT_TRUE(capturing.isValid() && withNotes.isValid() && sung.isValid());
    EXPECT_GT(brightRollPixels(withNotes), brightRollPixels(capturing) + 3000);
    EXPECT_GT(brightRollPixels(sung), brightRollPixels(capturing) + 3000);
    // The "Drag audio" chip (x 780..926, y 556..586; a point above its text):
    // dark while there is nothing to drag, light once the render sings the
    // edits.
    EXPECT_LT(capturing.getPixelAt(885, 560).getBrightness(), 0.3f);
    EXPECT_GT(sung.getPixelAt(885, 560).getBrightness(), 0.7f);
    fs::remove_all(home);
}
} // namespace
