#include "tests/support/TinyWhisperModel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

namespace svtest
{
namespace
{

// Sizes whisper.cpp fixes: a multilingual vocabulary of 51865 ids (text tokens
// below 50257, then the special, language and timestamp tokens), 30 s windows
// of 3000 mel frames that the encoder halves to 1500 positions, 80 mel bands.
constexpr int32_t kVocab = 51865;
constexpr int32_t kTextTokens = 50257;
constexpr int32_t kAudioCtx = 1500;
constexpr int32_t kTextCtx = 448;
constexpr int32_t kMels = 80;
constexpr int32_t kFftBins = 201;
constexpr int32_t kAudioLayers = 2;
constexpr int32_t kAudioHeads = 4;
constexpr int32_t kBlankToken = 220; // " " where GPT-2's vocabulary has it

// IEEE half from float, round to nearest even; the weights here stay far from
// the half range's limits, but overflow and tiny values are still handled.
uint16_t toHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000;
    const int32_t exponent = int32_t((x >> 23) & 0xff) - 127 + 15;
    uint32_t mantissa = x & 0x7fffff;
    if (exponent <= 0)
        return uint16_t(sign); // below the half normals: zero is close enough
    if (exponent >= 31)
        return uint16_t(sign | 0x7c00);
    uint32_t half = sign | uint32_t(exponent) << 10 | mantissa >> 13;
    const uint32_t rest = mantissa & 0x1fff;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return uint16_t(half);
}

class Writer
{
public:
    Writer(const std::string& path, unsigned seed) : out_(path, std::ios::binary), random_(seed) {}

    bool ok() const { return static_cast<bool>(out_); }

    void int32(int32_t v)
    {
        const uint32_t u = static_cast<uint32_t>(v);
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

    // One tensor record; sizes in ggml order (fastest-varying first).
    void tensor(const std::string& name, std::vector<int32_t> sizes, bool half, Fill fill = Fill::random)
    {
        int32(static_cast<int32_t>(sizes.size()));
        int32(static_cast<int32_t>(name.size()));
        int32(half ? 1 : 0);
        size_t n = 1;
        for (int32_t s : sizes)
        {
            int32(s);
            n *= size_t(s);
        }
        out_.write(name.data(), static_cast<std::streamsize>(name.size()));
        // Inputs of width w get weights of about 1/sqrt(w), so activations stay O(1).
        const float scale = 1.0f / std::sqrt(float(sizes[0]));
        std::vector<char> bytes(n * (half ? 2 : 4));
        for (size_t i = 0; i < n; ++i)
        {
            const float v = fill == Fill::ones ? 1.0f : fill == Fill::zeros ? 0.0f : random(scale);
            if (half)
            {
                const uint16_t h = toHalf(v);
                std::memcpy(&bytes[2 * i], &h, 2);
            }
            else
                std::memcpy(&bytes[4 * i], &v, 4);
        }
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    void flush() { out_.flush(); }

private:
    std::ofstream out_;
    std::mt19937 random_;
};

void block(Writer& w, const std::string& prefix, int32_t state, bool cross)
{
    using Fill = Writer::Fill;
    auto attention = [&](const std::string& a) {
        w.tensor(prefix + a + "_ln.weight", { state }, false, Fill::ones);
        w.tensor(prefix + a + "_ln.bias", { state }, false, Fill::zeros);
        w.tensor(prefix + a + ".query.weight", { state, state }, true);
        w.tensor(prefix + a + ".query.bias", { state }, false, Fill::zeros);
        w.tensor(prefix + a + ".key.weight", { state, state }, true);
        w.tensor(prefix + a + ".value.weight", { state, state }, true);
        w.tensor(prefix + a + ".value.bias", { state }, false, Fill::zeros);
        w.tensor(prefix + a + ".out.weight", { state, state }, true);
        w.tensor(prefix + a + ".out.bias", { state }, false, Fill::zeros);
    };
    attention("attn");
    if (cross)
        attention("cross_attn");
    w.tensor(prefix + "mlp_ln.weight", { state }, false, Fill::ones);
    w.tensor(prefix + "mlp_ln.bias", { state }, false, Fill::zeros);
    w.tensor(prefix + "mlp.0.weight", { state, 4 * state }, true);
    w.tensor(prefix + "mlp.0.bias", { 4 * state }, false, Fill::zeros);
    w.tensor(prefix + "mlp.2.weight", { 4 * state, state }, true);
    w.tensor(prefix + "mlp.2.bias", { state }, false, Fill::zeros);
}

// Distinct made-up texts: every other token starts with a blank, as word
// starts do in the real vocabulary.
std::string tokenText(int32_t id)
{
    std::string s = id % 2 ? " " : "";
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
    Writer w(path, model.seed);
    if (!w.ok())
        return false;
    const int32_t state = model.state;

    w.int32(0x67676d6c); // "ggml"
    for (int32_t v : { kVocab, kAudioCtx, state, kAudioHeads, kAudioLayers, kTextCtx, state, int32_t(model.textHeads),
                       int32_t(model.textLayers), kMels, int32_t(1) /* F16 */ })
        w.int32(v);

    w.int32(kMels);
    w.int32(kFftBins);
    for (int32_t i = 0; i < kMels * kFftBins; ++i)
        w.float32(0.5f + 0.5f * w.random(1.0f));

    w.int32(kTextTokens);
    for (int32_t id = 0; id < kTextTokens; ++id)
        w.text(id == kBlankToken ? (model.withBlankToken ? " " : "  ") : tokenText(id));

    if (model.withWeights)
    {
        w.tensor("encoder.positional_embedding", { state, kAudioCtx }, false);
        w.tensor("encoder.conv1.weight", { 3, kMels, state }, true);
        w.tensor("encoder.conv1.bias", { 1, state }, false, Fill::zeros);
        w.tensor("encoder.conv2.weight", { 3, state, state }, true);
        w.tensor("encoder.conv2.bias", { 1, state }, false, Fill::zeros);
        w.tensor("encoder.ln_post.weight", { state }, false, Fill::ones);
        w.tensor("encoder.ln_post.bias", { state }, false, Fill::zeros);
        for (int i = 0; i < kAudioLayers; ++i)
            block(w, "encoder.blocks." + std::to_string(i) + ".", state, false);

        w.tensor("decoder.positional_embedding", { state, kTextCtx }, false);
        w.tensor("decoder.token_embedding.weight", { state, kVocab }, true);
        w.tensor("decoder.ln.weight", { state }, false, Fill::ones);
        for (int i = 0; i < model.textLayers; ++i)
            block(w, "decoder.blocks." + std::to_string(i) + ".", state, true);
        if (!model.omitLastTensor)
            w.tensor("decoder.ln.bias", { state }, false, Fill::zeros);
    }
    w.flush();
    return w.ok();
}

} // namespace svtest
