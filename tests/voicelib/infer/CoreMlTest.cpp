// The Core ML stand-in: the models refuse to load (so loaders fall back to
// ONNX), while the portable pieces work for real.
#include "tests/voicelib/infer/TempHome.h"
#include "voicelib/infer/CoreMlLock.h"
#include "voicelib/infer/CoreMlModels.h"
#include "voicelib/infer/CoreMlUnits.h"
#include "voicelib/infer/MultiArray.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace
{

namespace fs = std::filesystem;

// Sets or clears an environment variable for one scope.
class ScopedEnv
{
public:
    // The old value is copied into a string before the change, because a later setenv or unsetenv
    // may invalidate the pointer getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old, hadOld_ = true;
        // A null value removes the variable, while "" leaves it set but empty; the tables below
        // treat these as separate cases.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Guards in one scope undo their changes in reverse order of construction, so two of them on
    // the same variable still end at the first value.
    ~ScopedEnv() { hadOld_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    // Kept as a bare pointer, so the name must outlive the guard; string literals do.
    const char* name_;
    std::string old_;
    // Tells a variable that was unset from one that was set to "", which old_ alone cannot.
    bool hadOld_ = false;
};

TEST(CoreMlComputeUnits, FollowTheEnvironmentWhenAcceleratorsAreAllowed)
{
    using Units = voice::CoreMlComputeUnits;
    struct Case
    {
        const char* value;
        Units withAccelerators;
    };
    // The match is exact: "GPU" and "all " with a trailing space are neither case-folded nor
    // trimmed, and get the default like an unknown word.
    const Case cases[] = {
        { nullptr, Units::cpuAndNeuralEngine },
        { "", Units::cpuAndNeuralEngine },
        { "cpu", Units::cpuOnly },
        { "gpu", Units::cpuAndGpu },
        { "GPU", Units::cpuAndNeuralEngine },
        { "all", Units::all },
        { "all ", Units::cpuAndNeuralEngine },
        { "ane", Units::cpuAndNeuralEngine },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        ScopedEnv env("SORVANE_COREML_UNITS", c.value);
        EXPECT_EQ(voice::coreMlComputeUnits(true), c.withAccelerators);
        // Without accelerators the variable has no say, not even "gpu" or "all".
        EXPECT_EQ(voice::coreMlComputeUnits(false), Units::cpuOnly);
    }
}

class CoreMlLockFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Named after the running test, so that one test's lock file, link or loosened permissions
        // do not reach the next.
        folder = testHome() / ("lock-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(folder);
        // create_directories leaves the mode to the umask; replace sets it to exactly 0700, which
        // the lock path check asks for.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        // The file name must be the one coreMlLockPath() appends, since a test below compares the
        // two paths.
        path = (folder / "sorvane-coreml.lock").string();
    }
    fs::path folder;
    std::string path;
};

TEST_F(CoreMlLockFile, OneHolderAtATimeAndFreedWithItsOwner)
{
    {
        voice::CoreMlLock first(path);
        ASSERT_TRUE(first.held());
        struct stat info
        {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask strips the file type bits from st_mode, leaving the permissions: read and write
        // for the owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        // No waiting here: the first holder lives on this same thread and could not let go while
        // this constructor waited. The refusal also shows that two locks within one process
        // exclude each other, which per-process fcntl record locks would not do.
        voice::CoreMlLock second(path, std::chrono::milliseconds(0));
        EXPECT_FALSE(second.held()) << "a second holder got the lock";
    }
    voice::CoreMlLock third(path, std::chrono::milliseconds(0));
    EXPECT_TRUE(third.held()) << "the lock was not freed with its holder";
    EXPECT_TRUE(fs::exists(path)) << "the lock file is reused, never deleted";
}

TEST_F(CoreMlLockFile, LinksAndForeignFilesAreNotUsed)
{
    const fs::path target = folder / "someone-elses-file";
    std::ofstream(target) << "keep";
    // The link leads to a file that exists and can be written, so the refusal must come from the
    // link itself. Reading "keep" back shows that the attempt neither truncated nor wrote the
    // target.
    fs::create_symlink(target, path);
    voice::CoreMlLock lock(path, std::chrono::milliseconds(0));
    EXPECT_FALSE(lock.held());
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");

    // Removes the link, not its target, which frees the name for a directory: the second kind of
    // thing that cannot serve as the lock file.
    fs::remove(path);
    fs::create_directory(path);
    EXPECT_FALSE(voice::CoreMlLock(path, std::chrono::milliseconds(0)).held());
}

TEST_F(CoreMlLockFile, LivesOnlyInAPrivateFolderOfTheUser)
{
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", folder.c_str());
        EXPECT_EQ(voice::coreMlLockPath(), path);
    }
    // Same folder, now 0777: with nothing else changed, the mode must be what turns the answer
    // from a path into "".
    fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", folder.c_str());
        EXPECT_EQ(voice::coreMlLockPath(), "") << "a folder others can write was used";
    }
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", "relative/folder");
        EXPECT_EQ(voice::coreMlLockPath(), "");
    }
    // The caches folder: XDG_CACHE_HOME's, or ~/.cache's when that is not an
    // absolute path.
    const fs::path caches = testHome() / "xdg-cache" / "Sorvane Voriz";
    // XDG_CACHE_HOME is not set in this test, so the first expectation below relies on the
    // environment already pointing it at xdg-cache under testHome().
    const fs::path defaultCaches = testHome() / ".cache" / "Sorvane Voriz";
    for (const auto& each : { caches, defaultCaches })
    {
        fs::create_directories(each);
        fs::permissions(each, fs::perms::owner_all, fs::perm_options::replace);
    }
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
        EXPECT_EQ(voice::coreMlLockPath(), (caches / "sorvane-coreml.lock").string());
        // Declared after the first expectation so that it affects the second alone.
        ScopedEnv relative("XDG_CACHE_HOME", "relative/cache");
        EXPECT_EQ(voice::coreMlLockPath(), (defaultCaches / "sorvane-coreml.lock").string());
    }
    // Both must go before the last step, which needs every candidate folder missing. Left behind,
    // they would also fail a later check that the home folder stays clean.
    fs::remove_all(testHome() / "xdg-cache");
    fs::remove_all(testHome() / ".cache");
    // Without a fit folder there is no lock, and the work goes on.
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_FALSE(voice::CoreMlLock().held());
}

TEST(MultiArray, ReadsStridedFloatArraysOfTheExpectedShape)
{
    // A [2, 3, 2] float32 array stored with padding: strides [8, 3, 1]...
    std::vector<float> data(16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = float(i);
    // Each element holds its own index, so the result lists the offsets read: frame t, column w
    // comes from 3t + w, and frame 2, column 1 is 7. Index 2 is padding, and the second item of
    // the leading dimension, from 8 on, is not read.
    voice::MultiArrayView view { data.data(), voice::MultiArrayType::float32, { 2, 3, 2 }, { 8, 3, 1 } };
    EXPECT_EQ(voice::readMultiArray(&view, 3, 2), (std::vector<float> { 0, 1, 3, 4, 6, 7 }));

    // ...and a transposed one: width-major in memory.
    view.strides = { 6, 1, 3 };
    // Now the offset is t + 3w: frame 0 reads 0 and 3, frame 1 reads 1 and 4.
    EXPECT_EQ(voice::readMultiArray(&view, 3, 2), (std::vector<float> { 0, 3, 1, 4, 2, 5 }));

    // Half precision: 1.0, -2.5, 65504, the smallest subnormal.
    const uint16_t halves[] = { 0x3C00, 0xC100, 0x7BFF, 0x0001 };
    // For 0xC100 the sign bit is set, the exponent field is 16 and the fraction 256/1024, giving
    // -(1.25 x 2) = -2.5. 0x0001 has a zero exponent field and stands for 2^-24.
    voice::MultiArrayView half { halves, voice::MultiArrayType::float16, { 1, 4, 1 }, { 4, 1, 1 } };
    const std::vector<float> read = voice::readMultiArray(&half, 4, 1);
    EXPECT_EQ(read[0], 1.0f);
    EXPECT_EQ(read[1], -2.5f);
    EXPECT_EQ(read[2], 65504.0f);
    EXPECT_FLOAT_EQ(read[3], 5.9604645e-8f);
}

TEST(MultiArray, RefusesOtherShapesAndTypes)
{
    std::vector<float> data(16);
    struct Case
    {
        const char* what;
        voice::MultiArrayView view;
        const char* message;
    };
    const char* shape = "CoreMlCtx: an output is not [1, frames, width]";
    // Each view is asked for 3 frames of width 2. The doubles have that very shape, so only their
    // type can be the reason for refusal.
    const Case cases[] = {
        { "two dimensions", { data.data(), voice::MultiArrayType::float32, { 3, 2 }, { 2, 1 } }, shape },
        { "frames short", { data.data(), voice::MultiArrayType::float32, { 1, 2, 2 }, { 4, 2, 1 } }, shape },
        { "width long", { data.data(), voice::MultiArrayType::float32, { 1, 3, 3 }, { 9, 3, 1 } }, shape },
        { "doubles",
          { data.data(), voice::MultiArrayType::float64, { 1, 3, 2 }, { 6, 2, 1 } },
          "CoreMlCtx: an output is neither fp32 nor fp16" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        try
        {
            voice::readMultiArray(&c.view, 3, 2);
            // Reached when nothing was thrown; FAIL returns from the test, so the remaining cases
            // are skipped.
            FAIL() << "accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_THROW(voice::readMultiArray(nullptr, 3, 2), std::runtime_error);
}

TEST(MultiArray, PhoneIdsAreTruncatedTowardZero)
{
    const float floats[] = { 12.9f, -0.5f, 3.0f, 7.99f, 1e20f };
    voice::MultiArrayView view { floats, voice::MultiArrayType::float32, { 1, 5 }, { 5, 1 } };
    // -0.5 becomes 0, not -1; the -1 at the end is the answer for 1e20, which no int can hold.
    EXPECT_EQ(voice::readIdArray(&view), (std::vector<int> { 12, 0, 3, 7, -1 }));

    const int32_t ints[] = { 4, 99, 5, 99, 6, 99 };
    // Stride 2 along the ids picks elements 0, 2 and 4; a 99 in the result would mean the stride
    // was ignored.
    voice::MultiArrayView strided { ints, voice::MultiArrayType::int32, { 1, 3 }, { 6, 2 } };
    EXPECT_EQ(voice::readIdArray(&strided), (std::vector<int> { 4, 5, 6 }));

    voice::MultiArrayView doubles { floats, voice::MultiArrayType::float64, { 1, 2 }, { 2, 1 } };
    EXPECT_THROW(voice::readIdArray(&doubles), std::runtime_error);
    // Ids need two dimensions, so five floats in a flat array are refused although their type is
    // accepted.
    voice::MultiArrayView flat { floats, voice::MultiArrayType::float32, { 5 }, { 1 } };
    EXPECT_THROW(voice::readIdArray(&flat), std::runtime_error);
}

TEST(CoreMlModels, RefuseToLoadSoThatTheOnnxFilesServe)
{
    const std::string path = "/models/ctx.mlmodelc";
    try
    {
        // The failure comes out of the constructor, so a caller that catches it has no half-loaded
        // model to deal with.
        voice::CoreMlCtx model(path, true);
        FAIL() << "loaded";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_EQ(std::string(e.what()),
                  "CoreMlCtx: Core ML cannot load " + path + ": Core ML is not available on this platform");
    }
    EXPECT_THROW(voice::CoreMlSegmenter("/models/segmenter-ctx-gpu.mlmodelc", 143, true), std::runtime_error);
    EXPECT_THROW(voice::CoreMlPhones("/models/phones.mlmodelc"), std::runtime_error);
}

} // namespace
