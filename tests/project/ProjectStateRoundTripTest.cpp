#include "project/ProjectStateReader.h"
#include "project/ProjectStateWriter.h"

#include "StateFixture.h"

#include <gtest/gtest.h>

namespace
{
std::vector<uint8_t> bytesOf(const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const uint8_t*>(block.getData());
    return { p, p + block.getSize() };
}

/** What a processor that restored `read` would hand the writer next: the
    read record, its take held as the restored one. */
ProjectState asRestored(const ProjectStateRead& read)
{
    ProjectState next = read.state;
    next.phones.resultId = read.state.result != nullptr ? read.state.result->id : 0;
    return next;
}
} // namespace

// Write, read, write: the second state is the first, byte for byte, for a
// state with pictures and for one carrying the captured take (mono and
// stereo) with its edits and two harmony voices.
TEST(ProjectStateRoundTrip, WriteReadWriteGivesTheSameBytes)
{
    const struct
    {
        const char* what;
        bool embed;
        bool stereo;
        float peak;
    } cases[] = {
        { "pictures, no take", false, false, 0.5f },
        { "captured mono take", true, false, 0.5f },
        { "captured stereo take louder than full scale", true, true, 1.5f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProjectState state = statefixture::fullState();
        if (c.embed)
            state.embedTake = statefixture::sineTake(1.5, 8000.0, c.stereo, c.peak);
        ASSERT_EQ(state.voices.size(), 2u);

        EmbeddedTakeCache cache;
        const auto first = bytesOf(writeProjectState(state, cache));
        const ProjectStateRead read = readProjectState(first.data(), first.size(), ProjectValues {});
        ASSERT_EQ(read.outcome, ProjectStateRead::Outcome::read);
        ASSERT_NE(read.state.result, nullptr);
        EXPECT_EQ(read.state.embedded != nullptr, c.embed);
        EXPECT_EQ(read.state.edits.size(), 2u);

        EmbeddedTakeCache secondCache;
        const auto second = bytesOf(writeProjectState(asRestored(read), secondCache));
        EXPECT_EQ(second.size(), first.size());
        EXPECT_TRUE(second == first);
        EXPECT_EQ(secondCache.encodings(), 0) << "the restored take is passed on, not encoded again";
    }
}

TEST(ProjectStateRoundTrip, StateWithoutTranscription)
{
    ProjectState state;
    state.values = statefixture::unusualValues();
    state.tempoChanges = statefixture::twoTempoChanges();
    EmbeddedTakeCache cache;
    const auto first = bytesOf(writeProjectState(state, cache));
    const auto read = readProjectState(first.data(), first.size(), ProjectValues {});
    EXPECT_EQ(bytesOf(writeProjectState(read.state, cache)), first);
}
