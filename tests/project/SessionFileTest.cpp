#include "project/AudioExport.h"
#include "project/SessionFile.h"
#include "project/StateIndex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace
{
/** Byte-wise equality (juce::MemoryBlock's own compares null data of empty
    blocks with memcmp). */
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

class SessionFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile("sessions");
        ASSERT_TRUE(folder.createDirectory().wasOk());
    }
    void TearDown() override { folder.deleteRecursively(); }

    /** A short generated WAV file. */
    juce::String wav(const juce::String& name)
    {
        juce::AudioBuffer<float> b(1, 4800);
        for (int k = 0; k < 4800; ++k)
            b.setSample(0, k, 0.2f * std::sin(0.05f * static_cast<float>(k)));
        const auto f = folder.getChildFile(name);
        EXPECT_TRUE(writeWav(f, b, 48000.0).wasOk());
        return f.getFullPathName();
    }

    static SessionTrack track(const juce::String& path, const juce::String& name, float level, bool quiet,
                              int stateBytes)
    {
        SessionTrack t;
        t.path = path;
        t.name = name;
        t.levelDb = level;
        t.quiet = quiet;
        for (int i = 0; i < stateBytes; ++i)
            t.state.append(&i, 1);
        return t;
    }

    static juce::MemoryBlock written(const std::vector<SessionTrack>& open, const std::vector<SessionTrack>& held)
    {
        juce::MemoryOutputStream out;
        writeSessionContents(out, open, held);
        return out.getMemoryBlock();
    }

    static SessionContents read(const juce::MemoryBlock& bytes)
    {
        juce::MemoryInputStream in(bytes, false);
        return readSessionContents(in);
    }

    /** Opens every record it is offered, as the processor would. */
    struct Opener
    {
        std::vector<juce::String> paths;
        std::vector<bool> firsts;
        std::function<bool(const SessionTrack&, bool)> call()
        {
            return [this](const SessionTrack& t, bool first) {
                paths.push_back(t.path);
                firsts.push_back(first);
                return true;
            };
        }
    };

    static void expectSame(const SessionTrack& a, const SessionTrack& b)
    {
        EXPECT_EQ(a.path, b.path);
        EXPECT_TRUE(sameBytes(a.state, b.state));
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.levelDb, b.levelDb);
        EXPECT_EQ(a.quiet, b.quiet);
        EXPECT_EQ(a.cut, b.cut);
    }

    juce::File folder;
};
} // namespace

// Three tracks saved; one file goes missing: the other two open, the missing
// one is held and written back unchanged by the next save.
TEST_F(SessionFileTest, AMissingFileIsHeldAndWrittenBack)
{
    const std::vector<SessionTrack> tracks = {
        track(wav("lead.wav"), "Lead", -3.5f, false, 300), track(wav("double.wav"), "Double", -120.0f, true, 0),
        track(wav("low.wav"), juce::String::fromUTF8("Bass \xc3\xa9"), 2.0f, false, 17)
    };
    const auto bytes = written(tracks, {});
    EXPECT_EQ(bytes.getSize() > 12, true);
    EXPECT_EQ(std::memcmp(bytes.getData(), "SVSN\x02\0\0\0\x03\0\0\0", 12), 0);

    juce::File(tracks[1].path).deleteFile();
    const auto contents = read(bytes);
    ASSERT_TRUE(contents.valid);
    EXPECT_EQ(contents.version, 2);
    ASSERT_EQ(contents.records.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        expectSame(contents.records[i], tracks[i]);
    EXPECT_EQ(openableTracks(contents), 2);

    Opener opener;
    std::vector<SessionTrack> held;
    EXPECT_EQ(openSessionTracks(contents, opener.call(), held), 2);
    EXPECT_EQ(opener.paths, (std::vector<juce::String> { tracks[0].path, tracks[2].path }));
    EXPECT_EQ(opener.firsts, (std::vector<bool> { true, false }));
    ASSERT_EQ(held.size(), 1u);
    expectSame(held[0], tracks[1]);

    // Saved again with the two open tracks: all three are there.
    const auto again = read(written({ tracks[0], tracks[2] }, held));
    ASSERT_EQ(again.records.size(), 3u);
    expectSame(again.records[2], tracks[1]);

    // A held track whose file is open again is not written twice.
    EXPECT_EQ(read(written({ tracks[0], tracks[1] }, held)).records.size(), 2u);
}

// A named pipe in a track's place would block opening it until something
// wrote into it: it is held with the missing files, never offered.
TEST_F(SessionFileTest, APipeInATracksPlaceIsHeldNotOpened)
{
    const auto pipe = folder.getChildFile("take.wav").getFullPathName();
    ASSERT_EQ(::mkfifo(pipe.toRawUTF8(), 0600), 0);
    const auto linked = folder.getChildFile("linked.wav");
    ASSERT_TRUE(juce::File(pipe).createSymbolicLink(linked, true));
    const std::vector<SessionTrack> tracks = { track(pipe, "Pipe", 0.0f, false, 5),
                                               track(linked.getFullPathName(), "Link", 0.0f, false, 5),
                                               track(wav("real.wav"), "Real", 0.0f, false, 5) };
    const auto contents = read(written(tracks, {}));
    EXPECT_EQ(openableTracks(contents), 1);
    Opener opener;
    std::vector<SessionTrack> held;
    EXPECT_EQ(openSessionTracks(contents, opener.call(), held), 1);
    EXPECT_EQ(opener.paths, (std::vector<juce::String> { tracks[2].path }));
    ASSERT_EQ(held.size(), 2u);
    expectSame(held[0], tracks[0]);
    expectSame(held[1], tracks[1]);
}

// A track the opener refuses (its file cannot be read) is held too; the first
// track that opens is the first one offered "first".
TEST_F(SessionFileTest, ARefusedTrackIsHeldAndTheNextTakesTheMainPlace)
{
    const std::vector<SessionTrack> tracks = { track(wav("a.wav"), "A", 0.0f, false, 5),
                                               track(wav("b.wav"), "B", 0.0f, false, 5) };
    const auto contents = read(written(tracks, {}));
    std::vector<bool> firsts;
    std::vector<SessionTrack> held;
    const int opened = openSessionTracks(
        contents,
        [&](const SessionTrack& t, bool first) {
        firsts.push_back(first);
        return t.name == "B";
        },
        held);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(firsts, (std::vector<bool> { true, true }));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, "A");
}

TEST_F(SessionFileTest, VersionOneFilesHaveNoNamesLevelsOrQuiet)
{
    const auto path = wav("old.wav");
    juce::MemoryOutputStream out;
    out.write("SVSN", 4);
    out.writeInt(1);
    out.writeInt(2);
    for (const char* state : { "abc", "" })
    {
        out.writeString(path);
        out.writeInt(static_cast<int>(std::strlen(state)));
        out.write(state, std::strlen(state));
    }
    const auto contents = read(out.getMemoryBlock());
    ASSERT_TRUE(contents.valid);
    EXPECT_EQ(contents.version, 1);
    ASSERT_EQ(contents.records.size(), 2u);
    for (const auto& r : contents.records)
    {
        EXPECT_EQ(r.path, path);
        EXPECT_TRUE(r.name.isEmpty());
        EXPECT_EQ(r.levelDb, 0.0f);
        EXPECT_FALSE(r.quiet);
    }
    EXPECT_TRUE(sameBytes(contents.records[0].state, juce::MemoryBlock("abc", 3)));

    // Written back as version 2.
    const auto again = read(written({}, contents.records));
    EXPECT_EQ(again.version, 2);
    ASSERT_EQ(again.records.size(), 2u);
    expectSame(again.records[0], contents.records[0]);
}

// Only 64 tracks open at once; the rest are held and come back with the next
// save.
TEST_F(SessionFileTest, TracksBeyondSixtyFourAreHeldNotLost)
{
    const auto path = wav("many.wav");
    std::vector<SessionTrack> tracks;
    for (int i = 0; i < 70; ++i)
        tracks.push_back(track(path + juce::String(i), "T" + juce::String(i), 0.0f, false, i));
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(juce::File(path).copyFileTo(juce::File(tracks[static_cast<size_t>(i)].path)));

    const auto contents = read(written(tracks, {}));
    ASSERT_EQ(contents.records.size(), 70u);
    EXPECT_EQ(openableTracks(contents), 64);
    Opener opener;
    std::vector<SessionTrack> held;
    EXPECT_EQ(openSessionTracks(contents, opener.call(), held), 64);
    ASSERT_EQ(held.size(), 6u);
    EXPECT_EQ(held[0].name, "T64");

    const std::vector<SessionTrack> open(tracks.begin(), tracks.begin() + 64);
    const auto again = read(written(open, held));
    ASSERT_EQ(again.records.size(), 70u);
    for (size_t i = 0; i < 70; ++i)
        expectSame(again.records[i], tracks[i]);
}

// A file cut in the middle of a record: the records before it open. Cut
// inside its notes, the record is read up to the cut (its track opens with
// them, as a project state cut short does); cut before its notes, it is held
// with every byte that is left and written back last, as it was.
TEST_F(SessionFileTest, ACutFileKeepsItsCutRecordLast)
{
    const std::vector<SessionTrack> tracks = { track(wav("one.wav"), "One", 0.0f, false, 40),
                                               track(wav("two.wav"), "Two", 0.0f, false, 4000),
                                               track(wav("three.wav"), "Three", 0.0f, false, 40) };
    const auto whole = written(tracks, {});
    const auto secondStart = written({ tracks[0] }, {}).getSize() - 8; // (before the checksum)
    const auto pathBytes = tracks[1].path.getNumBytesAsUTF8() + 1;

    struct Cut
    {
        const char* what;
        size_t at; // bytes kept
        bool held; // held raw (else read up to the cut)
    };
    const Cut cuts[] = {
        { "inside the state", secondStart + pathBytes + 4 + 1000, false },
        { "inside the size", secondStart + pathBytes + 2, true },
        { "right after the path", secondStart + pathBytes, true },
    };
    for (const auto& cut : cuts)
    {
        SCOPED_TRACE(cut.what);
        const juce::MemoryBlock bytes(whole.getData(), cut.at);
        const auto contents = read(bytes);
        ASSERT_EQ(contents.records.size(), 2u);
        expectSame(contents.records[0], tracks[0]);
        EXPECT_EQ(contents.records[1].cut, cut.held);
        EXPECT_EQ(contents.records[1].path, tracks[1].path);
        EXPECT_TRUE(contents.records[1].damage.startsWith("was cut short")) << contents.records[1].damage;
        EXPECT_TRUE(contents.problems.joinIntoString(" ").contains("says it holds 3 tracks and holds 2"))
            << contents.problems.joinIntoString(" / ");
        if (!cut.held)
        {
            // Its notes up to the cut, as they were.
            EXPECT_TRUE(sameBytes(contents.records[1].state,
                                  juce::MemoryBlock(tracks[1].state.getData(), 1000)));
            EXPECT_EQ(openableTracks(contents), 2);
            continue;
        }
        EXPECT_EQ(openableTracks(contents), 1);

        Opener opener;
        std::vector<SessionTrack> held;
        EXPECT_EQ(openSessionTracks(contents, opener.call(), held), 1);
        ASSERT_EQ(held.size(), 1u);

        // Another track opened meanwhile: it goes before the cut record,
        // whose bytes end the new file exactly as they ended the old one.
        const auto extra = track(wav("extra.wav"), "Extra", 0.0f, false, 3);
        const auto again = written({ tracks[0], extra }, held);
        // (Before the checksum the file ends with.)
        const auto tail = bytes.getSize() - secondStart;
        ASSERT_GE(again.getSize(), tail + 8);
        EXPECT_EQ(std::memcmp(static_cast<const char*>(again.getData()) + again.getSize() - 8 - tail,
                              static_cast<const char*>(bytes.getData()) + secondStart, tail),
                  0);
        const auto reread = read(again);
        ASSERT_EQ(reread.records.size(), 3u);
        EXPECT_EQ(reread.records[1].name, "Extra");
        EXPECT_TRUE(reread.records[2].cut);
        EXPECT_TRUE(sameBytes(reread.records[2].state, held[0].state));
    }
}

TEST_F(SessionFileTest, HeadersThatOpenNothing)
{
    const auto header = [](const char* magic, int version, int count) {
        juce::MemoryOutputStream out;
        out.write(magic, 4);
        out.writeInt(version);
        out.writeInt(count);
        return out.getMemoryBlock();
    };
    const auto empty = read(header("SVSN", 2, 0)); // exactly 12 bytes
    EXPECT_TRUE(empty.valid);
    EXPECT_TRUE(empty.records.empty());
    EXPECT_EQ(openableTracks(empty), 0);
    EXPECT_FALSE(read(header("SVSN", 3, 1)).valid);                            // newer
    EXPECT_TRUE(read(header("SVSN", 3, 1)).newer);
    EXPECT_FALSE(read(header("NSVS", 2, 1)).valid);                            // the magic's bytes the other way round
    EXPECT_FALSE(read(header("NSVS", 2, 1)).session);
    EXPECT_FALSE(read(juce::MemoryBlock("SVSN\x02\0\0\0\x01\0\0", 11)).valid); // 11 bytes
    EXPECT_TRUE(read(juce::MemoryBlock("SVSN\x02\0\0\0\x01\0\0", 11)).cutHeader);
    EXPECT_TRUE(read(header("SVSN", 2, 1000000)).records.empty());             // a count with nothing behind it
}

TEST(SessionStrings, AreCutAtSixteenMebibytes)
{
    const size_t limit = 16777216;
    juce::MemoryBlock bytes(limit + 4);
    std::memset(bytes.getData(), 'a', limit);
    std::memcpy(static_cast<char*>(bytes.getData()) + limit, "bc\0d", 4);
    juce::MemoryInputStream in(bytes, false);
    const auto first = readString(in);
    EXPECT_EQ(static_cast<size_t>(first.length()), limit);
    EXPECT_EQ(in.getPosition(), static_cast<juce::int64>(limit));
    EXPECT_EQ(readString(in), "bc"); // the rest of the cut text, then the next field
    EXPECT_EQ(readString(in), "d");
    EXPECT_TRUE(in.isExhausted());

    // Bytes that are not UTF-8 give an empty text, and the NUL is consumed:
    // stray bytes, an overlong form, a surrogate, a cut sequence.
    for (const char* bad : { "\xff\xfex", "/\xc0\xa4.wav", "\xed\xa0\x80", "ab\xe2\x80" })
    {
        SCOPED_TRACE(bad);
        juce::MemoryOutputStream bytes;
        bytes.write(bad, std::strlen(bad) + 1);
        bytes.write("y", 2);
        juce::MemoryInputStream in(bytes.getData(), bytes.getDataSize(), false);
        EXPECT_TRUE(readString(in).isEmpty());
        EXPECT_EQ(readString(in), "y");
    }
    const char* good = "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xa4";
    juce::MemoryInputStream text(good, std::strlen(good), false);
    EXPECT_EQ(readString(text), juce::String::fromUTF8(good));
}

TEST_F(SessionFileTest, SessionFilesReplaceTheirTargetThroughASavingSibling)
{
    const auto target = folder.getChildFile("songs.sorvane");
    ASSERT_TRUE(target.replaceWithText("old"));
    const std::vector<SessionTrack> tracks = { track(wav("x.wav"), "X", 1.0f, true, 9) };
    EXPECT_TRUE(
        writeSessionFile(target, [&](juce::OutputStream& out) { writeSessionContents(out, tracks, {}); }).wasOk());
    juce::FileInputStream in(target);
    const auto back = readSessionContents(in);
    ASSERT_EQ(back.records.size(), 1u);
    expectSame(back.records[0], tracks[0]);
    EXPECT_FALSE(folder.getChildFile("songs.saving").exists());

    // Eleven bytes or fewer is not a session: the old file stays.
    EXPECT_TRUE(writeSessionFile(target, [](juce::OutputStream& out) { out.writeInt(1); }).failed());
    EXPECT_FALSE(folder.getChildFile("songs.saving").exists());
    juce::FileInputStream again(target);
    EXPECT_EQ(readSessionContents(again).records.size(), 1u);
}

// A change anywhere in a session, even one that reads as something else (a
// name, a level), is said: the file ends with a checksum of all of it.
TEST_F(SessionFileTest, AChangedByteIsSaidByTheChecksum)
{
    const std::vector<SessionTrack> tracks = { track(wav("one.wav"), "One", -2.0f, false, 40),
                                               track(wav("two.wav"), "Two", 0.0f, true, 50) };
    const auto bytes = written(tracks, {});
    EXPECT_TRUE(read(bytes).problems.isEmpty());
    const auto name = std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()).find("Two");
    ASSERT_NE(name, std::string::npos);
    auto changed = bytes;
    static_cast<char*>(changed.getData())[name] = 'v';
    const auto contents = read(changed);
    ASSERT_EQ(contents.records.size(), 2u);
    EXPECT_EQ(contents.records[1].name, "vwo");
    EXPECT_TRUE(contents.problems.joinIntoString(" ").contains("changed since it was saved"));
}

// A small form of scripts/session-sweep, on the reader alone: a session of
// three tracks (states of ours, marked at both ends), 100 cuts and 300
// changed bytes. Each is read and written back; every track the written
// file lacks, as it was, is a loss, and each loss must be said (the file set
// aside, a problem of the file or a damage of a record).
TEST_F(SessionFileTest, CutsAndChangedBytesNeverLoseATrackWithNothingSaid)
{
    const auto state = [](int bytes, int seed) {
        juce::MemoryOutputStream s;
        s.write("TVST", 4);
        juce::Random r(seed);
        for (int i = 0; i < bytes; ++i)
            s.writeByte(static_cast<char>(r.nextInt(256)));
        s.write("TVIX", 4);
        return s.getMemoryBlock();
    };
    std::vector<SessionTrack> tracks;
    const char* names[] = { "Verse", "Chorus", "Bridge" };
    for (int i = 0; i < 3; ++i)
    {
        SessionTrack t;
        t.path = folder.getChildFile(juce::String(names[i]) + ".wav").getFullPathName();
        t.name = names[i];
        t.levelDb = -1.5f * static_cast<float>(i);
        t.quiet = i == 1;
        t.state = state(600 + 300 * i, i);
        tracks.push_back(std::move(t));
    }
    const auto reference = written(tracks, {});
    const auto same = [](const SessionTrack& a, const SessionTrack& b) {
        return a.path == b.path && a.name == b.name && a.levelDb == b.levelDb && a.quiet == b.quiet &&
               sameBytes(a.state, b.state);
    };
    juce::Random random(84);
    int silent = 0;
    for (int n = 0; n < 400; ++n)
    {
        juce::MemoryBlock bytes = reference;
        if (n < 100)
            bytes.setSize(static_cast<size_t>(random.nextInt(static_cast<int>(reference.getSize()) - 1) + 1));
        else
        {
            auto* d = static_cast<uint8_t*>(bytes.getData());
            const auto at = static_cast<size_t>(random.nextInt(static_cast<int>(bytes.getSize())));
            d[at] = static_cast<uint8_t>(d[at] + 1 + random.nextInt(255));
        }
        const auto c = read(bytes);
        bool said = (c.session && !c.valid) || !c.problems.isEmpty();
        for (const auto& r : c.records)
            said = said || r.damage.isNotEmpty();
        const auto back = read(written({}, c.records));
        for (const auto& t : tracks)
        {
            const bool kept = std::any_of(back.records.begin(), back.records.end(),
                                          [&](const SessionTrack& r) { return same(r, t); });
            if (!kept && !said)
            {
                ++silent;
                ADD_FAILURE() << "case " << n << ": " << t.name << " lost with nothing said";
            }
        }
    }
    EXPECT_EQ(silent, 0);
}

namespace
{
/** The file `bytes` with its checksum made again, as the writer would have
    made it for them. */
juce::MemoryBlock resealed(juce::MemoryBlock bytes)
{
    const auto body = bytes.getSize() - 8;
    const auto crc = stateindex::crc32(static_cast<const uint8_t*>(bytes.getData()), body);
    for (int i = 0; i < 4; ++i)
        static_cast<uint8_t*>(bytes.getData())[body + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    return bytes;
}

size_t find(const juce::MemoryBlock& bytes, const std::string& what, size_t from = 0)
{
    const auto at = std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()).find(what, from);
    EXPECT_NE(at, std::string::npos) << what;
    return at;
}

juce::String problemsOf(const SessionContents& c)
{
    return c.problems.joinIntoString(" / ");
}

/** How the problems name a record: its file's name, or a path that is not a
    full one as it is. */
juce::String recordFileName(const SessionTrack& t)
{
    return t.path.startsWithChar('/') ? juce::File(t.path).getFileName() : t.path;
}
} // namespace

// A version above ours opened as ours (its records read as version 2's) and
// was written back as version 2. A sound file of a newer version opens
// nothing; only where the file shows damage (its checksum fails or is
// missing) is a field one byte off ours read as damaged.
TEST_F(SessionFileTest, ANewerVersionOpensNothingUnlessTheFileShowsDamage)
{
    const std::vector<SessionTrack> tracks = { track(wav("a.wav"), "A", 0.0f, false, 30),
                                               track(wav("b.wav"), "B", -2.0f, true, 40) };
    const auto sound = written(tracks, {});
    const auto withVersion = [&](int32_t version, bool reseal, bool ending) {
        auto bytes = sound;
        std::memcpy(static_cast<char*>(bytes.getData()) + 4, &version, 4);
        if (reseal)
            bytes = resealed(bytes);
        if (!ending)
            bytes.setSize(bytes.getSize() - 8);
        return bytes;
    };
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool newer;
    };
    const Case cases[] = {
        { "version 3, its checksum sound", withVersion(3, true, true), true },
        { "version 1000, its checksum sound", withVersion(1000, true, true), true },
        { "version 1000 with no checksum (two bytes off ours)", withVersion(1000, false, false), true },
        { "version 3, its checksum failing", withVersion(3, false, true), false },
        { "version 3 with no checksum", withVersion(3, false, false), false },
        { "version 0x102, its checksum failing", withVersion(0x102, false, true), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto contents = read(c.bytes);
        EXPECT_TRUE(contents.session);
        EXPECT_EQ(contents.newer, c.newer);
        EXPECT_EQ(contents.valid, !c.newer);
        if (c.newer)
        {
            EXPECT_TRUE(contents.records.empty());
            EXPECT_EQ(openableTracks(contents), 0);
            EXPECT_EQ(contents.version, static_cast<const int32_t*>(c.bytes.getData())[1]);
            continue;
        }
        ASSERT_EQ(contents.records.size(), 2u);
        expectSame(contents.records[1], tracks[1]);
        EXPECT_TRUE(contents.headerDamaged);
        EXPECT_TRUE(contents.keepAsItCame);
        EXPECT_TRUE(problemsOf(contents).contains("version field was damaged")) << problemsOf(contents);
    }
}

// A text of 16 MiB without its NUL is cut there and the next field read
// from the bytes after it: the session reader held the record and every
// byte after it as one record cut short, and the next track never opened.
TEST_F(SessionFileTest, APathOfSixteenMebibytesIsCutThereAndTheNextTrackOpens)
{
    const size_t limit = 16777216;
    std::string longPath(limit, 'a');
    longPath[0] = '/';
    const auto next = track(wav("next.wav"), "Next", -1.0f, true, 20);
    juce::MemoryOutputStream out;
    out.write("SVSN", 4);
    out.writeInt(2);
    out.writeInt(2);
    out.write(longPath.data(), limit); // no NUL
    out.writeInt(3);
    out.write("abc", 3);
    out.write("Long", 5);
    out.writeFloat(-6.0f);
    out.writeBool(false);
    out.writeString(next.path);
    out.writeInt(static_cast<int>(next.state.getSize()));
    out << next.state;
    out.writeString(next.name);
    out.writeFloat(next.levelDb);
    out.writeBool(next.quiet);
    const auto contents = read(out.getMemoryBlock());
    ASSERT_TRUE(contents.valid);
    EXPECT_TRUE(contents.problems.isEmpty()) << problemsOf(contents);
    ASSERT_EQ(contents.records.size(), 2u);
    EXPECT_EQ(contents.records[0].path.getNumBytesAsUTF8(), limit);
    EXPECT_FALSE(contents.records[0].cut);
    EXPECT_TRUE(sameBytes(contents.records[0].state, juce::MemoryBlock("abc", 3)));
    EXPECT_EQ(contents.records[0].name, "Long");
    EXPECT_EQ(contents.records[0].levelDb, -6.0f);
    expectSame(contents.records[1], next);
    EXPECT_EQ(openableTracks(contents), 1);

    // Written back as it is read: the next field right after the 16 MiB.
    const auto again = written({}, contents.records);
    EXPECT_EQ(std::memcmp(static_cast<const char*>(again.getData()) + 12 + limit, "\x03\0\0\0abc", 7), 0);
    const auto reread = read(again);
    ASSERT_EQ(reread.records.size(), 2u);
    EXPECT_TRUE(reread.problems.isEmpty()) << problemsOf(reread);
    expectSame(reread.records[0], contents.records[0]);
    expectSame(reread.records[1], next);
}

// A name whose NUL was changed read on into the next record: the quiet byte
// came from the next path's '/', the next path lost it and its track was
// held as "its file is gone", and written back so it never opened again. The
// record is found by its state's size and the next record's full path; a
// path that is not a full one is said as damage.
TEST_F(SessionFileTest, ANameThatLostItsEndIsReadWhereItsRecordEnds)
{
    std::vector<SessionTrack> tracks = { track(wav("verse.wav"), "Lead verse", 0.0f, false, 300),
                                         track(wav("chorus.wav"), "Chorus", -1.5f, false, 200),
                                         track(wav("bridge.wav"), "Bridge", 0.0f, true, 100) };
    struct Case
    {
        const char* name;
        float firstLevel; // (-3.3 dB and quiet: no zero byte before the next path)
        bool firstQuiet;
        std::string changed; // found in the file
        std::string into;
        size_t damaged;      // the record said to be damaged
        const char* reads;   // its name now, or its path's damage
    };
    const Case cases[] = {
        { "the first name's NUL made '!'", 0.0f, false, std::string("Lead verse\0", 11), "Lead verse!", 0, "Lead verse" },
        { "the same, its mix no zero byte", -3.3f, true, std::string("Lead verse\0", 11), "Lead verse!", 0,
          "Lead verse" },
        { "a byte of the name made NUL", 0.0f, false, "Lead verse", std::string("Lead\0verse", 10), 0,
          "Lead\xef\xbf\xbdverse" },
        { "the last name's NUL made '!'", 0.0f, false, std::string("Bridge\0", 7), "Bridge!", 2, "Bridge" },
        { "the middle name's NUL made 'x'", 0.0f, false, std::string("Chorus\0", 7), "Chorusx", 1, "Chorus" },
        { "the second path's '/' made 'x'", 0.0f, false, tracks[1].path.toStdString(),
          "x" + tracks[1].path.toStdString().substr(1), 1, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto made = tracks;
        made[0].levelDb = c.firstLevel;
        made[0].quiet = c.firstQuiet;
        auto bytes = written(made, {});
        std::memcpy(static_cast<char*>(bytes.getData()) + find(bytes, c.changed), c.into.data(), c.into.size());
        const auto contents = read(bytes);
        ASSERT_TRUE(contents.valid);
        ASSERT_EQ(contents.records.size(), 3u) << problemsOf(contents);
        for (size_t i = 0; i < 3; ++i)
        {
            const auto& r = contents.records[i];
            EXPECT_EQ(r.damage.isNotEmpty(), i == c.damaged) << i << ": " << r.damage;
            auto want = made[i];
            if (i == c.damaged && c.reads != nullptr)
                want.name = juce::String::fromUTF8(c.reads);
            if (i == c.damaged && c.reads == nullptr)
            {
                want.path = juce::String(c.into);
                EXPECT_TRUE(r.damage.contains("not a full one")) << r.damage;
            }
            expectSame(r, want);
        }
        EXPECT_EQ(openableTracks(contents), c.reads != nullptr ? 3 : 2);
        EXPECT_TRUE(problemsOf(contents).contains("The record of " + recordFileName(contents.records[c.damaged])))
            << problemsOf(contents);

        // Written back, every track is where it was (a damaged path as it
        // is: in a file whose check holds, what it holds, not said again).
        const auto again = read(written({}, contents.records));
        EXPECT_TRUE(again.problems.isEmpty()) << problemsOf(again);
        ASSERT_EQ(again.records.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            expectSame(again.records[i], contents.records[i]);
    }
}

// One byte that is not UTF-8 emptied a path (the track held "without a
// file", written back with no path) or a name. A path keeps its bytes and is
// written back as it came; a name reads as far as it decodes; each is said.
TEST_F(SessionFileTest, BytesThatAreNotUtf8AreKeptAndSaid)
{
    const std::vector<SessionTrack> tracks = { track(wav("one.wav"), "One", 0.0f, false, 30),
                                               track(wav("two.wav"), "Two", -1.0f, false, 30) };
    const auto sound = written(tracks, {});
    struct Case
    {
        const char* name;
        std::string changed, into;
        const char* said;
    };
    const Case cases[] = {
        { "a byte of the second path", "two.wav", "t\xffo.wav", "names its file by bytes that are not all UTF-8" },
        { "an overlong '/' in the path", "/two.wav", "\xc0\xafwo.wav", "names its file by bytes that are not all UTF-8" },
        { "a byte of the second name", "Two", "T\xfeo", "bytes in its name that are not UTF-8" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto bytes = sound;
        const auto at = find(bytes, c.changed);
        std::memcpy(static_cast<char*>(bytes.getData()) + at, c.into.data(), c.into.size());
        const auto contents = read(bytes);
        ASSERT_EQ(contents.records.size(), 2u);
        expectSame(contents.records[0], tracks[0]);
        const auto& r = contents.records[1];
        EXPECT_TRUE(r.damage.contains(c.said)) << r.damage;
        EXPECT_TRUE(problemsOf(contents).contains(c.said)) << problemsOf(contents);
        EXPECT_TRUE(sameBytes(r.state, tracks[1].state));
        EXPECT_EQ(r.levelDb, -1.0f);
        const bool inPath = c.changed != "Two";
        if (inPath)
        {
            // What decodes of it, and its bytes as they came.
            EXPECT_TRUE(r.path.startsWith(folder.getFullPathName())) << r.path;
            EXPECT_TRUE(r.path.contains(juce::String::fromUTF8("\xef\xbf\xbd"))) << r.path;
            EXPECT_EQ(r.name, "Two");
            EXPECT_EQ(openableTracks(contents), 1);
        }
        else
        {
            EXPECT_EQ(r.name, juce::String::fromUTF8("T\xef\xbf\xbdo"));
            EXPECT_EQ(r.path, tracks[1].path);
        }
        EXPECT_TRUE(contents.keepAsItCame);

        // Written back: a path's bytes as they came.
        const auto again = written({}, contents.records);
        if (inPath)
            find(again, std::string(static_cast<const char*>(bytes.getData()) + at, c.into.size()));
        const auto reread = read(again);
        ASSERT_EQ(reread.records.size(), 2u);
        expectSame(reread.records[1], r);
        EXPECT_TRUE(sameBytes(reread.records[1].pathBytes, r.pathBytes));
    }
}

// One byte of the checksum's mark changed made a phantom track ("it says it
// holds 2 tracks and holds 3", a track without a file cut short) written
// back with no checksum. The mark one byte off is the mark, its damage said.
TEST_F(SessionFileTest, AMarkOneByteOffIsTheChecksumNotATrack)
{
    const std::vector<SessionTrack> tracks = { track(wav("one.wav"), "One", 0.0f, false, 30),
                                               track(wav("two.wav"), "Two", 0.0f, false, 30) };
    const auto sound = written(tracks, {});
    for (size_t k = 0; k < 4; ++k)
        for (const uint8_t into : { uint8_t(0), uint8_t('X'), uint8_t(0xff) })
        {
            SCOPED_TRACE(std::to_string(k) + " made " + std::to_string(into));
            auto bytes = sound;
            static_cast<uint8_t*>(bytes.getData())[bytes.getSize() - 8 + k] = into;
            const auto contents = read(bytes);
            ASSERT_EQ(contents.records.size(), 2u) << problemsOf(contents);
            expectSame(contents.records[0], tracks[0]);
            expectSame(contents.records[1], tracks[1]);
            ASSERT_EQ(contents.problems.size(), 1) << problemsOf(contents);
            EXPECT_TRUE(contents.problems[0].contains("Its last bytes, which tell whether it was changed since it was saved, were damaged")) << problemsOf(contents);
            EXPECT_TRUE(read(written({}, contents.records)).problems.isEmpty());
        }
}

// A file the app set aside whole (its first bytes damaged past one byte, a
// version field two bytes off in a file that shows damage) read as nothing
// when opened by hand, its tracks on disk and out of reach. Opened by hand
// it is read from where its first record that reads to the end begins, as
// a damaged session is read, and what lay before is said. A sound file of
// a newer version, or one that is no session, still reads as nothing.
TEST_F(SessionFileTest, AFileOpenedByHandIsReadAsFarAsItGoes)
{
    const std::vector<SessionTrack> tracks = { track(wav("a.wav"), "A", 0.0f, false, 30),
                                               track(wav("b.wav"), "B", -2.0f, true, 40),
                                               track(wav("c.wav"), "C", -3.0f, false, 50) };
    const auto sound = written(tracks, {});
    const auto second = find(sound, tracks[1].path.toStdString());
    const auto zeros = [&](size_t n) {
        auto bytes = sound;
        std::memset(bytes.getData(), 0, n);
        return bytes;
    };
    const auto withVersion = [&](int32_t version, bool reseal) {
        auto bytes = sound;
        std::memcpy(static_cast<char*>(bytes.getData()) + 4, &version, 4);
        return reseal ? resealed(bytes) : bytes;
    };
    auto xvsx = sound;
    static_cast<char*>(xvsx.getData())[0] = 'X';
    static_cast<char*>(xvsx.getData())[3] = 'X';
    // Two bytes of the first path gone with the header: it reads from the
    // next "/" of it on.
    const auto cutPath = zeros(14);
    const auto pathFrom = find(cutPath, "/", 14);
    const juce::String notASession = "not a session, whatever its name says\n";
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        size_t firstRead;  ///< the index of the first track read; 3: none
        juce::String said; ///< in the problems
    };
    const Case cases[] = {
        { "the magic two bytes off (XVSX)", xvsx, 0, "Its first bytes were damaged: it did not read as a session" },
        { "its first twelve bytes zeros", zeros(12), 0, "Its 3 tracks were read all the same" },
        { "zeros into the first track's path", cutPath, 0,
          "Its first " + juce::String(static_cast<int>(pathFrom)) + " bytes were damaged past reading" },
        { "zeros up to the second track", zeros(second), 1,
          "Its first " + juce::String(static_cast<int>(second)) + " bytes were damaged past reading" },
        { "version 1000, its check failing (two bytes off ours)", withVersion(1000, false), 0,
          "Bytes of it were changed since it was saved" },
        { "version 1000, its check sound: a newer version's", withVersion(1000, true), 3, {} },
        { "no session", juce::MemoryBlock(notASession.toRawUTF8(), notASession.getNumBytesAsUTF8()), 3, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(read(c.bytes).valid) << "nothing read as a session";
        const auto damaged = readDamagedSessionContents(c.bytes.getData(), c.bytes.getSize());
        if (c.firstRead == tracks.size())
        {
            EXPECT_FALSE(damaged.valid);
            EXPECT_TRUE(damaged.records.empty());
            continue;
        }
        ASSERT_TRUE(damaged.valid);
        EXPECT_TRUE(damaged.keepAsItCame);
        EXPECT_TRUE(problemsOf(damaged).contains(c.said)) << problemsOf(damaged);
        ASSERT_EQ(damaged.records.size(), tracks.size() - c.firstRead);
        for (size_t i = c.firstRead; i < tracks.size(); ++i)
        {
            const auto& r = damaged.records[i - c.firstRead];
            if (c.bytes == cutPath && i == 0)
            {
                EXPECT_EQ(r.path, tracks[0].path.substring(static_cast<int>(pathFrom) - 12));
                EXPECT_TRUE(sameBytes(r.state, tracks[0].state));
                continue;
            }
            expectSame(r, tracks[i]);
        }
    }
    // A session read whole is read as it is.
    const auto whole = readDamagedSessionContents(sound.getData(), sound.getSize());
    ASSERT_TRUE(whole.valid);
    EXPECT_TRUE(whole.problems.isEmpty()) << problemsOf(whole);
    EXPECT_EQ(whole.records.size(), tracks.size());
}
