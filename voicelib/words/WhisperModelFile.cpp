// Layout check of a whisper.cpp model file, read front to back the way
// whisper.cpp's loader reads it, with every count checked against the bytes
// that are really there and every tensor against the model whisper.cpp builds
// from the header. All numbers in the file are little-endian.
//
//   uint32 magic "ggml" (0x67676d6c)
//   int32 × 11: n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
//               n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype
//   int32 n_mel, int32 n_fft, float32 × n_mel × n_fft   (mel filters)
//   int32 count, then count × (uint32 length, bytes)     (vocabulary)
//   tensor records to the end of the file:
//     int32 n_dims, int32 name length, int32 type, int32 × n_dims sizes, name,
//     data (sizes multiplied, in the type's block layout)
//
// whisper.cpp sizes and allocates every weight from the header before it reads
// the first record, and frees none of it when it then refuses the file. So
// everything it checks after that point (names, shapes, types, sizes, that no
// tensor is missing) is checked here first, and the header is held to the range
// of the published models, so that no file reaches its allocation unless it
// loads.

#include "voicelib/words/WhisperModelFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <unordered_map>
#include <vector>

#if SV_HAVE_WHISPER
#include "ggml.h"
#endif

namespace voice
{
namespace
{

constexpr uint32_t kMagic = 0x67676d6c;
// whisper.cpp fixes its special tokens (end of text 50256.., timestamps up to
// 50363 + 1500) by number, so only vocabulary sizes of its known layouts are safe.
constexpr int32_t kSmallestVocab = 51864;
constexpr int32_t kLargestVocab = 51866;
constexpr int32_t kFftBins = 201; // 400-point FFT: bins 0 .. Nyquist
// Word timing reads up to two mel frames per encoder position over a whole
// 30 s window (3000 frames), and asserts when the encoder has fewer than 1500.
// Every published model has exactly 1500.
constexpr int32_t kAudioCtx = 1500;
// The decoder's batch holds n_text_ctx tokens and it gives itself
// n_text_ctx / 2 - 4 steps per window: below 10 it decodes nothing, and below
// 3 its start-of-transcript prompt overruns the batch. 448 in every published
// model; nothing needs more.
constexpr int32_t kLeastTextCtx = 10;
constexpr int32_t kMostTextCtx = 448;
// The largest published model (large-v3): width 1280, 20 heads, 32 layers,
// 128 mel bands. Nothing beyond it asks for memory a real model needs.
constexpr int32_t kMostState = 1280;
constexpr int32_t kMostHeads = 20;
constexpr int32_t kMostLayers = 32;
constexpr int32_t kMostMels = 128;
// The word-timing heads chosen in Whisper.cpp sit in text layers 2 and 3 and
// use heads up to 14.
constexpr int32_t kTimingLayers = 4;
constexpr int32_t kTimingHeads = 15;
// whisper.cpp keeps the file type's remainder by 1000; the thousands carry
// the quantisation format's version.
constexpr int32_t kFileTypeFactor = 1000;
constexpr int32_t kLongestName = 1024;
constexpr int32_t kLongestToken = 1 << 16;

// A tensor type as the file stores it: ggml's type number, and the bytes of a
// block of `block` elements.
struct TensorType
{
    int32_t id = 0;
    int64_t block = 1;
    uint64_t blockBytes = 4;
    std::string name;
};

const TensorType kF32 { 0, 1, 4, "F32" };
const TensorType kF16 { 1, 1, 2, "F16" };

// The type of the weight matrices for a file type, when this build's
// whisper.cpp loads and runs it. An all-F32 file (type 0) loads, but the
// encoder's convolution asserts F16 weights on the first run. Types 4 to 6 and
// everything past the last listed one make whisper.cpp abort while loading.
bool matrixType(int32_t fileType, TensorType& type)
{
#if SV_HAVE_WHISPER
    static const ggml_ftype runnable[] = {
        GGML_FTYPE_MOSTLY_F16,    GGML_FTYPE_MOSTLY_Q4_0,    GGML_FTYPE_MOSTLY_Q4_1,   GGML_FTYPE_MOSTLY_Q8_0,
        GGML_FTYPE_MOSTLY_Q5_0,   GGML_FTYPE_MOSTLY_Q5_1,    GGML_FTYPE_MOSTLY_Q2_K,   GGML_FTYPE_MOSTLY_Q3_K,
        GGML_FTYPE_MOSTLY_Q4_K,   GGML_FTYPE_MOSTLY_Q5_K,    GGML_FTYPE_MOSTLY_Q6_K,   GGML_FTYPE_MOSTLY_IQ2_XXS,
        GGML_FTYPE_MOSTLY_IQ2_XS, GGML_FTYPE_MOSTLY_IQ3_XXS, GGML_FTYPE_MOSTLY_IQ1_S,  GGML_FTYPE_MOSTLY_IQ4_NL,
        GGML_FTYPE_MOSTLY_IQ3_S,  GGML_FTYPE_MOSTLY_IQ2_S,   GGML_FTYPE_MOSTLY_IQ4_XS, GGML_FTYPE_MOSTLY_IQ1_M,
        GGML_FTYPE_MOSTLY_BF16,   GGML_FTYPE_MOSTLY_MXFP4,   GGML_FTYPE_MOSTLY_NVFP4,  GGML_FTYPE_MOSTLY_Q1_0,
    };
    for (const ggml_ftype f : runnable)
        if (f == fileType)
        {
            const ggml_type t = ggml_ftype_to_ggml_type(f);
            type = { static_cast<int32_t>(t), ggml_blck_size(t), ggml_type_size(t), ggml_type_name(t) };
            return true;
        }
    return false;
#else
    if (fileType != kF16.id)
        return false;
    type = kF16;
    return true;
#endif
}

std::string typeName(int32_t id)
{
    if (id == kF32.id)
        return kF32.name;
    if (id == kF16.id)
        return kF16.name;
#if SV_HAVE_WHISPER
    if (id >= 0 && id < GGML_TYPE_COUNT && ggml_blck_size(static_cast<ggml_type>(id)) > 0)
        return ggml_type_name(static_cast<ggml_type>(id));
#endif
    return "type " + std::to_string(id);
}

// Reads the file front to back, seeking over bulk data, so a model of a few
// gigabytes is checked without holding it in memory.
class Reader
{
public:
    Reader(std::ifstream& in, uint64_t size) : in_(in), size_(size) {}

    bool readInt(int32_t& value)
    {
        unsigned char b[4];
        if (left() < 4 || !in_.read(reinterpret_cast<char*>(b), 4))
            return false;
        pos_ += 4;
        const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        std::memcpy(&value, &u, 4);
        return true;
    }

    bool skip(uint64_t n)
    {
        if (n > left())
            return false;
        pos_ += n;
        return static_cast<bool>(in_.seekg(static_cast<std::streamoff>(pos_)));
    }

    bool readText(uint64_t n, std::string& text)
    {
        if (n > left())
            return false;
        text.resize(static_cast<size_t>(n));
        if (n > 0 && !in_.read(text.data(), static_cast<std::streamsize>(n)))
            return false;
        pos_ += n;
        return true;
    }

    uint64_t left() const { return size_ - pos_; }

private:
    std::ifstream& in_;
    uint64_t size_;
    uint64_t pos_ = 0;
};

bool within(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

struct Hyper
{
    int32_t vocab, audioCtx, audioState, audioHeads, audioLayers, textCtx, textState, textHeads, textLayers, mels,
        fileType;
};

std::string range(const char* what, int32_t value, int32_t lo, int32_t hi)
{
    return std::string("its ") + what + " is " + std::to_string(value) + ", outside " + std::to_string(lo) + ".." +
           std::to_string(hi);
}

// What whisper.cpp cannot take in the header, or empty.
std::string hyperProblem(const Hyper& h)
{
    if (!within(h.vocab, kSmallestVocab, kLargestVocab))
        return "the vocabulary size " + std::to_string(h.vocab) + " is not one whisper.cpp can use";
    if (h.audioCtx != kAudioCtx)
        return "its audio context is " + std::to_string(h.audioCtx) + " positions; word timing needs " +
               std::to_string(kAudioCtx);
    if (!within(h.textCtx, kLeastTextCtx, kMostTextCtx))
        return range("text context", h.textCtx, kLeastTextCtx, kMostTextCtx);
    if (!within(h.audioState, 1, kMostState))
        return range("width", h.audioState, 1, kMostState);
    if (h.textState != h.audioState)
        return "its encoder and decoder widths differ";
    if (!within(h.audioHeads, 1, kMostHeads))
        return range("number of encoder heads", h.audioHeads, 1, kMostHeads);
    if (!within(h.textHeads, 1, kMostHeads))
        return range("number of decoder heads", h.textHeads, 1, kMostHeads);
    if (h.audioState % h.audioHeads != 0 || h.textState % h.textHeads != 0)
        return "its heads do not divide its width";
    if (!within(h.audioLayers, 1, kMostLayers))
        return range("number of encoder layers", h.audioLayers, 1, kMostLayers);
    if (!within(h.textLayers, 1, kMostLayers))
        return range("number of decoder layers", h.textLayers, 1, kMostLayers);
    if (!within(h.mels, 1, kMostMels))
        return range("number of mel bands", h.mels, 1, kMostMels);
    return {};
}

// One tensor whisper.cpp makes for the model, with the shape (ggml order,
// padded with ones) and the type it expects of its record.
struct Expected
{
    int64_t shape[4];
    const TensorType* type;
    bool seen = false;
};

std::unordered_map<std::string, Expected> expectedTensors(const Hyper& h, const TensorType& matrix,
                                                          const TensorType& conv)
{
    std::unordered_map<std::string, Expected> t;
    const int64_t s = h.audioState;
    auto add = [&t](std::string name, std::initializer_list<int64_t> sizes, const TensorType& type) {
        Expected e { { 1, 1, 1, 1 }, &type };
        size_t d = 0;
        for (const int64_t n : sizes)
            e.shape[d++] = n;
        t.emplace(std::move(name), e);
    };
    auto attention = [&](const std::string& p) {
        add(p + "_ln.weight", { s }, kF32);
        add(p + "_ln.bias", { s }, kF32);
        add(p + ".query.weight", { s, s }, matrix);
        add(p + ".query.bias", { s }, kF32);
        add(p + ".key.weight", { s, s }, matrix);
        add(p + ".value.weight", { s, s }, matrix);
        add(p + ".value.bias", { s }, kF32);
        add(p + ".out.weight", { s, s }, matrix);
        add(p + ".out.bias", { s }, kF32);
    };
    auto block = [&](const std::string& p, bool cross) {
        attention(p + "attn");
        if (cross)
            attention(p + "cross_attn");
        add(p + "mlp_ln.weight", { s }, kF32);
        add(p + "mlp_ln.bias", { s }, kF32);
        add(p + "mlp.0.weight", { s, 4 * s }, matrix);
        add(p + "mlp.0.bias", { 4 * s }, kF32);
        add(p + "mlp.2.weight", { 4 * s, s }, matrix);
        add(p + "mlp.2.bias", { s }, kF32);
    };
    add("encoder.positional_embedding", { s, h.audioCtx }, kF32);
    add("encoder.conv1.weight", { 3, h.mels, s }, conv);
    add("encoder.conv1.bias", { 1, s }, kF32);
    add("encoder.conv2.weight", { 3, s, s }, conv);
    add("encoder.conv2.bias", { 1, s }, kF32);
    add("encoder.ln_post.weight", { s }, kF32);
    add("encoder.ln_post.bias", { s }, kF32);
    for (int32_t i = 0; i < h.audioLayers; ++i)
        block("encoder.blocks." + std::to_string(i) + ".", false);
    add("decoder.positional_embedding", { s, h.textCtx }, kF32);
    add("decoder.token_embedding.weight", { s, h.vocab }, matrix);
    add("decoder.ln.weight", { s }, kF32);
    add("decoder.ln.bias", { s }, kF32);
    for (int32_t i = 0; i < h.textLayers; ++i)
        block("decoder.blocks." + std::to_string(i) + ".", true);
    return t;
}

// A tensor name as it may appear in an error: quoted when it is short printable
// text, else described.
std::string shown(const std::string& name)
{
    if (name.size() > 64)
        return "a tensor with a long name";
    for (const char c : name)
        if (c < '!' || c > '~')
            return "a tensor with an unreadable name";
    return "tensor \"" + name + "\"";
}

std::string shapeText(const int64_t* shape)
{
    std::string s = "[";
    for (int d = 0; d < 4; ++d)
        s += std::to_string(shape[d]) + (d < 3 ? ", " : "]");
    return s;
}

} // namespace

std::string whisperModelFileProblem(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return "the file cannot be opened";
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0))
        return "the file cannot be read";
    Reader r(in, static_cast<uint64_t>(size));

    const std::string cut = "the file is cut short";
    int32_t magic = 0;
    if (!r.readInt(magic))
        return cut;
    if (static_cast<uint32_t>(magic) != kMagic)
        return "the file is not a whisper.cpp model (no \"ggml\" magic)";

    Hyper h {};
    for (int32_t* v : { &h.vocab, &h.audioCtx, &h.audioState, &h.audioHeads, &h.audioLayers, &h.textCtx, &h.textState,
                        &h.textHeads, &h.textLayers, &h.mels, &h.fileType })
        if (!r.readInt(*v))
            return cut;
    if (auto problem = hyperProblem(h); !problem.empty())
        return problem;
    TensorType matrix;
    if (h.fileType == 0)
        return "its weights are all F32, which this build's whisper.cpp cannot run (its convolution needs F16)";
    if (h.fileType < 0 || !matrixType(h.fileType % kFileTypeFactor, matrix))
        return "its weight type " + std::to_string(h.fileType) + " is not one this build's whisper.cpp can load";
    if (h.audioState % matrix.block != 0)
        return "its weight type " + matrix.name + " stores rows in blocks of " + std::to_string(matrix.block) +
               ", which do not divide its width " + std::to_string(h.audioState);

    int32_t filterMels = 0, filterBins = 0;
    if (!r.readInt(filterMels) || !r.readInt(filterBins))
        return cut;
    if (filterMels != h.mels || filterBins != kFftBins)
        return "the mel filters do not match the model";
    if (!r.skip(uint64_t(filterMels) * uint64_t(filterBins) * 4))
        return cut;

    int32_t tokens = 0;
    if (!r.readInt(tokens))
        return cut;
    if (!within(tokens, 0, h.vocab))
        return "the vocabulary count is not valid";
    bool hasBlank = false;
    std::string text;
    for (int32_t i = 0; i < tokens; ++i)
    {
        int32_t length = 0;
        if (!r.readInt(length))
            return cut;
        if (!within(length, 0, kLongestToken))
            return "the vocabulary is damaged";
        if (length != 1 ? !r.skip(static_cast<uint32_t>(length)) : !r.readText(1, text))
            return cut;
        hasBlank = hasBlank || (length == 1 && text == " ");
    }
    // whisper.cpp suppresses the token " " at the start of every segment and
    // cannot run without it.
    if (!hasBlank)
        return "the vocabulary has no token \" \"";

    // Convolutions stay in F16 in every file but an all-F32 one.
    auto expected = expectedTensors(h, matrix, kF16);
    size_t records = 0;
    std::string name;
    while (r.left() > 0)
    {
        int32_t dims = 0, nameLength = 0, type = 0;
        if (!r.readInt(dims) || !r.readInt(nameLength) || !r.readInt(type))
            return cut;
        if (!within(dims, 1, 4) || !within(nameLength, 1, kLongestName))
            return "a tensor record is damaged";
        int64_t shape[4] = { 1, 1, 1, 1 };
        // whisper.cpp multiplies the sizes in an int32: a count beyond it wraps,
        // can pass its size check, and then misreads the rest of the file.
        int64_t elements = 1;
        for (int32_t d = 0; d < dims; ++d)
        {
            int32_t n = 0;
            if (!r.readInt(n))
                return cut;
            if (n < 1)
                return "a tensor record is damaged";
            shape[d] = n;
            elements *= n;
            if (elements > std::numeric_limits<int32_t>::max())
                return "a tensor record's element count does not fit whisper.cpp's 32-bit count";
        }
        if (!r.readText(static_cast<uint32_t>(nameLength), name))
            return cut;
        const auto found = expected.find(name);
        if (found == expected.end())
            return shown(name) + " is not part of a whisper.cpp model of this size";
        Expected& e = found->second;
        if (e.seen)
            return shown(name) + " appears twice";
        e.seen = true;
        if (!std::equal(shape, shape + 4, e.shape))
            return shown(name) + " has the shape " + shapeText(shape) + "; whisper.cpp expects " + shapeText(e.shape);
        if (type != e.type->id)
            return shown(name) + " is stored as " + typeName(type) + "; whisper.cpp expects " + e.type->name;
        if (!r.skip(static_cast<uint64_t>(elements / e.type->block) * e.type->blockBytes))
            return cut;
        ++records;
    }
    if (records == 0)
        return "the file holds no weights";
    if (records != expected.size())
    {
        // Name the missing one that sorts first, so the message is the same
        // whatever order the table keeps.
        std::string missing;
        for (const auto& [n, e] : expected)
            if (!e.seen && (missing.empty() || n < missing))
                missing = n;
        return shown(missing) + " is missing";
    }
    if (h.textLayers < kTimingLayers || h.textHeads < kTimingHeads)
        return "its text decoder has too few layers or heads for word timing (needs " + std::to_string(kTimingLayers) +
               " layers of " + std::to_string(kTimingHeads) + " heads)";
    return {};
}

} // namespace voice
