// Word models built from a short description instead of read as raw bytes:
// header values drawn at and around the edges of what the check accepts, every
// tensor written by the tests' model writer, then damage at the level of the
// records (one dropped, doubled, retyped or reshaped, its data turned to NaN,
// the file cut or lengthened). Raw bytes almost never make a file the check
// accepts; these often do, so this target holds the check against whisper.cpp
// itself: every file the check accepts must load and survive a first run.

#include "fuzz/FuzzTargets.h"
#include "fuzz/InputFile.h"

#include "tests/support/TinyWhisperModel.h"
#include "voicelib/words/Whisper.h"
#include "voicelib/words/WhisperModelFile.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <set>
#include <stdexcept>

#if SV_HAVE_WHISPER
#include "ggml.h"
#include "whisper.h"
#endif

namespace svfuzz
{
namespace
{

// Takes the description's bytes in order; zeros once they run out.
class Draw
{
public:
    Draw(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    int32_t raw()
    {
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= uint32_t(byte()) << (8 * i);
        int32_t v;
        std::memcpy(&v, &u, 4);
        return v;
    }

    // Mostly one of the listed values (the first most often), now and then any.
    int32_t pick(std::initializer_list<int32_t> values)
    {
        const uint8_t b = byte();
        if (b >= 248)
            return raw();
        const size_t i = b < 128 ? 0 : b % values.size();
        return *(values.begin() + i);
    }

    bool empty() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct Record
{
    size_t start = 0;  // n_dims field
    size_t dimsAt = 0; // first size
    int32_t dims = 0;
    size_t dataAt = 0;
    size_t dataBytes = 0;
};

int32_t readInt(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

void writeInt(std::vector<uint8_t>& b, size_t at, int32_t v)
{
    std::memcpy(&b[at], &v, 4);
}

#if SV_HAVE_WHISPER
// The records of a file the writer made (so well formed): where each begins,
// its sizes and its data.
std::vector<Record> recordsOf(const std::vector<uint8_t>& b)
{
    std::vector<Record> out;
    size_t at = 4 + 11 * 4;
    const int32_t mels = readInt(b, at);
    at += 8 + static_cast<size_t>(mels) * 201 * 4;
    const int32_t tokens = readInt(b, at);
    at += 4;
    for (int32_t i = 0; i < tokens; ++i)
        at += 4 + static_cast<size_t>(readInt(b, at));
    while (at + 12 <= b.size())
    {
        Record r;
        r.start = at;
        r.dims = readInt(b, at);
        const int32_t nameLength = readInt(b, at + 4);
        const auto type = static_cast<ggml_type>(readInt(b, at + 8));
        r.dimsAt = at + 12;
        int64_t rows = 1;
        for (int32_t d = 1; d < r.dims; ++d)
            rows *= readInt(b, r.dimsAt + 4 * d);
        r.dataAt = r.dimsAt + 4 * static_cast<size_t>(r.dims) + static_cast<size_t>(nameLength);
        r.dataBytes = ggml_row_size(type, readInt(b, r.dimsAt)) * static_cast<size_t>(rows);
        at = r.dataAt + r.dataBytes;
        out.push_back(r);
    }
    return out;
}

// Whether the writer can make every tensor of the model (it writes no more
// than a few megabytes, and only types whose blocks fit the width).
bool writable(const svtest::TinyWhisperModel& m)
{
    if (m.state < 1 || m.state > 64 || m.mels < 1 || m.mels > 129 || m.audioLayers < 0 || m.audioLayers > 6 ||
        m.textLayers < 0 || m.textLayers > 6 || m.vocab < 51000 || m.vocab > 52000 || m.audioCtx < 1 ||
        m.audioCtx > 1600 || m.textCtx < 1 || m.textCtx > 500)
        return false;
    if (m.ftype < 0 || m.ftype == 4 || m.ftype == 5 || m.ftype == 6 || m.ftype > GGML_FTYPE_MOSTLY_Q1_0)
        return false;
    const ggml_type t = ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(m.ftype));
    return m.state % ggml_blck_size(t) == 0;
}

// Damages the records; true when some record's data became NaNs.
bool damage(std::vector<uint8_t>& b, Draw& draw)
{
    bool nan = false;
    const auto records = recordsOf(b);
    for (int edits = draw.byte() % 3; edits > 0 && !records.empty(); --edits)
    {
        const Record& r = records[draw.byte() % records.size()];
        const size_t end = r.dataAt + r.dataBytes;
        switch (draw.byte() % 8)
        {
        case 0: // drop it
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(r.start), b.begin() + static_cast<std::ptrdiff_t>(end));
            return nan;
        case 1: // write it twice
        {
            const std::vector<uint8_t> copy(b.begin() + static_cast<std::ptrdiff_t>(r.start),
                                            b.begin() + static_cast<std::ptrdiff_t>(end));
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(end), copy.begin(), copy.end());
            return nan;
        }
        case 2: writeInt(b, r.start + 8, draw.pick({ 0, 1, 7, 8, 30, 41, -1 })); break;
        case 3: writeInt(b, r.dimsAt + 4 * (draw.byte() % r.dims), draw.pick({ 1, 2, 0, 65, 1 << 16 })); break;
        case 4: writeInt(b, r.start, draw.pick({ 1, 2, 3, 4, 5, 0, 64 })); break;
        case 5: // data of NaNs and infinities
            for (size_t i = r.dataAt; i < end; ++i)
                b[i] = (i - r.dataAt) % 2 ? 0x7f : 0xff;
            nan = true;
            break;
        case 6: b.resize(b.size() - std::min<size_t>(b.size(), 1 + draw.byte() % 64)); return nan;
        default: b.insert(b.end(), draw.byte() % 16, draw.byte()); return nan;
        }
    }
    return nan;
}
#endif

} // namespace

std::string whisperModelBuilt(const uint8_t* data, size_t size)
{
#if SV_HAVE_WHISPER
    static const bool quiet = (whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr), true);
    (void)quiet;
    static InputFile file;
    Draw draw(data, size);
    svtest::TinyWhisperModel m;
    m.vocab = draw.pick({ 51865, 51866, 51864, 51863, 51867 });
    m.audioCtx = draw.pick({ 1500, 1499, 1501, 750 });
    m.state = draw.pick({ 16, 32, 64, 15, 48, 24, 8 });
    m.audioHeads = draw.pick({ 1, 2, 4, 8, 3, 5, 16, 0 });
    m.audioLayers = draw.pick({ 1, 2, 3, 0 });
    m.textCtx = draw.pick({ 10, 12, 32, 448, 9, 3, 2, 1, 449 });
    m.textHeads = draw.pick({ 16, 15, 20, 8, 32, 24, 0 });
    m.textLayers = draw.pick({ 4, 5, 3, 6 });
    m.mels = draw.pick({ 1, 2, 80, 128, 129, 0 });
    m.ftype = draw.pick({ 1, 7, 2, 3, 8, 9, 24, 25, 26, 27, 0, 4, 12, 1001, 2007, 28 });
    m.tokens = draw.pick({ 1, 221, 2, 0, 300 });
    m.withBlankToken = draw.byte() < 224;
    m.seed = draw.byte();

    const std::string& path = file.write(nullptr, 0);
    if (writable(m))
        svtest::writeTinyWhisperModel(path, m);
    else
    {
        // The header and vocabulary of a model the writer can make, with the
        // drawn header values in place.
        svtest::TinyWhisperModel header = m;
        header.withWeights = false;
        header.state = 16;
        header.mels = 1;
        header.ftype = 1;
        svtest::writeTinyWhisperModel(path, header);
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        const int32_t fields[] = { m.vocab, m.audioCtx,  m.state,      m.audioHeads, m.audioLayers, m.textCtx,
                                   m.state, m.textHeads, m.textLayers, m.mels,       m.ftype };
        f.seekp(4);
        f.write(reinterpret_cast<const char*>(fields), sizeof fields);
    }
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        bytes.resize(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const bool nan = writable(m) && !draw.empty() && damage(bytes, draw);
    file.write(bytes.data(), bytes.size());

    if (!voice::whisperModelFileProblem(path).empty())
        return {};
    // A first run costs seconds under the sanitizers: one per kind of model
    // (its header, its vocabulary, whether some weights are NaN) is enough.
    static std::set<std::string> ran;
    const std::string kind = std::string(bytes.begin() + 4, bytes.begin() + 48) + std::to_string(m.tokens) +
                             (m.withBlankToken ? "b" : "") + (nan ? "n" : "");
    const bool run = ran.insert(kind).second;
    try
    {
        voice::Whisper whisper(path, 1);
        if (!run)
            return {};
        std::vector<float> tone(8000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / 16000.0));
        std::string language = "en";
        whisper.transcribe(tone, language);
    }
    catch (const std::exception& e)
    {
        return std::string("accepted by the check, then ") + e.what();
    }
#else
    (void)data;
    (void)size;
#endif
    return {};
}

} // namespace svfuzz
