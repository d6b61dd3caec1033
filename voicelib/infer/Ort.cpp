/*
 * Implements the wrappers by calling entries of the runtime's function table and passing each
 * returned status through check(), which turns a failure into an exception. Handles made here are
 * stored in owning objects, so they are released when those go out of scope. A session is created
 * from an environment and options, then run on tensors that view the caller's memory.
 */
#include "voicelib/infer/Ort.h"

namespace Ort
{

void check(OrtStatus* status)
{
    if (status == nullptr)
        return;
    const OrtApi& table = api();
    // Message and code are read out before the release, since the text belongs to the status.
    std::string message = table.GetErrorMessage(status);
    OrtErrorCode code = table.GetErrorCode(status);
    table.ReleaseStatus(status);
    throw Exception(message, code);
}

Env::Env(OrtLoggingLevel level, const char* logId)
{
    const OrtApi& table = api();
    check(table.CreateEnv(level, logId, &handle_));
    // If this throws, the base class is already constructed, so its destructor still releases the
    // new environment.
    check(table.DisableTelemetryEvents(handle_));
}

void Env::registerAllocator(OrtAllocator* allocator)
{
    check(api().RegisterAllocator(handle_, allocator));
}

SessionOptions::SessionOptions()
{
    check(api().CreateSessionOptions(&handle_));
}

// The copy has a handle of its own, so openOnnxSession can append a provider to it and still fall
// back on the unchanged original.
SessionOptions SessionOptions::clone() const
{
    OrtSessionOptions* copy = nullptr;
    check(api().CloneSessionOptions(handle_, &copy));
    return SessionOptions(copy);
}

void SessionOptions::setIntraOpNumThreads(int threads)
{
    check(api().SetIntraOpNumThreads(handle_, threads));
}

void SessionOptions::addConfigEntry(const char* key, const char* value)
{
    check(api().AddSessionConfigEntry(handle_, key, value));
}

void SessionOptions::appendExecutionProvider(const std::string& name, const std::map<std::string, std::string>& options)
{
    // These hold pointers into the strings of `options`, which stay valid because the map outlives
    // the call. Both arrays follow the map's order, so each key lines up with its value.
    std::vector<const char*> keys;
    std::vector<const char*> values;
    for (const auto& [key, value] : options)
    {
        keys.push_back(key.c_str());
        values.push_back(value.c_str());
    }
    check(api().SessionOptionsAppendExecutionProvider(handle_, name.c_str(), keys.data(), values.data(), keys.size()));
}

MemoryInfo MemoryInfo::cpu(OrtAllocatorType type, OrtMemType memType)
{
    MemoryInfo info;
    check(api().CreateCpuMemoryInfo(type, memType, &info.handle_));
    return info;
}

// Takes the size in bytes, not elements; both tensor() overloads multiply by the element size
// after checking the count.
Value Value::wrap(const MemoryInfo& memory, void* data, size_t bytes, const int64_t* shape, size_t rank,
                  ONNXTensorElementDataType type)
{
    OrtValue* value = nullptr;
    check(api().CreateTensorWithDataAsOrtValue(memory.get(), data, bytes, shape, rank, type, &value));
    return Value(value);
}

namespace
{
// The runtime only refuses a buffer shorter than its shape; a longer one would
// be read in part without a word, which hides a caller's mistake.
void checkCount(size_t count, const int64_t* shape, size_t rank)
{
    // Starting from 1 makes a shape of rank 0 expect a single value, and a zero dimension makes it
    // expect none. For { 1, 128, 100 } the product is 12800.
    size_t expected = 1;
    for (size_t i = 0; i < rank; ++i)
    {
        // Tested before the cast, which would turn a negative dimension into a huge unsigned one.
        if (shape[i] < 0)
            throw Exception("Value::tensor: a negative dimension", ORT_INVALID_ARGUMENT);
        expected *= size_t(shape[i]);
    }
    if (expected != count)
        throw Exception("Value::tensor: " + std::to_string(count) + " values do not fill a shape of " +
                            std::to_string(expected),
                        ORT_INVALID_ARGUMENT);
}
} // namespace

Value Value::tensor(const MemoryInfo& memory, const float* data, size_t count, const int64_t* shape, size_t rank)
{
    checkCount(count, shape, rank);
    // The C call takes a non-const pointer, hence the cast.
    return wrap(memory, const_cast<float*>(data), count * sizeof(float), shape, rank,
                ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

Value Value::tensor(const MemoryInfo& memory, const int64_t* data, size_t count, const int64_t* shape, size_t rank)
{
    checkCount(count, shape, rank);
    return wrap(memory, const_cast<int64_t*>(data), count * sizeof(int64_t), shape, rank,
                ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

namespace
{
// The type-and-shape record of a value, released on every way out.
class TypeAndShape : public detail::Owned<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>
{
public:
    explicit TypeAndShape(const OrtValue* value) { check(api().GetTensorTypeAndShape(value, &handle_)); }
};
} // namespace

ONNXTensorElementDataType Value::elementType() const
{
    // This record is separate from the tensor and has to be released itself; the local object does
    // so even when a later check() throws.
    TypeAndShape info(handle_);
    ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    check(api().GetTensorElementType(info.get(), &type));
    return type;
}

std::vector<int64_t> Value::shape() const
{
    TypeAndShape info(handle_);
    // The rank is asked for first because the caller supplies the array that GetDimensions fills.
    size_t rank = 0;
    check(api().GetDimensionsCount(info.get(), &rank));
    std::vector<int64_t> dims(rank);
    check(api().GetDimensions(info.get(), dims.data(), rank));
    return dims;
}

size_t Value::elementCount() const
{
    TypeAndShape info(handle_);
    size_t count = 0;
    check(api().GetTensorShapeElementCount(info.get(), &count));
    return count;
}

const void* Value::rawData(ONNXTensorElementDataType expected) const
{
    // The runtime hands back an untyped pointer, so this comparison is what makes the cast in
    // data<T>() valid. The pointer refers to the tensor's own storage and must not be used after
    // the Value is gone.
    if (elementType() != expected)
        throw Exception("Value::data: the tensor holds another element type", ORT_INVALID_ARGUMENT);
    void* data = nullptr;
    check(api().GetTensorMutableData(handle_, &data));
    return data;
}

Session::Session(const Env& env, const std::string& modelPath, const SessionOptions& options)
{
    check(api().CreateSession(env.get(), modelPath.c_str(), options.get(), &handle_));
}

size_t Session::inputCount() const
{
    size_t count = 0;
    check(api().SessionGetInputCount(handle_, &count));
    return count;
}

size_t Session::outputCount() const
{
    size_t count = 0;
    check(api().SessionGetOutputCount(handle_, &count));
    return count;
}

std::vector<Value> Session::run(const char* const* inputNames, const Value* inputs, size_t inputCount,
                                const char* const* outputNames, size_t outputCount)
{
    // The C call wants a plain array of handles; these are borrowed, and the caller's Values keep
    // ownership.
    std::vector<const OrtValue*> in(inputCount);
    for (size_t i = 0; i < inputCount; ++i)
        in[i] = inputs[i].get();
    // Null entries ask the runtime to allocate the outputs itself. Each returned handle is then
    // adopted by a Value, in the order of outputNames, and released with it.
    std::vector<OrtValue*> out(outputCount, nullptr);
    check(api().Run(handle_, nullptr, inputNames, in.data(), inputCount, outputNames, outputCount, out.data()));
    std::vector<Value> values;
    values.reserve(outputCount);
    for (OrtValue* value : out)
        values.emplace_back(value);
    return values;
}

} // namespace Ort
