// Damaged states: every prefix of a full state and every single-byte change of
// it are read (under AddressSanitizer in the sanitizer build) without a crash,
// without an allocation out of proportion to the state's own size, and with
// nothing out of range coming out.
#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"

#include "StateFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

// Every operator new of this program (but the aligned ones, which keep the
// library's own pair) goes through here; while a thread counts,
// its largest single request is recorded. The state's own buffers (vectors,
// maps, texts) are all made this way; JUCE's and libFLAC's working buffers use
// malloc and are bounded by the FLAC format itself (at most 8 channels of
// 2 x 65,535 samples).
namespace
{
thread_local bool counting = false;
thread_local size_t largestRequest = 0;

void* allocate(size_t size)
{
    if (counting && size > largestRequest)
        largestRequest = size;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(size_t size)
{
    return allocate(size);
}
void* operator new[](size_t size)
{
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{
bool within(double v, double lo, double hi)
{
    return std::isfinite(v) && v >= lo && v <= hi;
}

/** What the processor is promised about anything the reader gives out. */
void expectInRange(const ProjectStateRead& r)
{
    const ProjectValues& v = r.state.values;
    EXPECT_TRUE(within(v.mix, 0.0, 1.0));
    EXPECT_TRUE(within(v.fixedTempo, 20.0, 400.0));
    EXPECT_TRUE(v.tempoSource >= 0 && v.tempoSource <= 2);
    EXPECT_TRUE(v.beatsPerBar >= 0 && v.beatsPerBar <= 32);
    EXPECT_LE(r.state.tempoChanges.size(), 108000u);
    EXPECT_LE(r.state.voices.size(), 4u);
    for (const HarmonyVoice& voice : r.state.voices)
    {
        EXPECT_TRUE(voice.interval >= -14 && voice.interval <= 14);
        EXPECT_TRUE(within(voice.level, -60.0, 12.0));
        EXPECT_TRUE(within(voice.character, 0.0, 1.0));
        EXPECT_TRUE(within(voice.pan, -1.0, 1.0));
        EXPECT_TRUE(within(voice.formant, -12.0, 12.0));
        for (const auto& [start, end] : voice.spans)
        {
            EXPECT_TRUE(std::isfinite(start) && std::isfinite(end) && start <= end);
        }
        for (const auto& [key, interval] : voice.noteIntervals)
        {
            EXPECT_TRUE(interval >= -14 && interval <= 14);
        }
    }
    const std::string link = r.state.linkSignature.toStdString();
    EXPECT_TRUE(link.empty() || (link.size() == 64 && link.find_first_not_of("0123456789abcdef") == std::string::npos));

    if (const Embedded* take = r.state.embedded.get())
    {
        EXPECT_TRUE(take->sampleRate > 0.0 && take->sampleRate < 1000000.0);
        EXPECT_FALSE(take->channel0.empty());
        EXPECT_TRUE(take->channel1.empty() || take->channel1.size() == take->channel0.size());
        EXPECT_TRUE(within(take->scale, 1.0, 1000000.0));
    }

    if (r.state.result == nullptr)
    {
        EXPECT_TRUE(r.state.edits.empty());
        EXPECT_EQ(r.state.syllables, nullptr);
        return;
    }
    const AnalysisResult& res = *r.state.result;
    EXPECT_TRUE(within(std::abs(res.offset), 0.0, 1e7));
    EXPECT_TRUE(within(res.length, 0.0, 10860.0));
    EXPECT_TRUE(within(std::abs(res.f0Start), 0.0, 10860.0));
    EXPECT_TRUE(within(res.f0Hop, 0.0, 1.0));
    EXPECT_TRUE(within(res.line.hop, 0.0, 1.0));
    EXPECT_TRUE(within(res.overviewRate, 0.0, 1e6));
    for (const voice::Note& n : res.notes)
    {
        EXPECT_TRUE(within(n.start, -1.0, res.length + 1.0));
        EXPECT_TRUE(within(n.length, 0.0, 10860.0));
        EXPECT_TRUE(n.key >= 0 && n.key <= 127);
        EXPECT_TRUE(std::isfinite(n.pitch));
    }
    EXPECT_TRUE(res.sungStarts.empty() || res.sungStarts.size() == res.notes.size());
    EXPECT_EQ(res.sungStarts.size(), res.sungEnds.size());
    for (double t : res.sungStarts)
    {
        EXPECT_TRUE(std::isfinite(t));
    }
    for (double t : res.sungEnds)
    {
        EXPECT_TRUE(std::isfinite(t));
    }
    for (float hz : res.f0)
    {
        EXPECT_TRUE(within(hz, 0.0, 20000.0));
    }
    for (const auto& frame : res.line.frames)
    {
        EXPECT_TRUE(within(frame.f0, 0.0, 20000.0));
    }
    for (int32_t key : res.intended)
    {
        EXPECT_TRUE(key > -2 && key < 200);
    }
    if (res.tempo.found)
    {
        EXPECT_TRUE(within(res.tempo.bpm, 20.0, 400.0));
        EXPECT_TRUE(res.tempo.beatsInBar >= 1 && res.tempo.beatsInBar <= 32);
        EXPECT_TRUE(res.tempo.beatUnit >= 1 && res.tempo.beatUnit <= 32);
    }
    if (res.keyFound)
    {
        EXPECT_TRUE(res.key.root >= 0 && res.key.root <= 11);
    }
    EXPECT_TRUE(res.harmonics->empty() || res.harmonics->size() == 32 * res.f0.size());
    EXPECT_EQ(res.spectrum->size() % 200, 0u);
    for (const auto& [index, edit] : r.state.edits)
    {
        EXPECT_TRUE(index >= 0 && static_cast<size_t>(index) < res.notes.size());
        EXPECT_TRUE(clampNoteEdit(edit) == edit);
    }
    if (r.state.syllables != nullptr)
    {
        EXPECT_EQ(r.state.syllables->result, &res);
    }
    if (const auto* line = r.state.phones.line.get())
    {
        EXPECT_EQ(line->times.size(), line->vowels.size());
        for (uint8_t c : line->vowels)
        {
            EXPECT_LE(c, 5);
        }
    }
}

struct Damage
{
    const char* what;
    ProjectState state;
};

std::vector<uint8_t> fullBytes(const ProjectState& state)
{
    EmbeddedTakeCache cache;
    const juce::MemoryBlock block = writeProjectState(state, cache);
    const auto* p = static_cast<const uint8_t*>(block.getData());
    return { p, p + block.getSize() };
}

std::vector<Damage> damagedStates()
{
    ProjectState pictures = statefixture::fullState();
    ProjectState take = statefixture::fullState();
    take.embedTake = statefixture::sineTake(1.5, 2000.0, true, 1.5f);
    return { { "with pictures", pictures }, { "with an embedded stereo take", take } };
}

/** Reads `bytes` counting allocations; the largest may be at most the
    fixed expansions of the format (the finest overview is 8 times the stored
    one) over the state's size. */
ProjectStateRead readCounted(const std::vector<uint8_t>& bytes, size_t& largest)
{
    largestRequest = 0;
    counting = true;
    ProjectStateRead r = readProjectState(bytes.data(), bytes.size(), ProjectValues {});
    counting = false;
    largest = largestRequest;
    return r;
}

size_t allowance(size_t stateBytes)
{
    return 8 * stateBytes + 4096;
}
} // namespace

TEST(ProjectStateDamage, EveryPrefixReadsSafely)
{
    for (const Damage& d : damagedStates())
    {
        SCOPED_TRACE(d.what);
        const std::vector<uint8_t> full = fullBytes(d.state);
        for (size_t n = 0; n <= full.size(); ++n)
        {
            const std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
            size_t largest = 0;
            const ProjectStateRead r = readCounted(prefix, largest);
            ASSERT_LE(largest, allowance(n)) << "prefix of " << n << " bytes";
            expectInRange(r);
            if (HasFailure())
                FAIL() << "prefix of " << n << " bytes";
        }
    }
}

TEST(ProjectStateDamage, EverySingleByteChangeReadsSafely)
{
    for (const Damage& d : damagedStates())
    {
        SCOPED_TRACE(d.what);
        const std::vector<uint8_t> full = fullBytes(d.state);
        for (size_t at = 0; at < full.size(); ++at)
            for (uint8_t flip : { uint8_t(0xFF), uint8_t(0x01) })
            {
                std::vector<uint8_t> bytes = full;
                bytes[at] ^= flip;
                size_t largest = 0;
                const ProjectStateRead r = readCounted(bytes, largest);
                ASSERT_LE(largest, allowance(bytes.size())) << "byte " << at << " ^ " << int(flip);
                expectInRange(r);
                if (HasFailure())
                    FAIL() << "byte " << at << " ^ " << int(flip);
            }
    }
}

// Counts that claim far more than the state holds allocate nothing for it.
TEST(ProjectStateDamage, HugeCountsAllocateNothingBeyondTheState)
{
    const std::vector<uint8_t> full = fullBytes(statefixture::fullState());
    for (size_t at = 0; at + 4 <= full.size(); ++at)
    {
        std::vector<uint8_t> bytes = full;
        bytes[at] = 0xFF;
        bytes[at + 1] = 0xFF;
        bytes[at + 2] = 0xFF;
        bytes[at + 3] = 0x7F;
        size_t largest = 0;
        const ProjectStateRead r = readCounted(bytes, largest);
        ASSERT_LE(largest, allowance(bytes.size())) << "0x7FFFFFFF at byte " << at;
        expectInRange(r);
        if (HasFailure())
            FAIL() << "0x7FFFFFFF at byte " << at;
    }
}
