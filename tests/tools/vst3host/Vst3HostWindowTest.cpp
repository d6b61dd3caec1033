// The built bundle's window in the headless VST3 host on a real (virtual)
// display, as a DAW opens it: the product's own window at its first size,
// read back from the display.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdio>
#include <string>

namespace
{
std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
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
} // namespace
