/*
 * Writes a small Whisper model file in the ggml layout: magic number, header, mel filters,
 * vocabulary, then one record for each tensor. The fields carry no tags, so a reader finds them by
 * order alone and the order of the writes is the format. Random values are drawn from one seeded
 * generator at the moment they are written, so moving or resizing a random part also changes the
 * values after it. The file type in the header decides, through matrixType, how the weight
 * matrices are stored, while biases, norms and positional embeddings stay 32-bit floats.
 */
#include "tests/support/TinyWhisperModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#if SV_HAVE_WHISPER
#include "ggml.h"
#endif

namespace svtest
{
namespace
{

// The mel filters' bins, fixed by whisper.cpp's 400-point FFT.
constexpr int32_t kFftBins = 201;
constexpr int32_t kBlankToken = 220;

// ggml tensor types written here (ggml's own numbers).
constexpr int32_t kF32 = 0;
constexpr int32_t kF16 = 1;

// The tensor type of the weight matrices for a file type: ggml's own mapping
// where this build has ggml, else only the two float types; -1 when unknown.
int32_t matrixType(int32_t ftype)
{
    // File types 0 and 1 have the same numbers as the tensor types kF32 and kF16, so they pass
    // straight through.
    if (ftype == 0 || ftype == 1)
        return ftype;
#if SV_HAVE_WHISPER
    // Turned away before the cast: a negative number is no ggml_ftype, and the mixed type names no
    // single type for the matrices.
    if (ftype == GGML_FTYPE_MOSTLY_Q4_1_SOME_F16 || ftype < 0)
        return -1;
    // The two enums number their types differently, so a cast from one to the other would be
    // wrong: Q8_0 is 7 as a file type and 8 as a tensor type.
    switch (static_cast<ggml_ftype>(ftype))
    {
    case GGML_FTYPE_MOSTLY_Q4_0: return GGML_TYPE_Q4_0;
    case GGML_FTYPE_MOSTLY_Q4_1: return GGML_TYPE_Q4_1;
    case GGML_FTYPE_MOSTLY_Q8_0: return GGML_TYPE_Q8_0;
    case GGML_FTYPE_MOSTLY_Q5_0: return GGML_TYPE_Q5_0;
    case GGML_FTYPE_MOSTLY_Q5_1: return GGML_TYPE_Q5_1;
    case GGML_FTYPE_MOSTLY_Q2_K: return GGML_TYPE_Q2_K;
    case GGML_FTYPE_MOSTLY_Q3_K: return GGML_TYPE_Q3_K;
    case GGML_FTYPE_MOSTLY_Q4_K: return GGML_TYPE_Q4_K;
    case GGML_FTYPE_MOSTLY_Q5_K: return GGML_TYPE_Q5_K;
    case GGML_FTYPE_MOSTLY_Q6_K: return GGML_TYPE_Q6_K;
    case GGML_FTYPE_MOSTLY_IQ2_XXS: return GGML_TYPE_IQ2_XXS;
    case GGML_FTYPE_MOSTLY_IQ2_XS: return GGML_TYPE_IQ2_XS;
    case GGML_FTYPE_MOSTLY_IQ3_XXS: return GGML_TYPE_IQ3_XXS;
    case GGML_FTYPE_MOSTLY_IQ1_S: return GGML_TYPE_IQ1_S;
    case GGML_FTYPE_MOSTLY_IQ4_NL: return GGML_TYPE_IQ4_NL;
    case GGML_FTYPE_MOSTLY_IQ3_S: return GGML_TYPE_IQ3_S;
    case GGML_FTYPE_MOSTLY_IQ2_S: return GGML_TYPE_IQ2_S;
    case GGML_FTYPE_MOSTLY_IQ4_XS: return GGML_TYPE_IQ4_XS;
    case GGML_FTYPE_MOSTLY_IQ1_M: return GGML_TYPE_IQ1_M;
    case GGML_FTYPE_MOSTLY_BF16: return GGML_TYPE_BF16;
    case GGML_FTYPE_MOSTLY_MXFP4: return GGML_TYPE_MXFP4;
    case GGML_FTYPE_MOSTLY_NVFP4: return GGML_TYPE_NVFP4;
    case GGML_FTYPE_MOSTLY_Q1_0: return GGML_TYPE_Q1_0;
    default: return -1;
    }
#else
    return -1;
#endif
}

// IEEE half from float, round to nearest even; the weights here stay far from
// the half range's limits, but overflow and tiny values are still handled.
uint16_t toHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    // Swaps the float's exponent bias of 127 for the half's 15: 1.0f has a stored exponent of 127,
    // which becomes 15 and gives 0x3c00.
    const int32_t exponent = int32_t((x >> 23) & 0xff) - 127 + 15;
    uint32_t mantissa = x & 0x7fffff;
    if (exponent <= 0)
        return uint16_t(sign); // below the half normals: zero is close enough
    // Too large for a half, so it becomes infinity with its sign kept. A float infinity or NaN
    // also ends here, as its exponent field is the largest.
    if (exponent >= 31)
        return uint16_t(sign | 0x7c00);
    uint32_t half = sign | uint32_t(exponent) << 10 | mantissa >> 13;
    // The 13 bits that do not fit decide the rounding: 0x1000 is exactly half a step, and such a
    // tie goes up only when the kept value is odd.
    const uint32_t rest = mantissa & 0x1fff;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return uint16_t(half);
}

class Writer
{
public:
    Writer(const std::string& path, unsigned seed) : out_(path, std::ios::binary), random_(seed) {}

    // A failed write leaves the stream in a failed state, so one check after many writes covers
    // them together.
    bool ok() const { return static_cast<bool>(out_); }

    void int32(int32_t v)
    {
        const uint32_t u = static_cast<uint32_t>(v);
        // Written byte by byte, lowest first, so the number reads the same whatever the byte order
        // of the machine; float32 goes through here too.
        const char b[4] = { char(u & 0xff), char(u >> 8 & 0xff), char(u >> 16 & 0xff), char(u >> 24 & 0xff) };
        out_.write(b, 4);
    }

    void float32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        int32(static_cast<int32_t>(u));
    }

    void text(const std::string& s)
    {
        // The length is in bytes and no terminator follows the text.
        int32(static_cast<int32_t>(s.size()));
        out_.write(s.data(), static_cast<std::streamsize>(s.size()));
    }

    // Uniform in [-scale, scale], from the generator's raw output so the file is
    // the same with every standard library.
    float random(float scale) { return scale * (2.0f * float(random_() & 0xffffff) / float(0xffffff) - 1.0f); }

    enum class Fill
    {
        random,
        ones,
        zeros
    };

    // One tensor record of a ggml type; sizes in ggml order (fastest-varying
    // first). Quantised types are written by ggml's own quantiser.
    void tensor(const std::string& name, std::vector<int32_t> sizes, int32_t type, Fill fill = Fill::random)
    {
        // The name's length comes before the type and the sizes, but the name itself comes after
        // them.
        int32(static_cast<int32_t>(sizes.size()));
        int32(static_cast<int32_t>(name.size()));
        int32(type);
        size_t n = 1;
        for (int32_t s : sizes)
        {
            int32(s);
            n *= size_t(s);
        }
        out_.write(name.data(), static_cast<std::streamsize>(name.size()));
        // Inputs of width w get weights of about 1/sqrt(w), so activations stay O(1).
        const float scale = 1.0f / std::sqrt(float(sizes[0]));
        std::vector<float> values(n);
        // Only the random fill draws from the generator. The values are drawn as floats before any
        // conversion, so two models that differ only in file type start from the same weights.
        for (auto& v : values)
            v = fill == Fill::ones ? 1.0f : fill == Fill::zeros ? 0.0f : random(scale);
        std::vector<char> bytes;
        if (type == kF32)
        {
            bytes.resize(n * 4);
            std::memcpy(bytes.data(), values.data(), bytes.size());
        }
        else if (type == kF16)
        {
            bytes.resize(n * 2);
            for (size_t i = 0; i < n; ++i)
            {
                const uint16_t h = toHalf(values[i]);
                std::memcpy(&bytes[2 * i], &h, 2);
            }
        }
        else
            bytes = quantised(type, values, sizes[0]);
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    void flush() { out_.flush(); }

private:
    static std::vector<char> quantised(int32_t type, const std::vector<float>& values, int32_t row)
    {
#if SV_HAVE_WHISPER
        const auto t = static_cast<ggml_type>(type);
        // ggml packs each row on its own in fixed blocks, so the row length must be a multiple of
        // the type's block. In Q8_0 a block of 32 values takes 34 bytes, so a row of 64 takes 68.
        const int64_t rows = static_cast<int64_t>(values.size()) / row;
        std::vector<char> bytes(ggml_row_size(t, row) * static_cast<size_t>(rows));
        // Some types are only quantised against an importance matrix: an even one.
        const std::vector<float> importance(static_cast<size_t>(row), 1.0f);
        ggml_quantize_chunk(t, values.data(), bytes.data(), 0, rows, row, importance.data());
        return bytes;
#else
        // writeTinyWhisperModel does not get here: without ggml, matrixType lets only the two
        // float types through.
        return {};
#endif
    }

    std::ofstream out_;
    std::mt19937 random_;
};

// Writes the records of one transformer block, with a second attention over the encoder's output
// when `cross` is set, as the decoder needs. The prefix must end in a dot: "encoder.blocks.0."
// gives "encoder.blocks.0.attn.query.weight". Norms get weight 1 and bias 0, so they start out
// neutral.
void block(Writer& w, const std::string& prefix, int32_t state, bool cross, int32_t matrix)
{
    using Fill = Writer::Fill;
    auto attention = [&](const std::string& a) {
        w.tensor(prefix + a + "_ln.weight", { state }, kF32, Fill::ones);
        w.tensor(prefix + a + "_ln.bias", { state }, kF32, Fill::zeros);
        w.tensor(prefix + a + ".query.weight", { state, state }, matrix);
        w.tensor(prefix + a + ".query.bias", { state }, kF32, Fill::zeros);
        // The key has no bias record, unlike the query, value and output: Whisper's attention has
        // none there.
        w.tensor(prefix + a + ".key.weight", { state, state }, matrix);
        w.tensor(prefix + a + ".value.weight", { state, state }, matrix);
        w.tensor(prefix + a + ".value.bias", { state }, kF32, Fill::zeros);
        w.tensor(prefix + a + ".out.weight", { state, state }, matrix);
        w.tensor(prefix + a + ".out.bias", { state }, kF32, Fill::zeros);
    };
    attention("attn");
    if (cross)
        attention("cross_attn");
    w.tensor(prefix + "mlp_ln.weight", { state }, kF32, Fill::ones);
    w.tensor(prefix + "mlp_ln.bias", { state }, kF32, Fill::zeros);
    // The input width comes first, so this layer widens state to 4 * state and mlp.2 brings it
    // back; that first size also sets the range of the random weights.
    w.tensor(prefix + "mlp.0.weight", { state, 4 * state }, matrix);
    w.tensor(prefix + "mlp.0.bias", { 4 * state }, kF32, Fill::zeros);
    w.tensor(prefix + "mlp.2.weight", { 4 * state, state }, matrix);
    w.tensor(prefix + "mlp.2.bias", { state }, kF32, Fill::zeros);
}

// Distinct made-up texts: every other token starts with a blank, as word
// starts do in the real vocabulary.
std::string tokenText(int32_t id)
{
    std::string s = id % 2 ? " " : "";
    // The letters are the id in base 26, lowest digit first, so no two ids share a text: 27 is odd
    // and gives a blank, then b for 1 and b for the carried 1, " bb".
    for (int32_t v = id;; v /= 26)
    {
        s += char('a' + v % 26);
        if (v < 26)
            break;
    }
    return s;
}

} // namespace

bool writeTinyWhisperModel(const std::string& path, const TinyWhisperModel& model)
{
    using Fill = Writer::Fill;
    const int32_t matrix = matrixType(model.ftype);
    // Checked before the Writer opens the path, so an unsupported type leaves an existing file as
    // it was.
    if (matrix < 0)
        return false;
    // The convolution kernels are not quantised: any file type other than plain 32-bit float
    // stores them as halves.
    const int32_t conv = matrix == kF32 ? kF32 : kF16;
    Writer w(path, model.seed);
    if (!w.ok())
        return false;
    const int32_t state = model.state;

    w.int32(0x67676d6c); // "ggml"
    // The order is fixed. The width `state` appears twice because encoder and decoder each have a
    // field for it, and the last number must fit the matrix type used below.
    for (int32_t v : { int32_t(model.vocab), int32_t(model.audioCtx), state, int32_t(model.audioHeads),
                       int32_t(model.audioLayers), int32_t(model.textCtx), state, int32_t(model.textHeads),
                       int32_t(model.textLayers), int32_t(model.mels), int32_t(model.ftype) })
        w.int32(v);

    w.int32(model.mels);
    w.int32(kFftBins);
    // Maps [-1, 1] to [0, 1], so no filter weight is negative.
    for (int32_t i = 0; i < model.mels * kFftBins; ++i)
        w.float32(0.5f + 0.5f * w.random(1.0f));

    // " " where GPT-2's vocabulary has it, or the last text of a shorter one.
    const int32_t blank = std::min(kBlankToken, model.tokens - 1);
    // This counts the texts that follow; the vocabulary size in the header is separate and sets
    // the rows of the token embedding.
    w.int32(model.tokens);
    for (int32_t id = 0; id < model.tokens; ++id)
        w.text(id == blank ? (model.withBlankToken ? " " : "  ") : tokenText(id));

    // Without weights the file ends cleanly after the vocabulary.
    if (model.withWeights)
    {
        w.tensor("encoder.positional_embedding", { state, model.audioCtx }, kF32);
        // The kernel width of 3 comes first, so its weights are drawn within 1 / sqrt(3), about
        // 0.58, whatever the number of channels.
        w.tensor("encoder.conv1.weight", { 3, model.mels, state }, conv);
        w.tensor("encoder.conv1.bias", { 1, state }, kF32, Fill::zeros);
        w.tensor("encoder.conv2.weight", { 3, state, state }, conv);
        w.tensor("encoder.conv2.bias", { 1, state }, kF32, Fill::zeros);
        w.tensor("encoder.ln_post.weight", { state }, kF32, Fill::ones);
        w.tensor("encoder.ln_post.bias", { state }, kF32, Fill::zeros);
        for (int i = 0; i < model.audioLayers; ++i)
            block(w, "encoder.blocks." + std::to_string(i) + ".", state, false, matrix);

        w.tensor("decoder.positional_embedding", { state, model.textCtx }, kF32);
        w.tensor("decoder.token_embedding.weight", { state, model.vocab }, matrix);
        w.tensor("decoder.ln.weight", { state }, kF32, Fill::ones);
        for (int i = 0; i < model.textLayers; ++i)
            block(w, "decoder.blocks." + std::to_string(i) + ".", state, true, matrix);
        // Leaving out the final record gives a file whose other records are whole but which is one
        // tensor short.
        if (!model.omitLastTensor)
            w.tensor("decoder.ln.bias", { state }, kF32, Fill::zeros);
    }
    // Pushes out what is still buffered, so a late failure such as a full disk shows in the
    // result.
    w.flush();
    return w.ok();
}

} // namespace svtest
