// Our ONNX Runtime declarations and RAII layer against the real runtime: the
// function table is only right if these numbers come out of a real model.
#include "tests/voicelib/infer/TempHome.h"
#include "voicelib/infer/Ort.h"
#include "voicelib/infer/OrtRuntime.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace
{

const std::string kAffineModel = std::string(SV_BINARY_DIR) + "/test-models/affine.onnx";

// The affine model: z = x . W + b + y, best = argmax over each row of z.
constexpr float kW[3][2] = { { 1, 2 }, { 3, 4 }, { 5, 6 } };
// With x = (1, 1, 1) and y = (0, 0), z is (1 + 3 + 5 + 0.5, 2 + 4 + 6 - 1) = (9.5, 11), so best is
// 1.
constexpr float kB[2] = { 0.5f, -1.0f };

class OrtBinding : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running and prints the loader's own reason.
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(Ort::runtimeAvailable(&why)) << why;
    }
    // A session needs its environment for as long as it lives. The tests keep their sessions as
    // locals, which are gone before the fixture and this member are.
    Ort::Env env { ORT_LOGGING_LEVEL_ERROR, "voicelib-test" };
    Ort::MemoryInfo memory = Ort::MemoryInfo::cpu(OrtArenaAllocator, OrtMemTypeDefault);
};

TEST(OrtRuntime, LoadFailuresAreReportedNotThrown)
{
    struct Case
    {
        const char* what;
        std::string path;
        uint32_t version;
        const char* expected;
    };
    // The cases fail at successive stages: the file cannot be opened; a real library opens but is
    // not the runtime; the real runtime opens but refuses the API version. 31 is one above the
    // version the shipped library is tested for, so it has to move when that library does.
    const Case cases[] = {
        { "missing file", "/nonexistent/libonnxruntime.so.1", Ort::kApiVersion,
          "cannot open ONNX Runtime at /nonexistent" },
        { "not the runtime", "libm.so.6", Ort::kApiVersion, "is not ONNX Runtime" },
        { "version too new", Ort::defaultLibraryPath(), 31, "does not offer API version 31" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Ort::Runtime runtime = Ort::loadRuntime(c.path, c.version);
        // A null api is the sign of failure, and error then carries the reason; the test looks for
        // a part of it, as the rest can depend on the system.
        EXPECT_EQ(runtime.api, nullptr);
        EXPECT_NE(runtime.error.find(c.expected), std::string::npos) << runtime.error;
    }
}

// Which library: the one SORVANE_ORT_LIBRARY names, else the one beside the
// file that holds our code (for a test program, the program itself: the
// build puts a link to the packaged library beside it, as the bundle carries
// a copy beside its .so), else the loader's search for the bare name.
TEST(OrtRuntime, TheLibraryBesideOurOwnFileComesFirst)
{
    const char* before = std::getenv("SORVANE_ORT_LIBRARY");
    // Copied at once, because the changes below may invalidate the pointer from getenv. After them
    // before is only compared with null, not read through.
    const std::string kept = before != nullptr ? before : "";
    // Resolves the /proc link to the program's real path, so that its parent is the folder the
    // library is expected in.
    const auto program = std::filesystem::canonical("/proc/self/exe");

    ::unsetenv("SORVANE_ORT_LIBRARY");
    EXPECT_EQ(Ort::ownFileFolder(), program.parent_path().string());
    EXPECT_EQ(Ort::defaultLibraryPath(), (program.parent_path() / Ort::kLibraryName).string());
    ::setenv("SORVANE_ORT_LIBRARY", "", 1);
    EXPECT_EQ(Ort::defaultLibraryPath(), (program.parent_path() / Ort::kLibraryName).string()) << "empty: not set";
    ::setenv("SORVANE_ORT_LIBRARY", "/elsewhere/libonnxruntime.so.1", 1);
    // The named path comes back as it is, though no library need exist there: choosing a path and
    // loading it are separate steps.
    EXPECT_EQ(Ort::defaultLibraryPath(), "/elsewhere/libonnxruntime.so.1");

    // Restores an unset variable as unset, not as "". The checks above are EXPECTs, so a failed
    // one still lets the test get here.
    if (before != nullptr)
        ::setenv("SORVANE_ORT_LIBRARY", kept.c_str(), 1);
    else
        ::unsetenv("SORVANE_ORT_LIBRARY");
}

TEST(OrtRuntime, ShippedLibraryOffersVersion30)
{
    Ort::Runtime runtime = Ort::loadRuntime(Ort::defaultLibraryPath());
    ASSERT_NE(runtime.api, nullptr) << runtime.error;
    // rfind from position 0 can match at the start alone, so this is a prefix test: any 1.30 patch
    // release passes.
    EXPECT_EQ(runtime.version.rfind("1.30", 0), 0u) << runtime.version;
}

TEST_F(OrtBinding, AffineModelComputesKnownNumbersForAnyRowCount)
{
    Ort::SessionOptions options;
    options.setIntraOpNumThreads(1);
    options.addConfigEntry("session.intra_op.allow_spinning", "0");
    Ort::Session session(env, kAffineModel, options);
    EXPECT_EQ(session.inputCount(), 2u);
    EXPECT_EQ(session.outputCount(), 2u);

    // The same session serves all three row counts, so the first dimension must be free in the
    // model and nothing may be carried over from the run before.
    for (int64_t rows : { 1, 4, 7 })
    {
        SCOPED_TRACE(rows);
        std::vector<float> x(rows * 3), y(rows * 2);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.25f * float(i) - 1.0f;
        // The 9.0 falls on alternating columns, so that best takes both values: row 0 has it in
        // column 0 and gives z = (3.75, -9.5), best 0; row 1 has it in column 1 and gives (0.5,
        // 9), best 1.
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = (i % 3 == 0) ? 9.0f : -0.5f * float(i);
        const int64_t xShape[] = { rows, 3 };
        const int64_t yShape[] = { rows, 2 };
        // x and y are not resized once their pointers are taken, and they outlive the run.
        std::array<Ort::Value, 2> inputs = { Ort::Value::tensor(memory, x.data(), x.size(), xShape, 2),
                                             Ort::Value::tensor(memory, y.data(), y.size(), yShape, 2) };
        // Names and values pair up by position, and the results come back in the order of
        // outputNames: out[0] is z, out[1] is best.
        const char* inputNames[] = { "x", "y" };
        const char* outputNames[] = { "z", "best" };
        std::vector<Ort::Value> out = session.run(inputNames, inputs.data(), 2, outputNames, 2);
        ASSERT_EQ(out.size(), 2u);

        EXPECT_EQ(out[0].elementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
        EXPECT_EQ(out[0].shape(), (std::vector<int64_t> { rows, 2 }));
        EXPECT_EQ(out[1].elementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
        // One index per row: the reduced dimension is dropped, so the shape is {rows} and not
        // {rows, 1}.
        EXPECT_EQ(out[1].shape(), (std::vector<int64_t> { rows }));
        // Fatal, because the loops below read through a bare pointer and would run past a shorter
        // tensor.
        ASSERT_EQ(out[0].elementCount(), size_t(rows * 2));
        const float* z = out[0].data<float>();
        const int64_t* best = out[1].data<int64_t>();
        for (int64_t r = 0; r < rows; ++r)
        {
            float expected[2];
            for (int k = 0; k < 2; ++k)
            {
                // Works out the formula again in plain loops; a wrong entry in the function table
                // could hardly yield these numbers for every row.
                expected[k] = kB[k] + y[r * 2 + k];
                for (int j = 0; j < 3; ++j)
                    expected[k] += x[r * 3 + j] * kW[j][k];
                EXPECT_FLOAT_EQ(z[r * 2 + k], expected[k]) << "row " << r << " column " << k;
            }
            // The strict comparison gives 0 on a tie, as ArgMax picks the first of equal values by
            // default.
            EXPECT_EQ(best[r], expected[1] > expected[0] ? 1 : 0) << "row " << r;
        }
    }
}

TEST_F(OrtBinding, ErrorsThrowWithTheRuntimesMessage)
{
    Ort::SessionOptions options;

    try
    {
        Ort::Session missing(env, "/nonexistent/model.onnx", options);
        FAIL() << "a missing model file opened";
    }
    catch (const Ort::Exception& e)
    {
        // The runtime's error code has to survive the trip through the exception, so that callers
        // can tell a missing file from other failures.
        EXPECT_EQ(e.code(), ORT_NO_SUCHFILE);
        EXPECT_NE(std::string(e.what()).find("/nonexistent/model.onnx"), std::string::npos) << e.what();
    }

    const std::filesystem::path garbage = testHome() / "not-a-model.onnx";
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the session opens the file.
    std::ofstream(garbage) << "these bytes are no model";
    EXPECT_THROW(Ort::Session(env, garbage.string(), options), Ort::Exception);

    Ort::Session session(env, kAffineModel, options);
    std::vector<float> x(6, 1.0f), y(4, 1.0f);
    const int64_t xShape[] = { 2, 3 };
    const int64_t yShape[] = { 2, 2 };

    // Fewer or more values than the shape names are refused before any run.
    EXPECT_THROW(Ort::Value::tensor(memory, x.data(), 5, xShape, 2), Ort::Exception);
    // Six values for a 2 x 2 shape are two too many; the call before gives five for 2 x 3, one too
    // few.
    EXPECT_THROW(Ort::Value::tensor(memory, x.data(), 6, yShape, 2), Ort::Exception);

    std::array<Ort::Value, 2> inputs = { Ort::Value::tensor(memory, x.data(), x.size(), xShape, 2),
                                         Ort::Value::tensor(memory, y.data(), y.size(), yShape, 2) };
    const char* wrongNames[] = { "x", "nope" };
    const char* outputNames[] = { "z" };
    // The second input name is unknown to the model, which shows up in run and not earlier. The
    // same session is used again below and must still work after the error.
    EXPECT_THROW(session.run(wrongNames, inputs.data(), 2, outputNames, 1), Ort::Exception);

    const char* inputNames[] = { "x", "y" };
    // Asks for z alone: a run may request fewer outputs than the model has.
    std::vector<Ort::Value> out = session.run(inputNames, inputs.data(), 2, outputNames, 1);
    // z holds floats; data<T>() compares the type asked for with the tensor's own instead of
    // reinterpreting the bytes.
    EXPECT_THROW(out[0].data<int64_t>(), Ort::Exception);
}

TEST_F(OrtBinding, MissingExecutionProviderIsAnErrorOfItsOwn)
{
    // The runtime we ship has no Core ML provider; asking for it must fail with
    // the runtime's own word on it, and the options stay usable.
    Ort::SessionOptions options;
    // The provider goes onto a copy, so that the failed attempt cannot leave a mark on options,
    // which the session below is built from.
    Ort::SessionOptions withProvider = options.clone();
    try
    {
        withProvider.appendExecutionProvider("CoreML", { { "ModelFormat", "MLProgram" }, { "MLComputeUnits", "ALL" } });
        FAIL() << "the Core ML provider was accepted";
    }
    catch (const Ort::Exception& e)
    {
        // The message must name the provider, so that this failure can be told from an ordinary
        // load error.
        EXPECT_NE(std::string(e.what()).find("CoreML"), std::string::npos) << e.what();
    }
    Ort::Session session(env, kAffineModel, options);
    EXPECT_EQ(session.outputCount(), 2u);
}

TEST_F(OrtBinding, NothingIsWrittenIntoTheHomeFolder)
{
    // Checked first, since the two folder checks at the end prove nothing if HOME points
    // elsewhere.
    ASSERT_EQ(std::string(getenv("HOME")), testHome().string());
    Ort::SessionOptions options;
    Ort::Session session(env, kAffineModel, options);
    std::vector<float> x(3, 1.0f), y(2, 1.0f);
    const int64_t xShape[] = { 1, 3 };
    const int64_t yShape[] = { 1, 2 };
    std::array<Ort::Value, 2> inputs = { Ort::Value::tensor(memory, x.data(), x.size(), xShape, 2),
                                         Ort::Value::tensor(memory, y.data(), y.size(), yShape, 2) };
    const char* inputNames[] = { "x", "y" };
    const char* outputNames[] = { "z", "best" };
    // The results are dropped; what matters is that a full load and run have happened before the
    // folders are looked at.
    session.run(inputNames, inputs.data(), 2, outputNames, 2);

    // Any test sharing this home folder has to remove the cache folders it makes, as the Core ML
    // lock test does, or this check fails for the wrong reason.
    EXPECT_FALSE(std::filesystem::exists(testHome() / ".cache"));
    EXPECT_FALSE(std::filesystem::exists(testHome() / "xdg-cache"));
}

} // namespace
