// Layout check of a whisper.cpp model file, read front to back the way
// whisper.cpp's loader reads it, with every count checked against the bytes
// that are really there. All numbers in the file are little-endian.
//
//   uint32 magic "ggml" (0x67676d6c)
//   int32 × 11: n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
//               n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, ftype
//   int32 n_mel, int32 n_fft, float32 × n_mel × n_fft   (mel filters)
//   int32 count, then count × (uint32 length, bytes)     (vocabulary)
//   tensor records to the end of the file:
//     int32 n_dims, int32 name length, int32 type, int32 × n_dims sizes, name,
//     data (sizes multiplied, in the type's block layout)

#include "voicelib/words/WhisperModelFile.h"

#include <cstdint>
#include <cstring>
#include <fstream>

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
// The word-timing heads chosen in Whisper.cpp sit in text layers 2 and 3 and
// use heads up to 14.
constexpr int32_t kTimingLayers = 4;
constexpr int32_t kTimingHeads = 15;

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

// Bytes of a tensor of n elements of the given ggml type; 0 when the type is
// unknown here or n does not fill whole blocks.
uint64_t tensorBytes(int32_t type, uint64_t n)
{
#if SV_HAVE_WHISPER
    if (type < 0 || type >= GGML_TYPE_COUNT)
        return 0;
    const auto t = static_cast<ggml_type>(type);
    const int64_t block = ggml_blck_size(t);
    const size_t blockBytes = ggml_type_size(t);
    if (block <= 0 || blockBytes == 0 || n % static_cast<uint64_t>(block) != 0)
        return 0;
    return n / static_cast<uint64_t>(block) * blockBytes;
#else
    if (type == 0)
        return n * 4;
    if (type == 1)
        return n * 2;
    return 0;
#endif
}

bool within(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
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

    int32_t h[11];
    for (auto& v : h)
        if (!r.readInt(v))
            return cut;
    const int32_t nVocab = h[0], audioCtx = h[1], audioState = h[2], audioHeads = h[3], audioLayers = h[4],
                  textCtx = h[5], textState = h[6], textHeads = h[7], textLayers = h[8], nMels = h[9], ftype = h[10];
    if (!within(nVocab, kSmallestVocab, kLargestVocab))
        return "the vocabulary size " + std::to_string(nVocab) + " is not one whisper.cpp can use";
    if (!within(audioCtx, 1, 1500) || !within(textCtx, 1, 4096) || !within(nMels, 1, 512) ||
        !within(audioState, 1, 1 << 14) || !within(audioLayers, 1, 256) || !within(audioHeads, 1, audioState) ||
        audioState % audioHeads != 0 || textState != audioState || !within(textLayers, 1, 256) ||
        !within(textHeads, 1, textState) || textState % textHeads != 0 || ftype < 0)
        return "the model's dimensions are not a valid whisper.cpp model";

    int32_t filterMels = 0, filterBins = 0;
    if (!r.readInt(filterMels) || !r.readInt(filterBins))
        return cut;
    if (filterMels != nMels || filterBins != kFftBins)
        return "the mel filters do not match the model";
    if (!r.skip(uint64_t(filterMels) * uint64_t(filterBins) * 4))
        return cut;

    int32_t tokens = 0;
    if (!r.readInt(tokens))
        return cut;
    if (!within(tokens, 0, nVocab))
        return "the vocabulary count is not valid";
    bool hasBlank = false;
    std::string text;
    for (int32_t i = 0; i < tokens; ++i)
    {
        int32_t length = 0;
        if (!r.readInt(length))
            return cut;
        if (!within(length, 0, 1 << 16))
            return "the vocabulary is damaged";
        if (!r.readText(static_cast<uint32_t>(length), text))
            return cut;
        hasBlank = hasBlank || text == " ";
    }
    // whisper.cpp suppresses the token " " at the start of every segment and
    // cannot run without it.
    if (!hasBlank)
        return "the vocabulary has no token \" \"";

    int records = 0;
    while (r.left() > 0)
    {
        int32_t dims = 0, nameLength = 0, type = 0;
        if (!r.readInt(dims) || !r.readInt(nameLength) || !r.readInt(type))
            return cut;
        if (!within(dims, 1, 4) || !within(nameLength, 1, 1024))
            return "a tensor record is damaged";
        uint64_t elements = 1;
        for (int32_t d = 0; d < dims; ++d)
        {
            int32_t n = 0;
            if (!r.readInt(n))
                return cut;
            if (!within(n, 1, 1 << 30))
                return "a tensor record is damaged";
            elements *= static_cast<uint64_t>(n);
            if (elements > (uint64_t(1) << 34))
                return "a tensor record is damaged";
        }
        const uint64_t dataBytes = tensorBytes(type, elements);
        if (dataBytes == 0)
            return "a tensor has a type this build cannot read";
        if (!r.skip(uint64_t(nameLength)) || !r.skip(dataBytes))
            return cut;
        ++records;
    }
    if (records == 0)
        return "the file holds no weights";
    if (textLayers < kTimingLayers || textHeads < kTimingHeads)
        return "its text decoder has too few layers or heads for word timing (needs " + std::to_string(kTimingLayers) +
               " layers of " + std::to_string(kTimingHeads) + " heads)";
    return {};
}

} // namespace voice
