// Damaged states: every prefix of a full state and every single-byte change of
// it are read (under AddressSanitizer in the sanitizer build) without a crash,
// without an allocation out of proportion to the state's own size, and with
// nothing out of range coming out; what a prefix or a huge count gave also
// writes back and reads again unchanged (the fuzz target checks that for
// every input).
#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"
#include "project/StateIndex.h"

#include "StateFixture.h"
#include "tests/support/ProjectStateChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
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
/** While counting, a request above this fails as on a machine out of memory. */
thread_local size_t failAbove = SIZE_MAX;

void* allocate(size_t size)
{
    if (counting && size > largestRequest)
        largestRequest = size;
    if (counting && size > failAbove)
        throw std::bad_alloc();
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
    take.embedTake = statefixture::sineTake(1.2, 1000.0, true, 1.5f); // small, so every byte of it can be spoilt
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
            ASSERT_EQ(svtest::projectStateProblem(r), "") << "prefix of " << n << " bytes";
            if (d.state.embedTake.channel0 == nullptr) // the take's round trip is the round-trip test's
            {
                ASSERT_EQ(svtest::projectStateRoundTripProblem(r), "") << "prefix of " << n << " bytes";
            }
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
                ASSERT_EQ(svtest::projectStateProblem(r), "") << "byte " << at << " ^ " << int(flip);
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
        ASSERT_EQ(svtest::projectStateProblem(r), "") << "0x7FFFFFFF at byte " << at;
        ASSERT_EQ(svtest::projectStateRoundTripProblem(r), "") << "0x7FFFFFFF at byte " << at;
    }
}

// A state whose embedded FLAC stream is cut to its 42-byte header, the header
// claiming three hours at 44.1 kHz, or 2^31 - 2 samples at 655 kHz (with a
// transcription as long): the claim once reserved gigabytes (or threw
// std::bad_alloc out of the reader). Nothing is reserved for what no frame
// holds; the take is not used and the rest of the state is read.
TEST(ProjectStateDamage, AFlacHeaderClaimingHoursReservesNothingForThem)
{
    const struct
    {
        const char* what;
        int rate;
        int64_t samples;
    } claims[] = {
        { "3 hours at 44.1 kHz", 44100, int64_t(44100) * 10800 },
        { "2^31 - 2 samples at 655,360 Hz", 655360, 2147483646 },
    };
    for (const auto& c : claims)
    {
        SCOPED_TRACE(c.what);
        ProjectState s = statefixture::fullState();
        auto result = std::make_shared<AnalysisResult>(*s.result);
        result->length = static_cast<double>(c.samples) / c.rate;
        s.result = result;
        s.embedTake = statefixture::sineTake(0.1, 44100.0, false);
        std::vector<uint8_t> full = fullBytes(s);

        // The stream, found by its marker; the int32 before it is its size.
        const uint8_t marker[] = { 'f', 'L', 'a', 'C' };
        const auto at = std::search(full.begin(), full.end(), std::begin(marker), std::end(marker));
        ASSERT_NE(at, full.end());
        const auto flac = static_cast<size_t>(at - full.begin());
        uint32_t size = 0;
        std::memcpy(&size, full.data() + flac - 4, 4);
        std::vector<uint8_t> header(full.begin() + static_cast<long>(flac),
                                    full.begin() + static_cast<long>(flac) + 42);
        // The stream header from byte 8: rate (20 bits from bit 80), the
        // length (36 bits from bit 108).
        uint8_t* info = header.data() + 8;
        info[10] = static_cast<uint8_t>(c.rate >> 12);
        info[11] = static_cast<uint8_t>(c.rate >> 4);
        info[12] = static_cast<uint8_t>((c.rate & 0x0F) << 4 | (info[12] & 0x0F));
        info[13] = static_cast<uint8_t>((info[13] & 0xF0) | ((c.samples >> 32) & 0x0F));
        for (int i = 0; i < 4; ++i)
            info[14 + i] = static_cast<uint8_t>(c.samples >> (24 - 8 * i));

        std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<long>(flac) - 4);
        const uint32_t cut = 42;
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&cut), reinterpret_cast<const uint8_t*>(&cut) + 4);
        bytes.insert(bytes.end(), header.begin(), header.end());
        bytes.insert(bytes.end(), full.begin() + static_cast<long>(flac + size), full.end());

        size_t largest = 0;
        const ProjectStateRead r = readCounted(bytes, largest);
        EXPECT_LE(largest, allowance(bytes.size()));
        EXPECT_EQ(r.state.embedded, nullptr);
        ASSERT_NE(r.state.result, nullptr) << "the transcription is still read";
        EXPECT_EQ(r.state.voices.size(), 2u) << "and what follows the take";
        EXPECT_TRUE(r.notices.joinIntoString("\n").contains("cannot be used"));
    }
}

// Allocation failures never leave the reader: one in decoding the take costs
// the take, one anywhere else costs the state ("not read", nothing changes).
TEST(ProjectStateDamage, AnAllocationFailureIsNotReadNeverThrown)
{
    ProjectState s = statefixture::fullState();
    s.embedTake = statefixture::sineTake(1.2, 1000.0, true); // 1,200 samples a channel
    const std::vector<uint8_t> bytes = fullBytes(s);

    const auto readFailingAbove = [&bytes](size_t limit) {
        failAbove = limit;
        size_t largest = 0;
        ProjectStateRead r = readCounted(bytes, largest);
        failAbove = SIZE_MAX;
        return r;
    };
    const ProjectStateRead takeFails = readFailingAbove(4000); // the take's 4,800-byte channels
    EXPECT_EQ(takeFails.outcome, ProjectStateRead::Outcome::read);
    EXPECT_EQ(takeFails.state.embedded, nullptr);
    ASSERT_NE(takeFails.state.result, nullptr);
    EXPECT_EQ(takeFails.state.result->notes.size(), 3u);

    const ProjectStateRead allFails = readFailingAbove(64);
    EXPECT_EQ(allFails.outcome, ProjectStateRead::Outcome::ignored);
    EXPECT_EQ(allFails.state.result, nullptr);
}

// A state of this version carries the index of its parts: one changed byte
// anywhere in a part costs that part alone, and is told. The notes, the
// edits, the harmony voices, the scale and the embedded take each come back
// as saved unless the byte is in their own part (the edits also go with a
// note they belong to); a changed byte in the edit count once cost every
// edit and the take, and one in the take's length the whole transcription.
TEST(ProjectStateDamage, AChangedByteCostsOnlyThePartItIsIn)
{
    ProjectState s = statefixture::fullState();
    s.embedTake = statefixture::sineTake(1.2, 1000.0, true, 1.5f);
    const std::vector<uint8_t> full = fullBytes(s);
    const stateindex::Found index = stateindex::findIndex(full.data(), full.size());
    ASSERT_TRUE(index.present);
    const ProjectStateRead sound = readProjectState(full.data(), full.size(), ProjectValues {});
    ASSERT_NE(sound.state.result, nullptr);
    ASSERT_NE(sound.state.embedded, nullptr);
    ASSERT_EQ(sound.damage, "");
    const auto notesOf = [](const ProjectStateRead& r) {
        std::vector<std::pair<double, int>> notes;
        for (const auto& n : r.state.result->notes)
            notes.emplace_back(n.start, n.key);
        return notes;
    };
    const auto editsOf = [](const ProjectStateRead& r) {
        std::vector<std::pair<int, double>> edits;
        for (const auto& [i, e] : r.state.edits)
            edits.emplace_back(i, e.cents);
        return edits;
    };
    const auto voicesOf = [](const ProjectStateRead& r) {
        std::vector<std::pair<int, double>> voices;
        for (const auto& v : r.state.voices)
            voices.emplace_back(v.interval, v.level);
        return voices;
    };

    for (size_t at = 8; at < index.stateEnd; ++at)
    {
        int part = 0;
        while (part + 1 < stateindex::partCount && index.starts[static_cast<size_t>(part) + 1] <= at)
            ++part;
        std::vector<uint8_t> bytes = full;
        bytes[at] ^= 0xFF;
        const ProjectStateRead r = readProjectState(bytes.data(), bytes.size(), ProjectValues {});
        const std::string where = "byte " + std::to_string(at) + " in " + stateindex::partName(part);
        ASSERT_EQ(r.outcome, ProjectStateRead::Outcome::read) << where;
        ASSERT_NE(r.damage, "") << where << ": the user is told";
        ASSERT_TRUE(r.notices.joinIntoString("\n").contains(stateindex::partName(part))) << where;
        ASSERT_NE(r.damagedBytes, nullptr) << where;
        if (part != stateindex::settings)
            ASSERT_EQ(r.state.values.scale, sound.state.values.scale) << where;
        ASSERT_NE(r.state.result, nullptr) << where;
        if (part != stateindex::notes)
            ASSERT_EQ(notesOf(r), notesOf(sound)) << where;
        if (part != stateindex::notes && part != stateindex::edits)
            ASSERT_EQ(editsOf(r), editsOf(sound)) << where;
        if (part != stateindex::voices)
            ASSERT_EQ(voicesOf(r), voicesOf(sound)) << where;
        if (part != stateindex::embeddedTake)
            ASSERT_NE(r.state.embedded, nullptr) << where;
        ASSERT_EQ(svtest::projectStateProblem(r), "") << where;
    }
}

// A few bytes put in or taken out near a state's head (a copy that dropped
// or doubled them) moved every part after them: the notes were read from
// the wrong bytes (values of 1e30 that crashed the roll's paint, counts of
// a billion). The parts after the change are found where they now are; only
// the part that changed length is damaged, and said.
TEST(ProjectStateDamage, BytesPutInOrTakenOutCostOnlyThePartTheyAreIn)
{
    const ProjectState s = statefixture::fullState();
    const std::vector<uint8_t> full = fullBytes(s);
    const stateindex::Found index = stateindex::findIndex(full.data(), full.size());
    ASSERT_TRUE(index.present);
    const ProjectStateRead sound = readProjectState(full.data(), full.size(), ProjectValues {});
    ASSERT_NE(sound.state.result, nullptr);
    const auto notesOf = [](const ProjectStateRead& r) {
        std::vector<std::pair<double, int>> notes;
        if (r.state.result != nullptr)
            for (const auto& n : r.state.result->notes)
                notes.emplace_back(n.start, n.key);
        return notes;
    };
    const size_t notesEnd = index.starts[stateindex::notes + 1];
    for (size_t at = 8; at < std::min<size_t>(notesEnd + 40, index.stateEnd); ++at)
        for (const int change : { 1, 3, 13, -1, -3, -13 })
        {
            int part = 0;
            while (part + 1 < stateindex::partCount && index.starts[static_cast<size_t>(part) + 1] <= at)
                ++part;
            // (Put in where a part starts, the bytes end the part before it.)
            const int damaged = change > 0 && part > 0 && at == index.starts[static_cast<size_t>(part)] ? part - 1 : part;
            std::vector<uint8_t> bytes = full;
            if (change > 0)
                bytes.insert(bytes.begin() + static_cast<long>(at), static_cast<size_t>(change), uint8_t { 0x5A });
            else if (at + static_cast<size_t>(-change) <= index.starts[static_cast<size_t>(part) + 1])
                bytes.erase(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at) - change);
            else
                continue; // (taken out across two parts: both are damaged)
            const std::string where = std::to_string(change) + " byte(s) at " + std::to_string(at) + " in " +
                                      stateindex::partName(part);
            const ProjectStateRead r = readProjectState(bytes.data(), bytes.size(), ProjectValues {});
            ASSERT_EQ(r.outcome, ProjectStateRead::Outcome::read) << where;
            ASSERT_EQ(svtest::projectStateProblem(r), "") << where;
            if (r.damage.isEmpty()) // the part read as before (bytes that held a value it had again)
                continue;
            ASSERT_TRUE(r.notices.joinIntoString("\n").contains(stateindex::partName(damaged)))
                << where << ": " << r.notices.joinIntoString("\n");
            if (damaged != stateindex::notes && damaged != stateindex::takeTimes)
                ASSERT_EQ(notesOf(r), notesOf(sound)) << where;
            // Read in order (the index gone with the state's end), what the
            // bytes hold is still only what can be.
            bytes.resize(bytes.size() - stateindex::indexBytes(stateindex::partCount));
            ASSERT_EQ(svtest::projectStateProblem(readProjectState(bytes.data(), bytes.size(), ProjectValues {})), "")
                << where << ", read in order";
        }
}

// Damage to the index itself costs nothing: the state is read in order, as
// a reader that does not know the index reads it.
TEST(ProjectStateDamage, ADamagedIndexIsLeftAside)
{
    const std::vector<uint8_t> full = fullBytes(statefixture::fullState());
    const stateindex::Found index = stateindex::findIndex(full.data(), full.size());
    ASSERT_TRUE(index.present);
    for (size_t at = index.stateEnd; at < full.size(); ++at)
    {
        std::vector<uint8_t> bytes = full;
        bytes[at] ^= 0x01;
        EXPECT_FALSE(stateindex::findIndex(bytes.data(), bytes.size()).present) << "byte " << at;
        const ProjectStateRead r = readProjectState(bytes.data(), bytes.size(), ProjectValues {});
        ASSERT_NE(r.state.result, nullptr);
        EXPECT_EQ(r.state.edits.size(), 2u);
        EXPECT_EQ(r.state.voices.size(), 2u);
        EXPECT_EQ(r.damage, "") << "byte " << at;
    }
}

// A crafted state: a take length far out of range and a breath count of
// 268 million. The breath flags were sized from the length before it was
// checked (a 272 KB state reserved 250 MB); now the length is settled first
// and the flags are at most what the settled take holds. With and without
// the index.
TEST(ProjectStateDamage, ABreathCountBeyondTheTakeReservesNothing)
{
    for (const double length : { 1e300, 10860.0 })
    {
        ProjectState s = statefixture::fullState();
        auto result = std::make_shared<AnalysisResult>(*s.result);
        result->length = length;
        s.result = result;
        std::vector<uint8_t> bytes = fullBytes(s);
        const stateindex::Found index = stateindex::findIndex(bytes.data(), bytes.size());
        ASSERT_TRUE(index.present);
        const uint32_t frames = 268435455;
        std::memcpy(bytes.data() + index.starts[stateindex::breaths], &frames, 4);
        for (const bool indexed : { true, false })
        {
            SCOPED_TRACE(std::to_string(length) + (indexed ? " with the index" : " without it"));
            const std::vector<uint8_t> state(bytes.begin(),
                                             indexed ? bytes.end() : bytes.begin() + static_cast<long>(index.stateEnd));
            size_t largest = 0;
            const ProjectStateRead r = readCounted(state, largest);
            EXPECT_LE(largest, allowance(state.size()));
            ASSERT_NE(r.state.result, nullptr);
            EXPECT_TRUE(r.state.result->breathMask.empty());
            EXPECT_EQ(r.state.result->notes.size(), 3u);
        }
    }
}
