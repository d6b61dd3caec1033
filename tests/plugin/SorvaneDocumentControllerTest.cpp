// The ARA document controller's archive "TVAR": its bytes, reading it back
// (whole, through a filter, damaged), the newer version's archive kept whole,
// the tracks of bound instances, and the factory's record.

#include "plugin/AraControllerMap.h"
#include "plugin/SorvaneDocumentController.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "base/Folders.h"
#include "project/ProjectStateWriter.h"

#include "tests/support/juce/AraScript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <latch>
#include <sys/resource.h>
#include <unistd.h>
#include <thread>

namespace
{

using Track = std::pair<std::vector<std::string>, std::string>;

/** An archive as the tests write it: magic, version, the tracks. */
juce::MemoryBlock archiveBytes(int32_t version, const std::vector<Track>& tracks)
{
    juce::MemoryOutputStream out;
    out.writeInt(SorvaneDocumentController::archiveMagic);
    out.writeInt(version);
    out.writeInt(static_cast<int>(tracks.size()));
    for (const auto& [ids, state] : tracks)
    {
        out.writeInt(static_cast<int>(ids.size()));
        for (const auto& id : ids)
            out.write(id.c_str(), id.size() + 1);
        out.writeInt64(static_cast<juce::int64>(state.size()));
        out.write(state.data(), state.size());
    }
    return out.getMemoryBlock();
}

std::string text(const std::shared_ptr<juce::MemoryBlock>& block)
{
    return block == nullptr ? "<none>" : block->toString().toStdString();
}

/** The log lines written since the fixture began. */
class LogMark
{
public:
    LogMark() : start(file().getSize()) {}

    std::vector<std::string> lines() const
    {
        juce::MemoryBlock all;
        file().loadFileAsData(all);
        std::vector<std::string> result;
        juce::StringArray split;
        split.addLines(juce::String::fromUTF8(static_cast<const char*>(all.getData()) + start,
                                              static_cast<int>(all.getSize() - static_cast<size_t>(start))));
        for (const auto& line : split)
            if (line.isNotEmpty())
                result.push_back(line.fromFirstOccurrenceOf(" ", false, false).toStdString()); // no time
        return result;
    }

private:
    static juce::File file() { return logFolder().getChildFile("ara.log"); }
    juce::int64 start;
};

/** A document with three modifications m1, m2, m3 of one source. */
class ArchiveTest : public ::testing::Test
{
protected:
    ArchiveTest()
    {
        source = dc.createAudioSource("take", "src", arascript::sineSamples(48000, 1, 1.0, 440));
        for (const char* id : { "m1", "m2", "m3" })
            modifications.push_back(dc.createAudioModification(source, id));
    }

    juce::MemoryBlock store(const ARAStoreObjectsFilter* filter = nullptr, bool* ok = nullptr)
    {
        ARAOutputStream out;
        const bool stored = dc.storeObjectsToStream(out, filter);
        if (ok != nullptr)
            *ok = stored;
        else
            EXPECT_TRUE(stored);
        return out.getData();
    }

    bool restore(const juce::MemoryBlock& bytes, const ARARestoreObjectsFilter* filter = nullptr)
    {
        ARAInputStream in(bytes);
        return dc.restoreObjectsFromStream(in, filter);
    }

    std::shared_ptr<juce::MemoryBlock> stateFor(std::vector<std::string> ids) const
    {
        return plugin.stateFor(ids.data(), ids.data() + ids.size());
    }

    LogMark log;
    SorvaneDocumentController plugin;
    ARADocumentController& dc = *plugin.getDocumentController();
    ARAAudioSource* source = nullptr;
    std::vector<ARAAudioModification*> modifications;
};

TEST_F(ArchiveTest, AnEmptyArchiveIsMagicVersionAndNoTracks)
{
    const auto bytes = store();
    const uint8_t expected[] = { 'R', 'A', 'V', 'T', 1, 0, 0, 0, 0, 0, 0, 0 };
    ASSERT_EQ(bytes.getSize(), sizeof(expected));
    EXPECT_EQ(std::memcmp(bytes.getData(), expected, sizeof(expected)), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>({ "ARA: stored 0 track(s) in the project's archive (0 KB)" }));
}

TEST_F(ArchiveTest, OneTrackGoldenBytes)
{
    // Restored and stored again with no instance bound: the track goes back
    // as it came.
    const uint8_t archive[] = { 'R', 'A', 'V', 'T', 1,   0,   0, 0, 1,   0,  0, 0, // magic, version, 1 track
                                1,   0,   0,   0,   'm', '1', 0,                   // 1 ID: "m1"
                                2,   0,   0,   0,   0,   0,   0, 0, 'x', 'y' };    // 2 state bytes
    const juce::MemoryBlock bytes(archive, sizeof(archive));
    EXPECT_EQ(archiveBytes(1, { { { "m1" }, "xy" } }), bytes) << "the tests' writer agrees";
    ASSERT_TRUE(restore(bytes));
    EXPECT_EQ(text(stateFor({ "m1" })), "xy");
    EXPECT_EQ(store(), bytes);
}

TEST_F(ArchiveTest, TwoTracksComeBackAndGoBackAsTheyCame)
{
    const std::string big(2048, 'A');
    const auto bytes = archiveBytes(1, { { { "m1", "m2" }, big }, { { "m3" }, "BB" } });
    ASSERT_TRUE(restore(bytes));
    EXPECT_EQ(text(stateFor({ "m2" })), big);
    EXPECT_EQ(stateFor({ "m1" }), stateFor({ "m2" })) << "the IDs of one track share one block";
    EXPECT_EQ(text(stateFor({ "m3" })), "BB");

    EXPECT_EQ(store(), bytes);
    EXPECT_EQ(log.lines(), std::vector<std::string>({ "ARA: the project's archive has 2 track(s) for this document",
                                                      "ARA: stored 2 track(s) in the project's archive (2 KB)" }));

    // Only what the document still holds goes back, and only what a filter wants.
    dc.destroyAudioModification(modifications[0]);
    EXPECT_EQ(store(), archiveBytes(1, { { { "m2" }, big }, { { "m3" }, "BB" } }));
    const ARAStoreObjectsFilter onlyM3({ modifications[2] });
    EXPECT_EQ(store(&onlyM3), archiveBytes(1, { { { "m3" }, "BB" } }));
}

TEST_F(ArchiveTest, StoreThenRestoreThroughAFilterThatRenamesIds)
{
    ASSERT_TRUE(restore(archiveBytes(1, { { { "m1", "m2" }, "first" }, { { "m3" }, "second" } })));
    const auto stored = store();

    // Another document where m1 is now n1 and m3 is not wanted.
    SorvaneDocumentController other;
    auto& odc = *other.getDocumentController();
    auto* s = odc.createAudioSource("take", "src", arascript::sineSamples(48000, 1, 1.0, 440));
    odc.createAudioModification(s, "n1");
    odc.createAudioModification(s, "n3");
    const ARARestoreObjectsFilter filter(*odc.getDocument(), { { "m1", "n1" } });
    ARAInputStream in(stored);
    ASSERT_TRUE(odc.restoreObjectsFromStream(in, &filter));

    std::vector<std::string> ids { "n1" };
    EXPECT_EQ(text(other.stateFor(ids.data(), ids.data() + 1)), "first");
    for (const char* gone : { "m1", "m2", "m3", "n3" })
    {
        std::vector<std::string> one { gone };
        EXPECT_EQ(other.stateFor(one.data(), one.data() + 1), nullptr) << gone;
    }
    EXPECT_EQ(log.lines().back(), "ARA: the project's archive has 1 track(s) for this document");

    ARAOutputStream out;
    ASSERT_TRUE(odc.storeObjectsToStream(out));
    EXPECT_EQ(out.getData(), archiveBytes(1, { { { "n1" }, "first" } }));
}

TEST_F(ArchiveTest, StateForTriesTheIdsInTheirOrder)
{
    ASSERT_TRUE(restore(archiveBytes(1, { { { "a" }, "A" }, { { "c" }, "C" } })));
    EXPECT_EQ(text(stateFor({ "b", "a" })), "A");
    EXPECT_EQ(text(stateFor({ "c", "a" })), "C");
    EXPECT_EQ(stateFor({ "b" }), nullptr);
    EXPECT_EQ(stateFor({}), nullptr);
}

TEST_F(ArchiveTest, ANewerVersionsArchiveIsKeptWholeAndWrittenBackByteForByte)
{
    juce::MemoryOutputStream newer;
    newer.writeInt(SorvaneDocumentController::archiveMagic);
    newer.writeInt(2);
    newer.writeString("whatever a newer version writes");
    newer.writeInt64(-1);
    const auto bytes = newer.getMemoryBlock();

    // A partial restore (an import) leaves it alone.
    const ARARestoreObjectsFilter importing(*dc.getDocument(), {});
    ASSERT_TRUE(restore(bytes, &importing));
    EXPECT_FALSE(plugin.keepsNewerArchive());

    ASSERT_TRUE(restore(bytes));
    EXPECT_TRUE(plugin.keepsNewerArchive());
    EXPECT_EQ(store(), bytes);
    EXPECT_EQ(store(), bytes) << "and again at the next save";
    EXPECT_EQ(log.lines(), std::vector<std::string>({
                               "ARA: the archive is version 2, this reads 1: kept as it is",
                               "ARA: the archive is a newer version's, nothing done here: stored back as it came",
                               "ARA: the archive is a newer version's, nothing done here: stored back as it came",
                           }));

    // A partial store (a copy) writes this version's archive of what is wanted.
    const ARAStoreObjectsFilter copying({ modifications[0] });
    EXPECT_EQ(store(&copying), archiveBytes(1, {}));

    // More than 2^31 bytes after the version: refused.
    ARAInputStream huge(bytes, (int64_t(1) << 31) + 9);
    EXPECT_FALSE(dc.restoreObjectsFromStream(huge, nullptr));
}

TEST_F(ArchiveTest, DamagedArchivesAreReadWithoutHarm)
{
    struct Case
    {
        const char* name;
        std::function<void(juce::MemoryOutputStream&)> write; ///< after magic and version 1
        bool result;
        std::vector<std::string> restored; ///< IDs that find a state afterwards
    };
    const auto track =
        [](juce::MemoryOutputStream& out, std::vector<std::string> ids, int64_t size, const std::string& state) {
        out.writeInt(static_cast<int>(ids.size()));
        for (const auto& id : ids)
            out.write(id.c_str(), id.size() + 1);
        out.writeInt64(size);
        out.write(state.data(), state.size());
    };
    const Case cases[] = {
        { "state size -1", [&](auto& out) { out.writeInt(1); track(out, { "m1" }, -1, "abc"); }, false, {} },
        { "state size 2^31 + 1",
          [&](auto& out) { out.writeInt(1); track(out, { "m1" }, (int64_t(1) << 31) + 1, "abc"); }, false, {} },
        { "state longer than what remains",
          [&](auto& out) { out.writeInt(2); track(out, { "m1" }, 1, "a"); track(out, { "m2" }, 10, "abc"); }, false,
          { "m1" } },
        { "an ID with a control character",
          [&](auto& out) { out.writeInt(1); track(out, { "m\x01x", "m2" }, 2, "ok"); }, true, { "m2" } },
        { "an ID outside ASCII", [&](auto& out) { out.writeInt(1); track(out, { "m\xc3\xa9", "m3" }, 2, "ok"); },
          true, { "m3" } },
        { "an empty ID", [&](auto& out) { out.writeInt(1); track(out, { "", "m1" }, 2, "ok"); }, true, { "m1" } },
        { "a track of unusable IDs only", [&](auto& out) { out.writeInt(1); track(out, { "\x7f" }, 2, "ok"); }, true,
          {} },
        { "negative counts", [&](auto& out) { out.writeInt(1); out.writeInt(-5); out.writeInt64(0); }, true, {} },
        { "no tracks (negative)", [&](auto& out) { out.writeInt(-1); }, true, {} },
        { "cut inside the ID list", [&](auto& out) { out.writeInt(1); out.writeInt(3); out.write("m1", 3); }, false,
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SorvaneDocumentController fresh;
        auto& fdc = *fresh.getDocumentController();
        juce::MemoryOutputStream out;
        out.writeInt(SorvaneDocumentController::archiveMagic);
        out.writeInt(1);
        c.write(out);
        ARAInputStream in(out.getMemoryBlock());
        EXPECT_EQ(fdc.restoreObjectsFromStream(in, nullptr), c.result);
        for (const char* id : { "m1", "m2", "m3" })
        {
            std::vector<std::string> one { id };
            const bool found = fresh.stateFor(one.data(), one.data() + 1) != nullptr;
            EXPECT_EQ(found, std::count(c.restored.begin(), c.restored.end(), id) == 1) << id;
        }
    }
}

TEST_F(ArchiveTest, NotAnArchiveAndEmptyStreamsRestoreNothingQuietly)
{
    EXPECT_TRUE(restore(juce::MemoryBlock()));
    EXPECT_TRUE(restore(juce::MemoryBlock("TVST....", 8)));
    EXPECT_TRUE(restore(juce::MemoryBlock("RA", 2))) << "too short for a magic";
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ArchiveTest, AtMostOneHundredThousandTracksAreRead)
{
    juce::MemoryOutputStream out;
    out.writeInt(SorvaneDocumentController::archiveMagic);
    out.writeInt(1);
    out.writeInt(200000);
    for (int i = 0; i <= SorvaneDocumentController::maxTracks; ++i)
    {
        const auto id = "t" + std::to_string(i);
        out.writeInt(1);
        out.write(id.c_str(), id.size() + 1);
        out.writeInt64(1);
        out.writeByte('s');
    }
    ARAInputStream in(out.getMemoryBlock());
    ASSERT_TRUE(dc.restoreObjectsFromStream(in, nullptr));
    EXPECT_EQ(log.lines().back(), "ARA: the project's archive has 100000 track(s) for this document");
    EXPECT_NE(stateFor({ "t99999" }), nullptr);
    EXPECT_EQ(stateFor({ "t100000" }), nullptr);
    EXPECT_FALSE(in.isExhausted()) << "the record beyond the limit is not read";
}

TEST_F(ArchiveTest, FailedStreams)
{
    const auto bytes = archiveBytes(1, { { { "m1" }, "first" }, { { "m2" }, "second" } });
    // A read failure inside the second track: the first stays.
    ARAInputStream in(bytes);
    in.failReadsFrom(static_cast<int64_t>(bytes.getSize()) - 2);
    EXPECT_FALSE(dc.restoreObjectsFromStream(in, nullptr));
    EXPECT_EQ(text(stateFor({ "m1" })), "first");
    EXPECT_EQ(stateFor({ "m2" }), nullptr);

    // A write failure: false, and the log line is still written.
    ARAOutputStream out;
    out.failWritesFrom(20);
    EXPECT_FALSE(dc.storeObjectsToStream(out, nullptr));
    EXPECT_LE(out.getData().getSize(), 20u);
    EXPECT_EQ(log.lines().back(), "ARA: stored 1 track(s) in the project's archive (0 KB)");
}

/** A real project state with a transcription of two notes and a short
    embedded take, as the processor writes it. */
std::string writtenState()
{
    auto result = std::make_shared<AnalysisResult>();
    result->length = 0.25;
    result->name = "take";
    result->notes = { { .start = 0.0, .length = 0.1, .key = 60, .pitch = 60.0 },
                      { .start = 0.125, .length = 0.1, .key = 62, .pitch = 62.0 } };
    ProjectState s;
    s.result = result;
    auto samples = std::make_shared<std::vector<float>>(2000);
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = 0.5f * static_cast<float>(std::sin(0.1 * static_cast<double>(i)));
    s.embedTake = { samples, nullptr, 8000.0 };
    EmbeddedTakeCache cache;
    const juce::MemoryBlock block = writeProjectState(s, cache);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// The host's stream failing at any byte of a real archive (one track, two
// tracks) fails the restore, and no track is ever entered with a state other
// than the one archived: a failed read of a count or a size once gave 0, the
// track came in with an empty state, and the next store wrote its work as
// nothing. A host reporting more bytes than it holds fails the same way.
TEST_F(ArchiveTest, AStreamFailingAnywhereEntersNoTrackWithAnotherState)
{
    const std::string state = writtenState();
    ASSERT_GT(state.size(), 100u);
    const std::string second = state.substr(0, state.size() - 7) + "7 bytes";
    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
    } archives[] = {
        { "one track", archiveBytes(1, { { { "m1", "m2" }, state } }) },
        { "two tracks", archiveBytes(1, { { { "m1" }, state }, { { "m2", "m3" }, second } }) },
    };
    const std::map<std::string, std::string> archived[] = { { { "m1", state }, { "m2", state } },
                                                            { { "m1", state }, { "m2", second }, { "m3", second } } };
    for (size_t a = 0; a < 2; ++a)
    {
        SCOPED_TRACE(archives[a].what);
        const auto& bytes = archives[a].bytes;
        const auto size = static_cast<int64_t>(bytes.getSize());
        for (int64_t at = 0; at <= size; ++at)
            for (const bool lies : { false, true })
            {
                SCOPED_TRACE(testing::Message() << (lies ? "held up to byte " : "failing from byte ") << at);
                SorvaneDocumentController fresh;
                auto& fdc = *fresh.getDocumentController();
                auto* src = fdc.createAudioSource("take", "src", arascript::sineSamples(4800, 1, 1.0, 440));
                for (const char* id : { "m1", "m2", "m3" })
                    fdc.createAudioModification(src, id);
                // Either the stream fails from `at` on, or it holds `at` bytes
                // and says it holds them all.
                ARAInputStream in(lies ? juce::MemoryBlock(bytes.getData(), static_cast<size_t>(at)) : bytes, size);
                if (!lies)
                    in.failReadsFrom(at);
                const bool ok = fdc.restoreObjectsFromStream(in, nullptr);
                EXPECT_EQ(ok, at == size) << "a failed read is a failed restore";
                for (const char* id : { "m1", "m2", "m3" })
                {
                    const std::vector<std::string> one { id };
                    const auto got = fresh.stateFor(one.data(), one.data() + 1);
                    if (got != nullptr)
                    {
                        EXPECT_TRUE(std::string(static_cast<const char*>(got->getData()), got->getSize()) ==
                                    archived[a].at(id))
                            << id;
                    }
                }
                if (at == size)
                    continue;
                // What a store writes after the failed load holds no state
                // that was not archived.
                ARAOutputStream out;
                ASSERT_TRUE(fdc.storeObjectsToStream(out, nullptr));
                SorvaneDocumentController reread;
                ARAInputStream back(out.getData());
                ASSERT_TRUE(reread.getDocumentController()->restoreObjectsFromStream(back, nullptr));
                for (const char* id : { "m1", "m2", "m3" })
                {
                    const std::vector<std::string> one { id };
                    if (const auto got = reread.stateFor(one.data(), one.data() + 1))
                    {
                        EXPECT_TRUE(std::string(static_cast<const char*>(got->getData()), got->getSize()) ==
                                    archived[a].at(id))
                            << id;
                    }
                }
            }
    }
}

/** Limits this process's address space to what it maps now plus `extra`
    bytes, so an allocation far beyond that fails. */
void limitAddressSpace(size_t extra)
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    const auto now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit { now + extra, now + extra };
    ::setrlimit(RLIMIT_AS, &limit);
}

// A state size the stream cannot back (a damaged size field, a host that
// reports more bytes than it holds) reserves nothing near it: the state's
// bytes are taken as they arrive. Run in a child process whose address space
// is limited to 256 MB beyond what it holds; an allocation of the size field's
// 2 GB there ends the child instead of failing the restore.
TEST_F(ArchiveTest, AStateSizeTheStreamCannotBackAllocatesNothingNearIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    juce::MemoryOutputStream out;
    out.writeInt(SorvaneDocumentController::archiveMagic);
    out.writeInt(1);
    out.writeInt(1);
    out.writeInt(1);
    out.write("m1", 3);
    out.writeInt64((int64_t(1) << 31) - 64);
    out.write("TVST", 4);
    const juce::MemoryBlock bytes = out.getMemoryBlock();
    EXPECT_EXIT(
        {
            limitAddressSpace(size_t(256) << 20);
            ARAInputStream in(bytes, int64_t(1) << 32);
            const bool ok = dc.restoreObjectsFromStream(in, nullptr);
            std::_Exit(!ok && stateFor({ "m1" }) == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ArchiveTracks, OneClaimPerIdListWithTheWindowOrTheMostEditedWinning)
{
    struct Case
    {
        const char* name;
        std::vector<ArchiveClaim> claims;
        std::vector<size_t> chosen;
    };
    const std::vector<std::string> ab { "a", "b" }, c { "c" };
    const Case cases[] = {
        { "different IDs", { { ab, false, 0, 0 }, { c, false, 0, 1 } }, { 0, 1 } },
        { "the window wins", { { ab, false, 9, 0 }, { ab, true, 0, 1 } }, { 1 } },
        { "the window wins when first", { { ab, true, 0, 0 }, { ab, false, 9, 1 } }, { 0 } },
        { "both windows: more edits", { { ab, true, 1, 0 }, { ab, true, 2, 1 } }, { 1 } },
        { "no windows: more edits", { { ab, false, 3, 0 }, { ab, false, 2, 1 } }, { 0 } },
        { "a tie keeps the earlier", { { ab, false, 2, 0 }, { ab, false, 2, 1 } }, { 0 } },
        { "three on one track", { { c, false, 0, 0 }, { ab, false, 1, 1 }, { ab, false, 5, 2 } }, { 0, 2 } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        std::vector<size_t> chosen;
        for (const auto& claim : SorvaneDocumentController::chooseTracks(k.claims))
            chosen.push_back(claim.instance);
        EXPECT_EQ(chosen, k.chosen);
    }
}

/** A processor bound to the test's document, playing the given IDs, with a
    transcription (restored as from a project). */
void bindAsTrack(SorvaneVorizProcessor& p, ARADocumentController& dc, ARAAudioSource* source,
                 const std::vector<std::string>& ids)
{
    p.controller = &dc;
    AraControllerMap::instance().enter(&dc, &p);
    for (size_t i = 0; i < ids.size(); ++i)
        p.regions.push_back({ source, double(i), double(i) + 1.0, 0.0, 1.0, ids[i] });
    p.publishArchiveIds();
    p.analysis.restoreFromProject(std::make_shared<AnalysisResult>(), nullptr);
}

/** The processor's state bytes (binary, NULs included). */
std::string stateOf(SorvaneVorizProcessor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation(state);
    return std::string(static_cast<const char*>(state.getData()), state.getSize());
}

TEST_F(ArchiveTest, BoundInstancesStoreTheirTracksAndUnclaimedRestoredOnesFollow)
{
    ASSERT_TRUE(restore(archiveBytes(1, { { { "m2" }, "old m2" }, { { "m3" }, "old m3" } })));
    SorvaneVorizProcessor first, second, withoutTranscription, ofTheDocument;
    bindAsTrack(first, dc, source, { "m2", "m1", "m1", "" });
    bindAsTrack(second, dc, source, { "m2", "m1" });
    withoutTranscription.controller = &dc;
    AraControllerMap::instance().enter(&dc, &withoutTranscription);
    withoutTranscription.regions.push_back({ source, 0.0, 1.0, 0.0, 1.0, "m3" });
    withoutTranscription.publishArchiveIds();
    bindAsTrack(ofTheDocument, dc, source, { "m3" });
    ofTheDocument.regionsFromDocument = true;
    ofTheDocument.publishArchiveIds();

    // One track for m1 + m2 (first and second play the same IDs; no window,
    // no edits: the earlier), and the unclaimed m3 as restored.
    EXPECT_EQ(store(), archiveBytes(1, { { { "m1", "m2" }, stateOf(first) }, { { "m3" }, "old m3" } }));

    for (auto* p : { &first, &second, &withoutTranscription, &ofTheDocument })
        p->leaveDocumentController();
    EXPECT_TRUE(AraControllerMap::instance().processorsOf(&dc).empty());
}

TEST_F(ArchiveTest, StoringOverANewerVersionsArchiveNeverDropsItsTracks)
{
    // A newer version's archive, then this build's own track: the archive
    // goes back whole (this build's work stays in the instance's own state),
    // and the log says why.
    juce::MemoryOutputStream newer;
    newer.writeInt(SorvaneDocumentController::archiveMagic);
    newer.writeInt(3);
    newer.writeString("tracks of a newer version");
    const auto bytes = newer.getMemoryBlock();
    ASSERT_TRUE(restore(bytes));

    SorvaneVorizProcessor p;
    bindAsTrack(p, dc, source, { "m1" });
    EXPECT_EQ(store(), bytes);
    EXPECT_EQ(log.lines().back(),
              "ARA: the archive is a newer version's: stored back as it came, so none of its tracks is lost; "
              "this build's work on 1 track(s) is kept in the instances' own saved states");
    EXPECT_TRUE(plugin.keepsNewerArchive()) << "kept for the next save too";
    p.leaveDocumentController();
}

TEST_F(ArchiveTest, AProcessorLeavingWhileTheHostStoresOnAnotherThread)
{
    // The host stores on a thread of its own while an instance is destroyed
    // on the message thread: the map's lock keeps the writer from touching
    // a processor that has gone, and the instance from going mid-write.
    auto p = std::make_unique<SorvaneVorizProcessor>();
    bindAsTrack(*p, dc, source, { "m1" });
    std::latch stored(1);
    std::thread host([&] {
        for (int i = 0; i < 20; ++i)
        {
            ARAOutputStream out;
            EXPECT_TRUE(dc.storeObjectsToStream(out, nullptr));
            if (i == 0)
                stored.count_down();
        }
    });
    stored.wait();
    p.reset();
    host.join();
    EXPECT_TRUE(AraControllerMap::instance().processorsOf(&dc).empty());
}

TEST(SorvaneArchiveFactory, TellsTheHostWhoItIsAndMakesDocumentControllers)
{
    LogMark log;
    const ARAFactory* factory = createARAFactory();
    EXPECT_EQ(createARAFactory(), factory) << "the same factory every time";
    EXPECT_EQ(factory->factoryID, "com.sorvaneaudio.voriz.arafactory.1.0.0");
    EXPECT_EQ(factory->plugInName, "Sorvane Voriz");
    EXPECT_EQ(factory->manufacturerName, "Sorvane");
    EXPECT_EQ(factory->informationURL, "");
    EXPECT_EQ(factory->version, "1.0.0");
    EXPECT_EQ(factory->documentArchiveID, "com.sorvaneaudio.voriz.aradocumentarchive.1");
    EXPECT_TRUE(factory->compatibleDocumentArchiveIDs.empty());
    EXPECT_TRUE(factory->analyzeableContentTypes.empty());
    EXPECT_EQ(factory->supportedPlaybackTransformationFlags, 0u);
    EXPECT_FALSE(factory->supportsStoringAudioFileChunks);
    EXPECT_EQ(factory->lowestSupportedApiGeneration, ARAAPIGeneration::ara2_0_Final);
    EXPECT_EQ(factory->highestSupportedApiGeneration, ARAAPIGeneration::ara2_0_Final);

    ARADocumentControllerSpecialisation* made = factory->createDocumentController();
    ASSERT_NE(dynamic_cast<SorvaneDocumentController*>(made), nullptr);
    EXPECT_EQ(ARADocumentControllerSpecialisation::getSpecialisedDocumentController<SorvaneDocumentController>(
                  made->getDocumentController()),
              made);
    factory->destroyDocumentController(made);

    const std::string host = juce::PluginHostType().getHostDescription();
    EXPECT_EQ(log.lines(), std::vector<std::string>({ "ARA: the DAW asked for the factory (" + host + ")",
                                                      "ARA: the DAW asked for the factory (" + host + ")",
                                                      "ARA: the DAW made a document controller" }));
}

TEST(SorvanePlaybackRenderer, RendersNothingItselfAndSaysItIsDone)
{
    SorvaneDocumentController plugin;
    AudioProcessorARAExtension instance;
    ASSERT_TRUE(plugin.getDocumentController()->bind(instance, araPlaybackRendererRole));
    ASSERT_NE(dynamic_cast<SorvanePlaybackRenderer*>(instance.getPlaybackRenderer()), nullptr);

    juce::AudioBuffer<float> buffer(2, 16);
    buffer.clear();
    buffer.setSample(1, 3, 0.5f);
    ARARenderer& renderer = *instance.getPlaybackRenderer(); // through the renderer's second base
    EXPECT_TRUE(renderer.processBlock(buffer, juce::AudioProcessor::Realtime::yes, {}));
    EXPECT_EQ(buffer.getSample(1, 3), 0.5f);
    EXPECT_EQ(buffer.getMagnitude(0, 0, 16), 0.0f);
}

} // namespace
