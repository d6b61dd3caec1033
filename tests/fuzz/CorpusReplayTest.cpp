// Every input kept in fuzz/corpus/<target>/ (the seeds, and everything a
// fuzzing run ever found) replayed through its target: the readers of outside
// files keep their regression cases without any fuzzing in CI.

#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace svfuzz
{
// Names the target in test output.
void PrintTo(const FuzzTarget& target, std::ostream* out)
{
    *out << target.name;
}
} // namespace svfuzz

namespace
{

namespace fs = std::filesystem;

class CorpusReplay : public ::testing::TestWithParam<svfuzz::FuzzTarget>
{};

TEST_P(CorpusReplay, EveryKeptInputPasses)
{
    const svfuzz::FuzzTarget& target = GetParam();
    const fs::path folder = fs::path(SV_SOURCE_DIR) / "fuzz" / "corpus" / target.name;
    ASSERT_TRUE(fs::is_directory(folder)) << "every target keeps its inputs in " << folder;
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "no inputs in " << folder;
    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.filename().string());
        std::ifstream in(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, CorpusReplay, ::testing::ValuesIn(svfuzz::fuzzTargets()),
                         [](const ::testing::TestParamInfo<svfuzz::FuzzTarget>& info) {
    return std::string(info.param.name);
});

} // namespace
