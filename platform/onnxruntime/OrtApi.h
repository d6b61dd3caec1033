/*
 * Our own declarations of the ONNX Runtime C API, as far as we use it.
 *
 * The runtime we ship against (1.30, Linux x64) comes as a bare shared
 * library without headers and is opened at run time with dlopen, so this
 * file declares the little we need: the opaque handle types, a few enums,
 * the allocator record, OrtApiBase and the OrtApi function table.
 *
 * The function table is an ABI: the runtime hands us a pointer to its table
 * and we index into it by position. Every entry up to the last one we call is
 * therefore listed here in the runtime's order. Entries we never call are
 * plain pointer-sized placeholders named after the runtime's entry, so the
 * order can be checked by eye against the runtime's documentation; entries
 * we call carry their real signature. Entries past the last one we call are
 * left out (the table only grows at its end between versions).
 *
 * The tests under tests/infer run small generated models through every
 * entry we call; a misplaced entry shows up there as a wrong result or a
 * crash, not as a silent mistake in the plug-in.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles owned by the runtime. */
typedef struct OrtEnv OrtEnv;
// Carries a failure. GetErrorMessage returns text that belongs to the status, so copy the text
// before ReleaseStatus if it is to be kept.
typedef struct OrtStatus OrtStatus;
// Describes where a buffer lives. CreateCpuMemoryInfo makes one that the caller frees with
// ReleaseMemoryInfo; the one an OrtAllocator returns from Info stays the allocator's own, which is
// why that pointer is const.
typedef struct OrtMemoryInfo OrtMemoryInfo;
// A loaded model. It is created inside an OrtEnv, so release runs in reverse order: the session
// first with ReleaseSession, then the environment with ReleaseEnv.
typedef struct OrtSession OrtSession;
// An input or output of Run. A value made by CreateTensorWithDataAsOrtValue only borrows the
// caller's buffer: the buffer must outlive the value, and ReleaseValue does not free it.
typedef struct OrtValue OrtValue;
// No entry with a real signature creates one of these (CreateRunOptions is a placeholder), so
// through this table Run gets null here, which selects the runtime's default run options.
typedef struct OrtRunOptions OrtRunOptions;
// A description of a tensor, obtained from GetTensorTypeAndShape and owned by the caller until
// ReleaseTensorTypeAndShapeInfo. Ask GetDimensionsCount first, then give GetDimensions an array of
// that many int64_t.
typedef struct OrtTensorTypeAndShapeInfo OrtTensorTypeAndShapeInfo;
// Settings collected before CreateSession. Changes made afterwards do not reach a session already
// built, and the options may be released once the session exists. CloneSessionOptions gives a
// second set to vary without touching the first.
typedef struct OrtSessionOptions OrtSessionOptions;
// Needed only so that the GetStats member below can be typed; no table entry here makes, reads or
// releases one.
typedef struct OrtKeyValuePairs OrtKeyValuePairs;
// Likewise present only for a signature, that of AllocOnStream; host code just passes the pointer
// along.
typedef struct OrtSyncStream OrtSyncStream;

/* Tensor element types (the ONNX TensorProto numbering). */
typedef enum ONNXTensorElementDataType
{
    // Also what a zero-initialised variable of this type holds, so an output that was never filled
    // in does not pass for a real element type.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED = 0,
    // 32-bit float. CreateTensorWithDataAsOrtValue takes its size in bytes, not elements: a shape
    // of 1 x 2 x 480 holds 960 elements, so dataBytes is 960 * 4 = 3840.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT = 1,
    // One byte per element, so the byte size equals the element count; the signed type below
    // differs only in how the byte is read.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8 = 2,
    ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8 = 3,
    // Two bytes per element, as for INT16: 960 elements take 1920 bytes.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16 = 4,
    ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16 = 5,
    // Four bytes per element like FLOAT, so a mix-up of the two passes a size check and shows only
    // as wrong values.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32 = 6,
    // Eight bytes per element. Shapes are int64_t arrays too, but they are passed beside the data
    // and do not depend on the element type.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 = 7,
    // String elements are not flat bytes in one block, so the raw buffer calls in this table do
    // not suit them; the runtime's string entries are placeholders here.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING = 8,
    // Stored as one byte per element, not as packed bits.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL = 9,
    // Two bytes per element. Note the position: the numbering puts it after BOOL and not beside
    // FLOAT, so the values cannot be sorted by size or kind.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16 = 10,
    // Eight bytes per element. The runtime knows further types above this value, so code that
    // switches on the result of GetTensorElementType needs a default branch.
    ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE = 11
} ONNXTensorElementDataType;

// The threshold given to CreateEnv: messages below the chosen level are dropped, so a higher
// number means a quieter log. The order of the values therefore matters, not just their names.
typedef enum OrtLoggingLevel
{
    ORT_LOGGING_LEVEL_VERBOSE = 0,
    ORT_LOGGING_LEVEL_INFO = 1,
    // As a threshold this lets through warnings, errors and fatal messages (2, 3 and 4) and drops
    // 0 and 1.
    ORT_LOGGING_LEVEL_WARNING = 2,
    ORT_LOGGING_LEVEL_ERROR = 3,
    // The highest level, so as a threshold it leaves the least output.
    ORT_LOGGING_LEVEL_FATAL = 4
} OrtLoggingLevel;

// The category of a failure, read with GetErrorCode from a non-null status. The numbers are fixed
// by the runtime's ABI, so they must not be reordered or renumbered here.
typedef enum OrtErrorCode
{
    // Success is normally signalled by a null status rather than by a status with this code, so
    // test the pointer first and ask for the code only after that.
    ORT_OK = 0,
    // The general failure without a closer category; the message text says more than the code.
    ORT_FAIL = 1,
    ORT_INVALID_ARGUMENT = 2,
    // Typical of CreateSession when modelPath names no file, as opposed to a file that exists but
    // cannot be parsed.
    ORT_NO_SUCHFILE = 3,
    ORT_NO_MODEL = 4,
    ORT_ENGINE_ERROR = 5,
    ORT_RUNTIME_EXCEPTION = 6,
    // The model file was found but its contents do not parse as an ONNX model.
    ORT_INVALID_PROTOBUF = 7,
    ORT_MODEL_LOADED = 8,
    // Can come from CreateSession as well as Run, for example when no kernel exists for an
    // operator and type the model uses.
    ORT_NOT_IMPLEMENTED = 9,
    ORT_INVALID_GRAPH = 10,
    // A failure inside an execution provider. Newer runtimes define codes past this one, so treat
    // an unlisted value as a failure too.
    ORT_EP_FAIL = 11
} OrtErrorCode;

// Tells the runtime whether memory comes straight from an allocator or through its arena. It is
// used in CreateCpuMemoryInfo and so ends up in what an allocator reports from Info.
typedef enum OrtAllocatorType
{
    OrtInvalidAllocator = -1,
    // Also the type an allocator given to RegisterAllocator reports, even if it pools memory
    // itself: the runtime keeps the arena type for its own arenas and refuses a registered
    // allocator that claims it.
    OrtDeviceAllocator = 0,
    OrtArenaAllocator = 1
} OrtAllocatorType;

// Says which memory of a provider is meant. The two negative values matter for providers whose
// default memory is not host memory; for plain CPU tensors the default is the one to use.
typedef enum OrtMemType
{
    // Host memory from which a provider that computes elsewhere takes its inputs.
    OrtMemTypeCPUInput = -2,
    // Host memory into which such a provider writes outputs, so the CPU can read them without
    // another copy.
    OrtMemTypeCPUOutput = -1,
    OrtMemTypeDefault = 0
} OrtMemType;

/*
 * A memory allocator handed to the runtime. `version` tells the runtime which
 * of the later members exist; the record below has every member up to API
 * version 30 (Reserve from 18; GetStats and AllocOnStream from 23; Shrink
 * later). Members we leave null are optional for the runtime.
 */
typedef struct OrtAllocator
{
    // Set this before the record is handed over, and no higher than the members really filled in.
    // With 18 the runtime may look at Reserve but not at GetStats; with 23 it may look at GetStats
    // and AllocOnStream too.
    uint32_t version;
    // `self` is the record's own address, so an implementation can place this record first in a
    // larger struct and cast back to reach its state. Sessions may allocate from several threads
    // at once, so that state needs its own synchronisation.
    void* (*Alloc)(struct OrtAllocator* self, size_t size);
    // Receives blocks from Alloc and equally from Reserve and AllocOnStream, so whatever those
    // hand out must be recognisable here. No size is passed; an implementation that needs it has
    // to store it with the block.
    void (*Free)(struct OrtAllocator* self, void* p);
    // Returns a pointer the runtime does not free; the description must stay valid as long as the
    // allocator is in use.
    const OrtMemoryInfo* (*Info)(const struct OrtAllocator* self);
    // Meant for large, long-lived blocks such as model weights, which would otherwise make an
    // arena grow. When it is null the runtime falls back to Alloc.
    void* (*Reserve)(struct OrtAllocator* self, size_t size);
    // Reports failure through the returned status and its result through `out`, unlike the
    // allocation members, which can signal failure only by their pointer.
    OrtStatus* (*GetStats)(const struct OrtAllocator* self, OrtKeyValuePairs** out);
    // For devices that order work in streams; an allocator of host memory has no use for it and
    // can leave it null.
    void* (*AllocOnStream)(struct OrtAllocator* self, size_t size, OrtSyncStream* stream);
    // Asks the allocator to give back memory it holds but does not use. Being the last member, it
    // marks where later ones are appended; inserting one above would shift the offsets the runtime
    // relies on.
    OrtStatus* (*Shrink)(struct OrtAllocator* self);
} OrtAllocator;

// Declared ahead of its definition because GetApi below returns a pointer to it, while the table
// itself follows only after the helper macro.
typedef struct OrtApi OrtApi;

/* The library's one exported entry point returns this. */
typedef struct OrtApiBase
{
    /* Null when the runtime does not offer that API version. */
    const OrtApi* (*GetApi)(uint32_t version);
    // Needs no function table, so it can still name the loaded version when GetApi has returned
    // null. The string belongs to the library and is not freed.
    const char* (*GetVersionString)(void);
} OrtApiBase;

// The type to which the address found by dlsym is cast. The way to a table is dlopen, dlsym, this
// function, then GetApi with a version; the library must stay loaded as long as the table or any
// object made through it is in use.
typedef const OrtApiBase* (*OrtGetApiBaseFunction)(void);

/* An entry of the table that we never call. */
#define SV_ORT_UNUSED(name) void* name

/*
 * The function table, in the runtime's order. A returned OrtStatus* is null on
 * success; otherwise the caller owns it and frees it with ReleaseStatus.
 */
struct OrtApi
{
    /*   0 */ SV_ORT_UNUSED(CreateStatus);
    /*   1 */ OrtErrorCode (*GetErrorCode)(const OrtStatus* status);
    /*   2 */ const char* (*GetErrorMessage)(const OrtStatus* status);
    /*   3 */ OrtStatus* (*CreateEnv)(OrtLoggingLevel level, const char* logId, OrtEnv** out);
    /*   4 */ SV_ORT_UNUSED(CreateEnvWithCustomLogger);
    /*   5 */ SV_ORT_UNUSED(EnableTelemetryEvents);
    /*   6 */ OrtStatus* (*DisableTelemetryEvents)(const OrtEnv* env);
    /*   7 */ OrtStatus* (*CreateSession)(const OrtEnv* env, const char* modelPath, const OrtSessionOptions* options,
                                          OrtSession** out);
    /*   8 */ SV_ORT_UNUSED(CreateSessionFromArray);
    /*   9 */ OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* runOptions, const char* const* inputNames,
                                const OrtValue* const* inputs, size_t inputCount, const char* const* outputNames,
                                size_t outputCount, OrtValue** outputs);
    /*  10 */ OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);
    /*  11 */ SV_ORT_UNUSED(SetOptimizedModelFilePath);
    /*  12 */ OrtStatus* (*CloneSessionOptions)(const OrtSessionOptions* in, OrtSessionOptions** out);
    /*  13 */ SV_ORT_UNUSED(SetSessionExecutionMode);
    /*  14 */ SV_ORT_UNUSED(EnableProfiling);
    /*  15 */ SV_ORT_UNUSED(DisableProfiling);
    /*  16 */ SV_ORT_UNUSED(EnableMemPattern);
    /*  17 */ SV_ORT_UNUSED(DisableMemPattern);
    /*  18 */ SV_ORT_UNUSED(EnableCpuMemArena);
    /*  19 */ SV_ORT_UNUSED(DisableCpuMemArena);
    /*  20 */ SV_ORT_UNUSED(SetSessionLogId);
    /*  21 */ SV_ORT_UNUSED(SetSessionLogVerbosityLevel);
    /*  22 */ SV_ORT_UNUSED(SetSessionLogSeverityLevel);
    /*  23 */ SV_ORT_UNUSED(SetSessionGraphOptimizationLevel);
    /*  24 */ OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads);
    /*  25 */ SV_ORT_UNUSED(SetInterOpNumThreads);
    /*  26 */ SV_ORT_UNUSED(CreateCustomOpDomain);
    /*  27 */ SV_ORT_UNUSED(CustomOpDomain_Add);
    /*  28 */ SV_ORT_UNUSED(AddCustomOpDomain);
    /*  29 */ SV_ORT_UNUSED(RegisterCustomOpsLibrary);
    /*  30 */ OrtStatus* (*SessionGetInputCount)(const OrtSession* session, size_t* out);
    /*  31 */ OrtStatus* (*SessionGetOutputCount)(const OrtSession* session, size_t* out);
    /*  32 */ SV_ORT_UNUSED(SessionGetOverridableInitializerCount);
    /*  33 */ SV_ORT_UNUSED(SessionGetInputTypeInfo);
    /*  34 */ SV_ORT_UNUSED(SessionGetOutputTypeInfo);
    /*  35 */ SV_ORT_UNUSED(SessionGetOverridableInitializerTypeInfo);
    /*  36 */ SV_ORT_UNUSED(SessionGetInputName);
    /*  37 */ SV_ORT_UNUSED(SessionGetOutputName);
    /*  38 */ SV_ORT_UNUSED(SessionGetOverridableInitializerName);
    /*  39 */ SV_ORT_UNUSED(CreateRunOptions);
    /*  40 */ SV_ORT_UNUSED(RunOptionsSetRunLogVerbosityLevel);
    /*  41 */ SV_ORT_UNUSED(RunOptionsSetRunLogSeverityLevel);
    /*  42 */ SV_ORT_UNUSED(RunOptionsSetRunTag);
    /*  43 */ SV_ORT_UNUSED(RunOptionsGetRunLogVerbosityLevel);
    /*  44 */ SV_ORT_UNUSED(RunOptionsGetRunLogSeverityLevel);
    /*  45 */ SV_ORT_UNUSED(RunOptionsGetRunTag);
    /*  46 */ SV_ORT_UNUSED(RunOptionsSetTerminate);
    /*  47 */ SV_ORT_UNUSED(RunOptionsUnsetTerminate);
    /*  48 */ SV_ORT_UNUSED(CreateTensorAsOrtValue);
    /*  49 */ OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data, size_t dataBytes,
                                                           const int64_t* shape, size_t rank,
                                                           ONNXTensorElementDataType type, OrtValue** out);
    /*  50 */ SV_ORT_UNUSED(IsTensor);
    /*  51 */ OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out);
    /*  52 */ SV_ORT_UNUSED(FillStringTensor);
    /*  53 */ SV_ORT_UNUSED(GetStringTensorDataLength);
    /*  54 */ SV_ORT_UNUSED(GetStringTensorContent);
    /*  55 */ SV_ORT_UNUSED(CastTypeInfoToTensorInfo);
    /*  56 */ SV_ORT_UNUSED(GetOnnxTypeFromTypeInfo);
    /*  57 */ SV_ORT_UNUSED(CreateTensorTypeAndShapeInfo);
    /*  58 */ SV_ORT_UNUSED(SetTensorElementType);
    /*  59 */ SV_ORT_UNUSED(SetDimensions);
    /*  60 */ OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info, ONNXTensorElementDataType* out);
    /*  61 */ OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info, size_t* out);
    /*  62 */ OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, int64_t* dims, size_t count);
    /*  63 */ SV_ORT_UNUSED(GetSymbolicDimensions);
    /*  64 */ OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo* info, size_t* out);
    /*  65 */ OrtStatus* (*GetTensorTypeAndShape)(const OrtValue* value, OrtTensorTypeAndShapeInfo** out);
    /*  66 */ SV_ORT_UNUSED(GetTypeInfo);
    /*  67 */ SV_ORT_UNUSED(GetValueType);
    /*  68 */ SV_ORT_UNUSED(CreateMemoryInfo);
    /*  69 */ OrtStatus* (*CreateCpuMemoryInfo)(OrtAllocatorType type, OrtMemType memType, OrtMemoryInfo** out);
    /*  70 */ SV_ORT_UNUSED(CompareMemoryInfo);
    /*  71 */ SV_ORT_UNUSED(MemoryInfoGetName);
    /*  72 */ SV_ORT_UNUSED(MemoryInfoGetId);
    /*  73 */ SV_ORT_UNUSED(MemoryInfoGetMemType);
    /*  74 */ SV_ORT_UNUSED(MemoryInfoGetType);
    /*  75 */ SV_ORT_UNUSED(AllocatorAlloc);
    /*  76 */ SV_ORT_UNUSED(AllocatorFree);
    /*  77 */ SV_ORT_UNUSED(AllocatorGetInfo);
    /*  78 */ SV_ORT_UNUSED(GetAllocatorWithDefaultOptions);
    /*  79 */ SV_ORT_UNUSED(AddFreeDimensionOverride);
    /*  80 */ SV_ORT_UNUSED(GetValue);
    /*  81 */ SV_ORT_UNUSED(GetValueCount);
    /*  82 */ SV_ORT_UNUSED(CreateValue);
    /*  83 */ SV_ORT_UNUSED(CreateOpaqueValue);
    /*  84 */ SV_ORT_UNUSED(GetOpaqueValue);
    /*  85 */ SV_ORT_UNUSED(KernelInfoGetAttribute_float);
    /*  86 */ SV_ORT_UNUSED(KernelInfoGetAttribute_int64);
    /*  87 */ SV_ORT_UNUSED(KernelInfoGetAttribute_string);
    /*  88 */ SV_ORT_UNUSED(KernelContext_GetInputCount);
    /*  89 */ SV_ORT_UNUSED(KernelContext_GetOutputCount);
    /*  90 */ SV_ORT_UNUSED(KernelContext_GetInput);
    /*  91 */ SV_ORT_UNUSED(KernelContext_GetOutput);
    /*  92 */ void (*ReleaseEnv)(OrtEnv* env);
    /*  93 */ void (*ReleaseStatus)(OrtStatus* status);
    /*  94 */ void (*ReleaseMemoryInfo)(OrtMemoryInfo* info);
    /*  95 */ void (*ReleaseSession)(OrtSession* session);
    /*  96 */ void (*ReleaseValue)(OrtValue* value);
    /*  97 */ SV_ORT_UNUSED(ReleaseRunOptions);
    /*  98 */ SV_ORT_UNUSED(ReleaseTypeInfo);
    /*  99 */ void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo* info);
    /* 100 */ void (*ReleaseSessionOptions)(OrtSessionOptions* options);
    /* 101 */ SV_ORT_UNUSED(ReleaseCustomOpDomain);
    /* 102 */ SV_ORT_UNUSED(GetDenotationFromTypeInfo);
    /* 103 */ SV_ORT_UNUSED(CastTypeInfoToMapTypeInfo);
    /* 104 */ SV_ORT_UNUSED(CastTypeInfoToSequenceTypeInfo);
    /* 105 */ SV_ORT_UNUSED(GetMapKeyType);
    /* 106 */ SV_ORT_UNUSED(GetMapValueType);
    /* 107 */ SV_ORT_UNUSED(GetSequenceElementType);
    /* 108 */ SV_ORT_UNUSED(ReleaseMapTypeInfo);
    /* 109 */ SV_ORT_UNUSED(ReleaseSequenceTypeInfo);
    /* 110 */ SV_ORT_UNUSED(SessionEndProfiling);
    /* 111 */ SV_ORT_UNUSED(SessionGetModelMetadata);
    /* 112 */ SV_ORT_UNUSED(ModelMetadataGetProducerName);
    /* 113 */ SV_ORT_UNUSED(ModelMetadataGetGraphName);
    /* 114 */ SV_ORT_UNUSED(ModelMetadataGetDomain);
    /* 115 */ SV_ORT_UNUSED(ModelMetadataGetDescription);
    /* 116 */ SV_ORT_UNUSED(ModelMetadataLookupCustomMetadataMap);
    /* 117 */ SV_ORT_UNUSED(ModelMetadataGetVersion);
    /* 118 */ SV_ORT_UNUSED(ReleaseModelMetadata);
    /* 119 */ SV_ORT_UNUSED(CreateEnvWithGlobalThreadPools);
    /* 120 */ SV_ORT_UNUSED(DisablePerSessionThreads);
    /* 121 */ SV_ORT_UNUSED(CreateThreadingOptions);
    /* 122 */ SV_ORT_UNUSED(ReleaseThreadingOptions);
    /* 123 */ SV_ORT_UNUSED(ModelMetadataGetCustomMetadataMapKeys);
    /* 124 */ SV_ORT_UNUSED(AddFreeDimensionOverrideByName);
    /* 125 */ SV_ORT_UNUSED(GetAvailableProviders);
    /* 126 */ SV_ORT_UNUSED(ReleaseAvailableProviders);
    /* 127 */ SV_ORT_UNUSED(GetStringTensorElementLength);
    /* 128 */ SV_ORT_UNUSED(GetStringTensorElement);
    /* 129 */ SV_ORT_UNUSED(FillStringTensorElement);
    /* 130 */ OrtStatus* (*AddSessionConfigEntry)(OrtSessionOptions* options, const char* key, const char* value);
    /* 131 */ SV_ORT_UNUSED(CreateAllocator);
    /* 132 */ SV_ORT_UNUSED(ReleaseAllocator);
    /* 133 */ SV_ORT_UNUSED(RunWithBinding);
    /* 134 */ SV_ORT_UNUSED(CreateIoBinding);
    /* 135 */ SV_ORT_UNUSED(ReleaseIoBinding);
    /* 136 */ SV_ORT_UNUSED(BindInput);
    /* 137 */ SV_ORT_UNUSED(BindOutput);
    /* 138 */ SV_ORT_UNUSED(BindOutputToDevice);
    /* 139 */ SV_ORT_UNUSED(GetBoundOutputNames);
    /* 140 */ SV_ORT_UNUSED(GetBoundOutputValues);
    /* 141 */ SV_ORT_UNUSED(ClearBoundInputs);
    /* 142 */ SV_ORT_UNUSED(ClearBoundOutputs);
    /* 143 */ SV_ORT_UNUSED(TensorAt);
    /* 144 */ SV_ORT_UNUSED(CreateAndRegisterAllocator);
    /* 145 */ SV_ORT_UNUSED(SetLanguageProjection);
    /* 146 */ SV_ORT_UNUSED(SessionGetProfilingStartTimeNs);
    /* 147 */ SV_ORT_UNUSED(SetGlobalIntraOpNumThreads);
    /* 148 */ SV_ORT_UNUSED(SetGlobalInterOpNumThreads);
    /* 149 */ SV_ORT_UNUSED(SetGlobalSpinControl);
    /* 150 */ SV_ORT_UNUSED(AddInitializer);
    /* 151 */ SV_ORT_UNUSED(CreateEnvWithCustomLoggerAndGlobalThreadPools);
    /* 152 */ SV_ORT_UNUSED(SessionOptionsAppendExecutionProvider_CUDA);
    /* 153 */ SV_ORT_UNUSED(SessionOptionsAppendExecutionProvider_ROCM);
    /* 154 */ SV_ORT_UNUSED(SessionOptionsAppendExecutionProvider_OpenVINO);
    /* 155 */ SV_ORT_UNUSED(SetGlobalDenormalAsZero);
    /* 156 */ SV_ORT_UNUSED(CreateArenaCfg);
    /* 157 */ SV_ORT_UNUSED(ReleaseArenaCfg);
    /* 158 */ SV_ORT_UNUSED(ModelMetadataGetGraphDescription);
    /* 159 */ SV_ORT_UNUSED(SessionOptionsAppendExecutionProvider_TensorRT);
    /* 160 */ SV_ORT_UNUSED(SetCurrentGpuDeviceId);
    /* 161 */ SV_ORT_UNUSED(GetCurrentGpuDeviceId);
    /* 162 */ SV_ORT_UNUSED(KernelInfoGetAttributeArray_float);
    /* 163 */ SV_ORT_UNUSED(KernelInfoGetAttributeArray_int64);
    /* 164 */ SV_ORT_UNUSED(CreateArenaCfgV2);
    /* 165 */ SV_ORT_UNUSED(AddRunConfigEntry);
    /* 166 */ SV_ORT_UNUSED(CreatePrepackedWeightsContainer);
    /* 167 */ SV_ORT_UNUSED(ReleasePrepackedWeightsContainer);
    /* 168 */ SV_ORT_UNUSED(CreateSessionWithPrepackedWeightsContainer);
    /* 169 */ SV_ORT_UNUSED(CreateSessionFromArrayWithPrepackedWeightsContainer);
    /* 170 */ SV_ORT_UNUSED(SessionOptionsAppendExecutionProvider_TensorRT_V2);
    /* 171 */ SV_ORT_UNUSED(CreateTensorRTProviderOptions);
    /* 172 */ SV_ORT_UNUSED(UpdateTensorRTProviderOptions);
    /* 173 */ SV_ORT_UNUSED(GetTensorRTProviderOptionsAsString);
    /* 174 */ SV_ORT_UNUSED(ReleaseTensorRTProviderOptions);
    /* 175 */ SV_ORT_UNUSED(EnableOrtCustomOps);
    /* 176 */ OrtStatus* (*RegisterAllocator)(OrtEnv* env, OrtAllocator* allocator);
    /* 177 */ SV_ORT_UNUSED(UnregisterAllocator);
    /* 178 */ SV_ORT_UNUSED(IsSparseTensor);
    /* 179 */ SV_ORT_UNUSED(CreateSparseTensorAsOrtValue);
    /* 180 */ SV_ORT_UNUSED(FillSparseTensorCoo);
    /* 181 */ SV_ORT_UNUSED(FillSparseTensorCsr);
    /* 182 */ SV_ORT_UNUSED(FillSparseTensorBlockSparse);
    /* 183 */ SV_ORT_UNUSED(CreateSparseTensorWithValuesAsOrtValue);
    /* 184 */ SV_ORT_UNUSED(UseCooIndices);
    /* 185 */ SV_ORT_UNUSED(UseCsrIndices);
    /* 186 */ SV_ORT_UNUSED(UseBlockSparseIndices);
    /* 187 */ SV_ORT_UNUSED(GetSparseTensorFormat);
    /* 188 */ SV_ORT_UNUSED(GetSparseTensorValuesTypeAndShape);
    /* 189 */ SV_ORT_UNUSED(GetSparseTensorValues);
    /* 190 */ SV_ORT_UNUSED(GetSparseTensorIndicesTypeShape);
    /* 191 */ SV_ORT_UNUSED(GetSparseTensorIndices);
    /* 192 */ SV_ORT_UNUSED(HasValue);
    /* 193 */ SV_ORT_UNUSED(KernelContext_GetGPUComputeStream);
    /* 194 */ SV_ORT_UNUSED(GetTensorMemoryInfo);
    /* 195 */ SV_ORT_UNUSED(GetExecutionProviderApi);
    /* 196 */ SV_ORT_UNUSED(SessionOptionsSetCustomCreateThreadFn);
    /* 197 */ SV_ORT_UNUSED(SessionOptionsSetCustomThreadCreationOptions);
    /* 198 */ SV_ORT_UNUSED(SessionOptionsSetCustomJoinThreadFn);
    /* 199 */ SV_ORT_UNUSED(SetGlobalCustomCreateThreadFn);
    /* 200 */ SV_ORT_UNUSED(SetGlobalCustomThreadCreationOptions);
    /* 201 */ SV_ORT_UNUSED(SetGlobalCustomJoinThreadFn);
    /* 202 */ SV_ORT_UNUSED(SynchronizeBoundInputs);
    /* 203 */ SV_ORT_UNUSED(SynchronizeBoundOutputs);
    /* 204 */ SV_ORT_UNUSED(SessionOptionsAppendExecutionProvider_CUDA_V2);
    /* 205 */ SV_ORT_UNUSED(CreateCUDAProviderOptions);
    /* 206 */ SV_ORT_UNUSED(UpdateCUDAProviderOptions);
    /* 207 */ SV_ORT_UNUSED(GetCUDAProviderOptionsAsString);
    /* 208 */ SV_ORT_UNUSED(ReleaseCUDAProviderOptions);
    /* 209 */ SV_ORT_UNUSED(SessionOptionsAppendExecutionProvider_MIGraphX);
    /* 210 */ SV_ORT_UNUSED(AddExternalInitializers);
    /* 211 */ SV_ORT_UNUSED(CreateOpAttr);
    /* 212 */ SV_ORT_UNUSED(ReleaseOpAttr);
    /* 213 */ SV_ORT_UNUSED(CreateOp);
    /* 214 */ SV_ORT_UNUSED(InvokeOp);
    /* 215 */ SV_ORT_UNUSED(ReleaseOp);
    /* 216 */ OrtStatus* (*SessionOptionsAppendExecutionProvider)(OrtSessionOptions* options, const char* providerName,
                                                                  const char* const* keys, const char* const* values,
                                                                  size_t count);
};

#undef SV_ORT_UNUSED

#ifdef __cplusplus
} /* extern "C" */

// Every entry is one pointer wide, so an entry's index is its offset over
// the pointer size; these guard the layout against an edit that drops a line.
static_assert(offsetof(OrtApi, GetErrorCode) == 1 * sizeof(void*));
// Each assertion covers the stretch since the previous one. With 8-byte pointers this entry sits
// at byte 48; a line lost among entries 2 to 5 would move it to 40 and stop the build.
static_assert(offsetof(OrtApi, DisableTelemetryEvents) == 6 * sizeof(void*));
// Byte 72. The checks count lines and do not compare names with the runtime, so two entries
// swapped between checkpoints still compile; their order has to be checked by eye.
static_assert(offsetof(OrtApi, Run) == 9 * sizeof(void*));
// Guards the run of option placeholders before it, where a missing line is easy to overlook.
static_assert(offsetof(OrtApi, SetIntraOpNumThreads) == 24 * sizeof(void*));
// Covers the session queries and the run option placeholders, entries 25 to 48.
static_assert(offsetof(OrtApi, CreateTensorWithDataAsOrtValue) == 49 * sizeof(void*));
// Covers the tensor getters from 50 on. Several share the shape of their parameters, so a shift by
// one could call the wrong getter without an immediate crash.
static_assert(offsetof(OrtApi, GetTensorTypeAndShape) == 65 * sizeof(void*));
static_assert(offsetof(OrtApi, CreateCpuMemoryInfo) == 69 * sizeof(void*));
// Start of the release functions, at byte 736. A shift here would pass a handle to the release
// function of another type.
static_assert(offsetof(OrtApi, ReleaseEnv) == 92 * sizeof(void*));
static_assert(offsetof(OrtApi, ReleaseSessionOptions) == 100 * sizeof(void*));
// Byte 1040, after the longer stretch of placeholders that begins at entry 101.
static_assert(offsetof(OrtApi, AddSessionConfigEntry) == 130 * sizeof(void*));
static_assert(offsetof(OrtApi, RegisterAllocator) == 176 * sizeof(void*));
// The last entry called, at byte 1728, so the one with the most lines above it that could shift
// it.
static_assert(offsetof(OrtApi, SessionOptionsAppendExecutionProvider) == 216 * sizeof(void*));
// The last index plus one: 217 pointers, 1736 bytes. Calling a later entry means listing
// everything from 217 up to it and raising this count.
static_assert(sizeof(OrtApi) == 217 * sizeof(void*));
#endif
