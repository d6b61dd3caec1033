// A small RAII layer over our declarations of the ONNX Runtime C API.
//
// It mirrors the shape of ONNX Runtime's own C++ wrapper classes (Ort::Env,
// Ort::SessionOptions, Ort::Session, Ort::MemoryInfo, Ort::Value,
// Ort::Exception), which are not shipped with the library we load: each
// class owns one runtime handle, is movable and not copyable, and releases the
// handle in its destructor. Every runtime call that reports an error throws
// Ort::Exception with the runtime's own message and error code.
//
// The runtime is opened on first use (voicelib/infer/OrtRuntime.h); when it
// cannot be, the first constructor throws Ort::Exception saying why.
//
// Thread use: a Session may run from several threads at once as far as the
// runtime goes; our model wrappers serialise their runs anyway. Other objects
// belong to one thread at a time.
#pragma once

#include "platform/onnxruntime/OrtApi.h"
#include "voicelib/infer/OrtRuntime.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Ort
{

class Exception : public std::runtime_error
{
public:
    Exception(const std::string& message, OrtErrorCode code) : std::runtime_error(message), code_(code) {}
    OrtErrorCode code() const { return code_; }

private:
    OrtErrorCode code_;
};

// Throws Ort::Exception for a non-null status and frees it.
void check(OrtStatus* status);

namespace detail
{
// Owns one runtime handle released through the table entry `Release`.
template <typename T, void (*OrtApi::*Release)(T*)>
class Owned
{
public:
    Owned() = default;
    explicit Owned(T* handle) : handle_(handle) {}
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept
    {
        if (this != &other)
        {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { reset(); }

    T* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

protected:
    void reset()
    {
        // A handle exists only if the runtime loaded, so api() cannot throw here.
        if (handle_ != nullptr)
            (api().*Release)(handle_);
        handle_ = nullptr;
    }
    T* handle_ = nullptr;
};
} // namespace detail

// The runtime environment. Telemetry is switched off on every one we make: the
// runtime would otherwise write a device id into the user's home folder.
class Env : public detail::Owned<OrtEnv, &OrtApi::ReleaseEnv>
{
public:
    Env(OrtLoggingLevel level, const char* logId);

    // Hands `allocator` to the runtime for sessions that use the environment's
    // allocators; it must outlive every such session.
    void registerAllocator(OrtAllocator* allocator);
};

class SessionOptions : public detail::Owned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>
{
public:
    SessionOptions();
    explicit SessionOptions(OrtSessionOptions* adopted) : Owned(adopted) {}

    SessionOptions clone() const;
    void setIntraOpNumThreads(int threads);
    void addConfigEntry(const char* key, const char* value);
    // Appends an execution provider by name; throws when the runtime was
    // built without it.
    void appendExecutionProvider(const std::string& name, const std::map<std::string, std::string>& options);
};

class MemoryInfo : public detail::Owned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>
{
public:
    MemoryInfo() = default;
    static MemoryInfo cpu(OrtAllocatorType type, OrtMemType memType);
};

class Value : public detail::Owned<OrtValue, &OrtApi::ReleaseValue>
{
public:
    Value() = default;
    explicit Value(OrtValue* adopted) : Owned(adopted) {}

    // A tensor over the caller's buffer of `count` elements, without copying
    // it; the buffer must outlive the value. Throws Ort::Exception unless
    // `count` is exactly the shape's element count. The runtime does not write
    // into input tensors.
    static Value tensor(const MemoryInfo& memory, const float* data, size_t count, const int64_t* shape, size_t rank);
    static Value tensor(const MemoryInfo& memory, const int64_t* data, size_t count, const int64_t* shape, size_t rank);

    ONNXTensorElementDataType elementType() const;
    std::vector<int64_t> shape() const;
    size_t elementCount() const;

    // The elements; throws Ort::Exception when the tensor holds another type.
    template <typename T>
    const T* data() const;

private:
    static Value wrap(const MemoryInfo& memory, void* data, size_t bytes, const int64_t* shape, size_t rank,
                      ONNXTensorElementDataType type);
    const void* rawData(ONNXTensorElementDataType expected) const;
};

template <>
inline const float* Value::data<float>() const
{
    return static_cast<const float*>(rawData(ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT));
}
template <>
inline const int64_t* Value::data<int64_t>() const
{
    return static_cast<const int64_t*>(rawData(ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64));
}
template <>
inline const int32_t* Value::data<int32_t>() const
{
    return static_cast<const int32_t*>(rawData(ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32));
}

class Session : public detail::Owned<OrtSession, &OrtApi::ReleaseSession>
{
public:
    Session() = default;
    Session(const Env& env, const std::string& modelPath, const SessionOptions& options);

    size_t inputCount() const;
    size_t outputCount() const;

    // Runs with default run options and returns the named outputs in order.
    std::vector<Value> run(const char* const* inputNames, const Value* inputs, size_t inputCount,
                           const char* const* outputNames, size_t outputCount);
};

} // namespace Ort
